#include "util/alloc.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace varn {

void exit_with_failure() { exit(1); }

void report_allocation_failure(size_t size) {
  // A rough measure of the heap in use: the data segment's end above the
  // environment pointer, which lies below the heap.
  char* end = static_cast<char*>(sbrk(0));
  unsigned long total = static_cast<unsigned long>(end - reinterpret_cast<char*>(&environ));
  fprintf(stderr, "\n%s%sout of memory allocating %lu bytes after a total of %lu bytes\n", "", "",
          static_cast<unsigned long>(size), total);
  exit_with_failure();
}

void* alloc_or_die(size_t size) {
  if (size == 0) size = 1;
  void* block = malloc(size);
  if (block == nullptr) report_allocation_failure(size);
  return block;
}

void* realloc_or_die(void* block, size_t size) {
  if (size == 0) size = 1;
  void* result = block == nullptr ? malloc(size) : realloc(block, size);
  if (result == nullptr) report_allocation_failure(size);
  return result;
}

char* strdup_or_die(const char* text) {
  size_t length = strlen(text);
  char* copy = static_cast<char*>(alloc_or_die(length + 1));
  memcpy(copy, text, length + 1);
  return copy;
}

}  // namespace varn
