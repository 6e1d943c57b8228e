/*
 * Replaces @-arguments that name a readable file by the words in that file, and leaves other
 * arguments as they are. For a match, expand_argument_files reads the whole file, splits the text
 * with shell-like quoting and splices the words over the argument. It then looks at the same index
 * again, so a new word that starts with @ is expanded too. Too many @-arguments, or one that names
 * a directory, end the run.
 */
#include "util/argfiles.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "util/alloc.h"
#include "util/char_class.h"

namespace varn {

namespace {

// Nested @-files count against one budget, so a file that names itself ends.
constexpr int argument_file_budget = 2000;

bool is_arg_space(char c) { return char_has_class(static_cast<unsigned char>(c), char_space); }

// Splits CONTENT into a NULL-terminated list of new words.
char** split_words(const char* content, int* word_count) {
  size_t capacity = 8;
  int count = 0;
  char** words = static_cast<char**>(alloc_or_die(capacity * sizeof(char*)));
  words[0] = nullptr;

  const char* p = content;
  skip_arg_spaces(&p);
  if (*p == '\0') {
    *word_count = 0;
    return words;
  }

  // No word outgrows this buffer, since each input character yields at most one output character.
  char* scratch = static_cast<char*>(alloc_or_die(strlen(content) + 1));
  while (*p != '\0') {
    bool single_quote = false, double_quote = false, escape = false;
    char* out = scratch;
    for (; *p != '\0'; ++p) {
      char c = *p;
      if (is_arg_space(c) && !single_quote && !double_quote && !escape) break;
      // Tested before the quote states, so a backslash also escapes inside single quotes: 'a\'b'
      // gives a'b. A backslash at the very end of the content is dropped.
      if (escape) {
        escape = false;
        *out++ = c;
      } else if (c == '\\') {
        escape = true;
      } else if (single_quote) {
        if (c == '\'')
          single_quote = false;
        else
          *out++ = c;
      } else if (double_quote) {
        if (c == '"')
          double_quote = false;
        else
          *out++ = c;
      } else if (c == '\'') {
        single_quote = true;
      } else if (c == '"') {
        double_quote = true;
      } else {
        *out++ = c;
      }
    }
    *out = '\0';
    // Keep room for the closing NULL.
    if (static_cast<size_t>(count) + 1 >= capacity) {
      // With a capacity of 8 this grows at count 7, before the eighth word needs slots 7 and 8.
      capacity *= 2;
      words = static_cast<char**>(realloc_or_die(words, capacity * sizeof(char*)));
    }
    // A word may be empty: a bare pair of quotes still yields one.
    words[count++] = strdup_or_die(scratch);
    words[count] = nullptr;
    skip_arg_spaces(&p);
  }
  free(scratch);
  *word_count = count;
  return words;
}

// Reads FILE whole, or returns null when it cannot be read.
char* read_argument_file(const char* name) {
  FILE* f = fopen(name, "r");
  if (f == nullptr) return nullptr;
  char* buffer = nullptr;
  long size;
  if (fseek(f, 0, SEEK_END) == -1 || (size = ftell(f)) == -1 || fseek(f, 0, SEEK_SET) == -1) {
    fclose(f);
    return nullptr;
  }
  buffer = static_cast<char*>(alloc_or_die(static_cast<size_t>(size) + 1));
  size_t got = fread(buffer, 1, static_cast<size_t>(size), f);
  if (ferror(f)) {
    free(buffer);
    fclose(f);
    return nullptr;
  }
  // A NUL inside the file ends its content.
  buffer[got] = '\0';
  fclose(f);
  return buffer;
}

char** duplicate_vector(int argc, char** argv) {
  char** copy = static_cast<char**>(alloc_or_die((static_cast<size_t>(argc) + 1) * sizeof(char*)));
  for (int i = 0; i < argc; ++i) copy[i] = strdup_or_die(argv[i]);
  copy[argc] = nullptr;
  return copy;
}

}  // namespace

void skip_arg_spaces(const char** cursor) {
  while (is_arg_space(**cursor)) ++*cursor;
}

void expand_argument_files(int* argc, char*** argv) {
  int count = *argc;
  char** vector = *argv;
  bool copied = false;
  int budget = argument_file_budget;

  for (int i = 1; i < count;) {
    const char* argument = vector[i];
    if (argument[0] != '@') {
      ++i;
      continue;
    }
    // Each @-argument is charged here, even one that turns out unreadable, so the 2000th ends the
    // run.
    if (--budget == 0) {
      fprintf(stderr, "%s: error: too many @-files encountered\n", vector[0]);
      exit_with_failure();
    }
    const char* name = argument + 1;
    struct stat st;
    if (stat(name, &st) < 0) {
      ++i;
      continue;
    }
    if (S_ISDIR(st.st_mode)) {
      fprintf(stderr, "%s: error: @-file refers to a directory\n", vector[0]);
      exit_with_failure();
    }
    char* content = read_argument_file(name);
    if (content == nullptr) {
      ++i;
      continue;
    }
    int n;
    char** words = split_words(content, &n);
    if (!copied) {
      // The steps below free the entry and resize the array, which is valid only for heap blocks.
      vector = duplicate_vector(count, vector);
      copied = true;
    }
    free(vector[i]);
    vector = static_cast<char**>(
        realloc_or_die(vector, (static_cast<size_t>(count) + n + 1) * sizeof(char*)));
    // Move the tail, closing NULL included, then put the words in place.
    memmove(vector + i + n, vector + i + 1, static_cast<size_t>(count - i) * sizeof(char*));
    memcpy(vector + i, words, static_cast<size_t>(n) * sizeof(char*));
    // One argument goes and n come: with count 3, i 1 and n 2, two pointers move to index 3 and
    // count becomes 4. A file without words gives n 0 and just drops the argument.
    count += n - 1;
    // Only the array goes; the word strings now belong to vector.
    free(words);
    free(content);
    // The first word is examined next, so nested @-files expand in turn.
  }
  *argc = count;
  *argv = vector;
}

}  // namespace varn
