// The script lexer: tokens of linker scripts, expressions, version scripts
// and dynamic lists, the keyword lookup, and the parser's token entry.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/diagnostics.h"
#include "script/script.h"
#include "script/script_grammar.h"
#include "script/script_tokens.h"

namespace varn {

namespace {

// Turns script text into parser tokens in two layers. The parser calls yylex, which first hands
// out the pending start token and then asks Lex::next_token for one token at a time, copying its
// position into the parse context before acting on it. The lexer's own mode decides which
// characters join into a name, while the top of the context's mode stack picks the keyword table
// that name is looked up in, so the two have to agree. Token texts point into the script text,
// which must outlive them.
constexpr Check_site yylex_kind_site{"script/script.cc", 2608, "yylex"};
constexpr Check_site yylex_mode_stack_site{"script/script.cc", 2585, "yylex"};

// Explicit ranges keep the result independent of the locale, and a negative char simply fails
// every comparison.
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex_digit(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// How many characters at P continue a name in MODE: 0, 1, or 2 for "::"
// in the version modes.  P points into a NUL-terminated text.
size_t name_continue_length(const char* p, Lex::Mode mode) {
  char c = *p;
  // These characters continue a name in each mode; expression mode accepts nothing else, so "a+b"
  // is three tokens there but a single name in script mode.
  if (is_letter(c) || is_digit(c) || c == '_' || c == '.' || c == '$') return 1;
  switch (mode) {
    case LEX_MODE_SCRIPT:
      // strchr also finds the terminating NUL of its set, so without the test for '\0' a name
      // would run past the end of the text.
      return strchr("/\\~=+,[]*?-:", c) != nullptr && c != '\0' ? 1 : 0;
    case LEX_MODE_VERSION:
    case LEX_MODE_DYNAMIC_LIST:
      // A lone colon ends the name and is left as an operator: "a::b" is one name, while "a:"
      // gives the name "a" and then ":".
      if (c == ':') return p[1] == ':' ? 2 : 0;
      return strchr("[]*?-^", c) != nullptr && c != '\0' ? 1 : 0;
    case LEX_MODE_EXPRESSION:
      break;
  }
  return 0;
}

// Whether C, followed by the character at NEXT, starts a name in MODE.
bool can_start_name(char c, const char* next, Lex::Mode mode) {
  if (is_letter(c) || c == '_' || c == '.' || c == '$') return true;
  switch (mode) {
    case LEX_MODE_SCRIPT:
      // A "/" that opens a comment does not get here, because next_token skips comments before it
      // tries names.
      if (c == '/' || c == '\\') return true;
      // "~0", "*.o" and "[ab]*" are names; "~ 0" and "*(" are operators.
      if (c == '~' || c == '*' || c == '[') return name_continue_length(next, LEX_MODE_SCRIPT) > 0;
      return false;
    case LEX_MODE_VERSION:
    case LEX_MODE_DYNAMIC_LIST:
      return c == '*' || c == '[';
    case LEX_MODE_EXPRESSION:
      break;
  }
  return false;
}

// A row pairs an operator's spelling with its token code; single-character operators need no row,
// as their character value is their code.
struct Operator {
  const char* text;
  int code;
};

// Longest first: three characters, then two.
constexpr Operator multi_character_operators[] = {
    {"<<=", LSHIFTEQ}, {">>=", RSHIFTEQ}, {"==", EQ},     {"!=", NE},
    {"<=", LE},        {">=", GE},        {"<<", LSHIFT}, {">>", RSHIFT},
    {"&&", ANDAND},    {"||", OROR},      {"+=", PLUSEQ}, {"-=", MINUSEQ},
    {"*=", MULTEQ},    {"/=", DIVEQ},     {"&=", ANDEQ},  {"|=", OREQ},
};

constexpr char single_character_operators[] = "!%&()*+,-/:;<=>?[]^{|}~";

}  // namespace

// Works out the number on demand from the token's text. "0x10K" drops the K, reads 16 and returns
// 16 * 1024 = 16384. K and M are not hex digits, so a suffix cannot be mistaken for part of the
// number.
uint64_t Script_token::integer_value(bool* is_valid) const {
  size_t length = length_;
  uint64_t multiplier = 1;
  if (length > 0) {
    char last = text_[length - 1];
    if (last == 'M' || last == 'm') {
      multiplier = uint64_t{1} << 20;
      --length;
    } else if (last == 'K' || last == 'k') {
      multiplier = 1024;
      --length;
    }
  }
  // The copy gives strtoull a NUL-terminated string that ends where the token does.
  std::string digits(text_, length);
  char* end = nullptr;
  errno = 0;
  unsigned long long value = strtoull(digits.c_str(), &end, 0);
  // Base 0 picks the base from the prefix, so "010" is 8. For "08" strtoull stops at the 8, end
  // falls short of the copy's end, and the number is reported as not valid.
  if (is_valid != nullptr) *is_valid = length > 0 && end == digits.c_str() + digits.size();
  return static_cast<uint64_t>(value) * multiplier;
}

// Binary search, which relies on the rows being in ascending byte order; an unsorted row could be
// missed. The match is exact and case-sensitive, and an empty word finds nothing.
int lookup_keyword(const Keyword_to_parsecode* rows, int count, const char* text, size_t length) {
  int low = 0;
  int high = count;
  while (low < high) {
    int middle = (low + high) / 2;
    const char* keyword = rows[middle].keyword;
    int compare = strncmp(text, keyword, length);
    if (compare == 0) {
      // Equality over length bytes shows that the keyword has at least that many characters, so
      // reading keyword[length] stays inside it or on its NUL.
      if (keyword[length] == '\0') return rows[middle].parsecode;
      // The keyword is longer than the word, so the word sorts first.
      compare = -1;
    }
    if (compare < 0)
      high = middle;
    else
      low = middle + 1;
  }
  return 0;
}

// Skips blanks and comments until a token starts, then tries names, quoted strings, integers and
// operators in that order. The returned pointer refers to token_, which the next call overwrites.
const Script_token* Lex::next_token() {
  const char* p = current_;
  const char* end = text_ + length_;
  auto column = [this](const char* at) { return static_cast<int>(at - line_start_) + 1; };
  // Records the token at the current line and moves the read position to next; the kind, text and
  // position are all set here, so a caller only has to return the result.
  auto finish = [&](Script_token::Classification kind, const char* at, const char* text,
                    size_t length, int opcode, const char* next) {
    token_.set(kind, text, length, opcode, lineno_, column(at));
    current_ = next;
    return &token_;
  };

  for (;;) {
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') {
      if (*p == '\n') {
        ++lineno_;
        line_start_ = p + 1;
      }
      ++p;
    }
    if (p[0] == '/' && p[1] == '*') {
      const char* start = p;
      // The start is saved because lineno_ and line_start_ move on inside the comment, and an
      // unclosed one is reported where it opened.
      int start_line = lineno_;
      int start_column = column(start);
      // The closing pair is looked for after the opening one, so "/*/"
      // does not close.
      p += 2;
      while (!(p[0] == '*' && p[1] == '/')) {
        if (*p == '\0') {
          token_.set(Script_token::TOKEN_INVALID, nullptr, 0, 0, start_line, start_column);
          // At the real end the position stays on the NUL, so the next call gives TOKEN_EOF; a NUL
          // inside the text is stepped over so that reading moves on.
          current_ = p >= end ? p : p + 1;
          return &token_;
        }
        if (*p == '\n') {
          ++lineno_;
          line_start_ = p + 1;
        }
        ++p;
      }
      p += 2;
      continue;
    }
    if (*p == '#') {
      const char* start = p;
      while (*p != '\n' && *p != '\0') ++p;
      if (*p == '\0') {
        Script_token::Classification kind =
            p >= end ? Script_token::TOKEN_EOF : Script_token::TOKEN_INVALID;
        return finish(kind, start, nullptr, 0, 0, p >= end ? p : p + 1);
      }
      // The newline is consumed here, not by the blank loop, so it has to be counted here too.
      ++lineno_;
      ++p;
      line_start_ = p;
      continue;
    }
    break;
  }

  char c = *p;
  if (c == '\0') {
    // A NUL marks the end only at text_ + length_; an earlier one is an invalid character.
    if (p >= end) return finish(Script_token::TOKEN_EOF, p, nullptr, 0, 0, p);
    return finish(Script_token::TOKEN_INVALID, p, nullptr, 0, 0, p + 1);
  }

  if (can_start_name(c, p + 1, mode_)) {
    const char* q = p + 1;
    // Steps by the returned length, so that "::" is taken whole in the version modes.
    for (size_t n; (n = name_continue_length(q, mode_)) > 0;) q += n;
    return finish(Script_token::TOKEN_STRING, p, p, static_cast<size_t>(q - p), 0, q);
  }

  if (c == '"') {
    const char* q = p + 1;
    while (*q != '"' && *q != '\n' && *q != '\0') ++q;
    // A string may not span lines. Reading resumes at the newline itself, which lets the next call
    // count it.
    if (*q != '"') return finish(Script_token::TOKEN_INVALID, p, nullptr, 0, 0, q);
    return finish(Script_token::TOKEN_QUOTED_STRING, p, p + 1, static_cast<size_t>(q - p - 1), 0,
                  q + 1);
  }

  if (is_digit(c)) {
    const char* q;
    // Without a hex digit after the x this is not a hex number: "0xg" gives the integer "0", and
    // the rest is read as a separate token.
    if (c == '0' && (p[1] == 'x' || p[1] == 'X') && is_hex_digit(p[2])) {
      q = p + 2;
      while (is_hex_digit(*q)) ++q;
    } else {
      q = p + 1;
      while (is_digit(*q)) ++q;
    }
    // At most one suffix letter belongs to the integer, so "4KB" gives "4K" and then the name "B".
    if (*q == 'K' || *q == 'k' || *q == 'M' || *q == 'm') ++q;
    return finish(Script_token::TOKEN_INTEGER, p, p, static_cast<size_t>(q - p), 0, q);
  }

  // The first match wins, so "<<=" has to stand before "<<"; otherwise it would be split into "<<"
  // and "=".
  for (const Operator& op : multi_character_operators) {
    size_t length = strlen(op.text);
    if (strncmp(p, op.text, length) == 0)
      return finish(Script_token::TOKEN_OPERATOR, p, nullptr, 0, op.code, p + length);
  }
  // c is not NUL here, since that case returned earlier, so strchr cannot match the set's
  // terminator.
  if (strchr(single_character_operators, c) != nullptr)
    return finish(Script_token::TOKEN_OPERATOR, p, nullptr, 0, static_cast<unsigned char>(c),
                  p + 1);

  return finish(Script_token::TOKEN_INVALID, p, nullptr, 0, 0, p + 1);
}

// The parser's token entry.
int yylex(YYSTYPE* lvalp, Script_parse_context* context) {
  Lex* lex = context->lex;
  int first_token = lex->take_first_token();
  if (first_token != 0) {
    // The start token has no place in the text, hence position 0:0.
    context->lineno = 0;
    context->charpos = 0;
    return first_token;
  }

  const Script_token* token = lex->next_token();
  context->lineno = token->lineno();
  context->charpos = token->charpos();

  switch (token->classification()) {
    case Script_token::TOKEN_INVALID:
      report_error(_("%s:%d:%d: %s"), context->filename.c_str(), context->lineno, context->charpos,
                   "invalid character");
      // 0 is the parser's end of input, the same value as for TOKEN_EOF; the reported error is
      // what tells the two apart.
      return 0;
    case Script_token::TOKEN_EOF:
      return 0;
    case Script_token::TOKEN_OPERATOR:
      return token->opcode();
    case Script_token::TOKEN_QUOTED_STRING:
      lvalp->string.value = token->text();
      lvalp->string.length = token->length();
      return QUOTED_STRING;
    case Script_token::TOKEN_INTEGER: {
      bool is_valid;
      lvalp->integer = token->integer_value(&is_valid);
      // A leading zero makes the number octal, where 8 and 9 are no digits.
      if (!is_valid)
        report_error(_("%s:%d:%d: invalid number %.*s"), context->filename.c_str(), context->lineno,
                     context->charpos, static_cast<int>(token->length()), token->text());
      // A malformed number is reported but still handed on as INTEGER, so the parse continues and
      // can find further errors.
      return INTEGER;
    }
    case Script_token::TOKEN_STRING: {
      // back() on an empty vector is undefined, so the stack is checked first.
      VARN_CHECK(!context->lex_mode_stack.empty(), yylex_mode_stack_site);
      const Keyword_table* keywords = nullptr;
      switch (context->lex_mode_stack.back()) {
        case LEX_MODE_SCRIPT:
          keywords = &script_keyword_table;
          break;
        case LEX_MODE_VERSION:
          keywords = &version_script_keyword_table;
          break;
        case LEX_MODE_DYNAMIC_LIST:
          keywords = &dynamic_list_keyword_table;
          break;
        // Expression mode has no keyword table, so a word there comes back as STRING whatever its
        // spelling.
        case LEX_MODE_EXPRESSION:
          break;
      }
      if (keywords != nullptr) {
        int code = lookup_keyword(keywords->rows, keywords->count, token->text(), token->length());
        if (code != 0) return code;
      }
      lvalp->string.value = token->text();
      lvalp->string.length = token->length();
      return STRING;
    }
  }
  // Each case above returns, so this is reached only with a classification outside the
  // enumerators.
  check_failed<yylex_kind_site>();
}

}  // namespace varn
