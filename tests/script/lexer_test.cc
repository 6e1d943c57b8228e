// The script lexer: tokens in the four modes, positions, comments, numbers,
// the keyword tables, and the parser's token entry.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "script/script.h"
#include "script/script_grammar.h"
#include "script/script_tokens.h"
#include "support/link_run.h"

namespace varn {
namespace {

// Every token of TEXT (LENGTH bytes, NUL-terminated) in MODE, one per word:
// "N(text)" names, "Q(text)" quoted strings, "I(text)" integers, "O(c)" or
// "O#code" operators, "X" invalid, "E" the end, each with "@line:column".
std::string tokens_of(const char* text, size_t length, Lex::Mode mode) {
  Lex lex(text, length, 0);
  lex.set_mode(mode);
  std::string out;
  for (int guard = 0; guard < 100; ++guard) {
    const Script_token* token = lex.next_token();
    if (!out.empty()) out += ' ';
    std::string body(token->text() != nullptr ? token->text() : "", token->length());
    switch (token->classification()) {
      case Script_token::TOKEN_STRING:
        out += "N(" + body + ")";
        break;
      case Script_token::TOKEN_QUOTED_STRING:
        out += "Q(" + body + ")";
        break;
      case Script_token::TOKEN_INTEGER:
        out += "I(" + body + ")";
        break;
      case Script_token::TOKEN_OPERATOR:
        if (token->opcode() < 256)
          out += std::string("O(") + static_cast<char>(token->opcode()) + ")";
        else
          out += "O#" + std::to_string(token->opcode());
        break;
      case Script_token::TOKEN_INVALID:
        out += "X";
        break;
      case Script_token::TOKEN_EOF:
        out += "E";
        break;
    }
    out += "@" + std::to_string(token->lineno()) + ":" + std::to_string(token->charpos());
    if (token->classification() == Script_token::TOKEN_EOF) break;
  }
  return out;
}

std::string tokens_of(const char* text, Lex::Mode mode) {
  return tokens_of(text, strlen(text), mode);
}

TEST(ScriptLexer, TokensPerMode) {
  struct Case {
    const char* text;
    Lex::Mode mode;
    const char* tokens;
  } cases[] = {
      // Blanks separate an assignment's parts; without them the script mode
      // reads one file-name-like word.
      {"sym = 1;", LEX_MODE_SCRIPT, "N(sym)@1:1 O(=)@1:5 I(1)@1:7 O(;)@1:8 E@1:9"},
      {"sym=1;", LEX_MODE_SCRIPT, "N(sym=1)@1:1 O(;)@1:6 E@1:7"},
      {"a+b", LEX_MODE_EXPRESSION, "N(a)@1:1 O(+)@1:2 N(b)@1:3 E@1:4"},
      {"a+b", LEX_MODE_SCRIPT, "N(a+b)@1:1 E@1:4"},
      {"a-b", LEX_MODE_EXPRESSION, "N(a)@1:1 O(-)@1:2 N(b)@1:3 E@1:4"},
      // "*" followed by a name character is a name in the script mode.
      {"x *= 2;", LEX_MODE_SCRIPT, "N(x)@1:1 N(*=)@1:3 I(2)@1:6 O(;)@1:7 E@1:8"},
      {"x += 2;", LEX_MODE_SCRIPT, "N(x)@1:1 O#258@1:3 I(2)@1:6 O(;)@1:7 E@1:8"},
      {"x -= 2;", LEX_MODE_SCRIPT, "N(x)@1:1 O#259@1:3 I(2)@1:6 O(;)@1:7 E@1:8"},
      {"x *= 2", LEX_MODE_EXPRESSION, "N(x)@1:1 O#260@1:3 I(2)@1:6 E@1:7"},
      {"~ 0 ~0", LEX_MODE_SCRIPT, "O(~)@1:1 I(0)@1:3 N(~0)@1:5 E@1:7"},
      {"*( *.o", LEX_MODE_SCRIPT, "O(*)@1:1 O(()@1:2 N(*.o)@1:4 E@1:7"},
      {"[ab]*.o /lib/x \\y", LEX_MODE_SCRIPT, "N([ab]*.o)@1:1 N(/lib/x)@1:9 N(\\y)@1:16 E@1:18"},
      {"\\y", LEX_MODE_EXPRESSION, "X@1:1 N(y)@1:2 E@1:3"},
      {"a.o,b.o", LEX_MODE_SCRIPT, "N(a.o,b.o)@1:1 E@1:8"},
      {".text: x", LEX_MODE_SCRIPT, "N(.text:)@1:1 N(x)@1:8 E@1:9"},
      // Version and dynamic-list names: wildcards, "::" pairs, "^".
      {"foo::bar*", LEX_MODE_VERSION, "N(foo::bar*)@1:1 E@1:10"},
      {"foo:bar", LEX_MODE_VERSION, "N(foo)@1:1 O(:)@1:4 N(bar)@1:5 E@1:8"},
      {"global: *; [a-c]^x", LEX_MODE_VERSION,
       "N(global)@1:1 O(:)@1:7 N(*)@1:9 O(;)@1:10 N([a-c]^x)@1:12 E@1:19"},
      {"ns::f* a:b", LEX_MODE_DYNAMIC_LIST, "N(ns::f*)@1:1 N(a)@1:8 O(:)@1:9 N(b)@1:10 E@1:11"},
      {"/x", LEX_MODE_VERSION, "O(/)@1:1 N(x)@1:2 E@1:3"},
      // Numbers.
      {"0777 0x10 4K 4k 2M 7m", LEX_MODE_EXPRESSION,
       "I(0777)@1:1 I(0x10)@1:6 I(4K)@1:11 I(4k)@1:14 I(2M)@1:17 I(7m)@1:20 E@1:22"},
      {"0x", LEX_MODE_EXPRESSION, "I(0)@1:1 N(x)@1:2 E@1:3"},
      {"0x1fK 08 12ab", LEX_MODE_EXPRESSION, "I(0x1fK)@1:1 I(08)@1:7 I(12)@1:10 N(ab)@1:12 E@1:14"},
      // Operators, longest first.
      {"<<= >>= << >> <= >= == != && || &= |= /=", LEX_MODE_EXPRESSION,
       "O#262@1:1 O#263@1:5 O#272@1:9 O#273@1:12 O#270@1:15 O#271@1:18 O#268@1:21 O#269@1:24 "
       "O#267@1:27 O#266@1:30 O#264@1:33 O#265@1:36 O#261@1:39 E@1:41"},
      {"!%&()*+,-/:;< =>?[]^{|}~", LEX_MODE_EXPRESSION,
       "O(!)@1:1 O(%)@1:2 O(&)@1:3 O(()@1:4 O())@1:5 O(*)@1:6 O(+)@1:7 O(,)@1:8 O(-)@1:9 "
       "O(/)@1:10 O(:)@1:11 O(;)@1:12 O(<)@1:13 O(=)@1:15 O(>)@1:16 O(?)@1:17 O([)@1:18 "
       "O(])@1:19 O(^)@1:20 O({)@1:21 O(|)@1:22 O(})@1:23 O(~)@1:24 E@1:25"},
      {"@ ` ' \x80 \x7f", LEX_MODE_SCRIPT, "X@1:1 X@1:3 X@1:5 X@1:7 X@1:9 E@1:10"},
      // Comments, lines and columns.
      {"/* one\n two */ X", LEX_MODE_SCRIPT, "N(X)@2:9 E@2:10"},
      {"/*/ still */ X", LEX_MODE_SCRIPT, "N(X)@1:14 E@1:15"},
      {"a\n  /* open", LEX_MODE_SCRIPT, "N(a)@1:1 X@2:3 E@2:10"},
      {"# note\n\tX # tail", LEX_MODE_SCRIPT, "N(X)@2:2 E@2:4"},
      {"a\r\n\tb", LEX_MODE_SCRIPT, "N(a)@1:1 N(b)@2:2 E@2:3"},
      // Quoted strings keep their blanks and end at the line's end.
      {"\"a b\" \"x\ny\"", LEX_MODE_SCRIPT, "Q(a b)@1:1 X@1:7 N(y)@2:1 X@2:2 E@2:3"},
      {"\"\"", LEX_MODE_VERSION, "Q()@1:1 E@1:3"},
  };
  for (const Case& c : cases) EXPECT_EQ(tokens_of(c.text, c.mode), c.tokens) << c.text;
}

TEST(ScriptLexer, NulBytes) {
  // A NUL inside the text is an invalid character; the one that ends the
  // text is the end.  A "#" comment stops at either.
  const char text[] = "a\0b #x\0y";
  EXPECT_EQ(tokens_of(text, sizeof text - 1, LEX_MODE_SCRIPT),
            "N(a)@1:1 X@1:2 N(b)@1:3 X@1:5 N(y)@1:8 E@1:9");
  const char tail[] = "a #x";
  EXPECT_EQ(tokens_of(tail, sizeof tail - 1, LEX_MODE_SCRIPT), "N(a)@1:1 E@1:3");
}

TEST(ScriptLexer, IntegerValues) {
  struct Case {
    const char* text;
    uint64_t value;
    bool valid;
  } cases[] = {
      {"0777", 511, true},
      {"0x10", 16, true},
      {"0X1f", 31, true},
      {"4K", 4096, true},
      {"4k", 4096, true},
      {"2M", 2097152, true},
      {"0x10m", 16 << 20, true},
      {"0", 0, true},
      {"18446744073709551615", ~uint64_t{0}, true},
      // Beyond 64 bits the conversion gives the largest value.
      {"99999999999999999999", ~uint64_t{0}, true},
      // The product wraps.
      {"0xffffffffffffffffK", ~uint64_t{0} * 1024, true},
      // A leading zero is octal, where 8 is no digit.
      {"08", 0, false},
      {"0789K", 7 * 1024, false},
  };
  for (const Case& c : cases) {
    Lex lex(c.text, strlen(c.text), 0);
    lex.set_mode(LEX_MODE_EXPRESSION);
    const Script_token* token = lex.next_token();
    ASSERT_EQ(token->classification(), Script_token::TOKEN_INTEGER) << c.text;
    ASSERT_EQ(token->length(), strlen(c.text)) << c.text;
    bool valid = !c.valid;
    EXPECT_EQ(token->integer_value(&valid), c.value) << c.text;
    EXPECT_EQ(valid, c.valid) << c.text;
  }
}

TEST(ScriptLexer, KeywordLookup) {
  const Keyword_table& script = script_keyword_table;
  auto code = [](const Keyword_table& table, const char* word) {
    return lookup_keyword(table.rows, table.count, word, strlen(word));
  };
  EXPECT_EQ(code(script, "ALIGN"), ALIGN_K);
  EXPECT_EQ(code(script, "ALIGNOF"), ALIGNOF);
  EXPECT_EQ(code(script, "ALIGNX"), 0);
  EXPECT_EQ(code(script, "ALIG"), 0);
  EXPECT_EQ(code(script, "align"), 0);
  EXPECT_EQ(code(script, ""), 0);
  EXPECT_EQ(code(script, "SORT"), SORT_BY_NAME);
  EXPECT_EQ(code(script, "SORT_BY_NAME"), SORT_BY_NAME);
  EXPECT_EQ(code(script, "l"), LENGTH);
  EXPECT_EQ(code(script, "len"), LENGTH);
  EXPECT_EQ(code(script, "o"), ORIGIN);
  EXPECT_EQ(code(script, "org"), ORIGIN);
  EXPECT_EQ(code(script, "sizeof_headers"), SIZEOF_HEADERS);
  EXPECT_EQ(code(script, "EXTERN"), EXTERN);
  EXPECT_EQ(code(script, "extern"), 0);
  EXPECT_EQ(code(script, "global"), GLOBAL);
  EXPECT_EQ(code(version_script_keyword_table, "extern"), EXTERN);
  EXPECT_EQ(code(version_script_keyword_table, "EXTERN"), 0);
  EXPECT_EQ(code(version_script_keyword_table, "local"), LOCAL);
  EXPECT_EQ(code(dynamic_list_keyword_table, "extern"), EXTERN);
  EXPECT_EQ(code(dynamic_list_keyword_table, "global"), 0);
  // The word is compared over its own length only: a word that is a
  // prefix of the text behind it does not match.
  EXPECT_EQ(lookup_keyword(script.rows, script.count, "ALIGNOF", 5), ALIGN_K);
}

TEST(ScriptLexer, KeywordTablesAreSortedAndNameTheirTokens) {
  for (const Keyword_table* table :
       {&script_keyword_table, &version_script_keyword_table, &dynamic_list_keyword_table}) {
    for (int i = 0; i < table->count; ++i) {
      const Keyword_to_parsecode& row = table->rows[i];
      if (i > 0) {
        EXPECT_LT(strcmp(table->rows[i - 1].keyword, row.keyword), 0) << row.keyword;
      }
      // Every row is found by the search.
      EXPECT_EQ(lookup_keyword(table->rows, table->count, row.keyword, strlen(row.keyword)),
                row.parsecode);
      // A keyword names its own token, apart from the spellings that share
      // one and the names with a suffix.
      std::string token = script_token_name(row.parsecode);
      std::string keyword = row.keyword;
      for (char& c : keyword) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
      bool same = token == keyword || token == keyword + "_K" || token == keyword + "K";
      bool shared = keyword == "SORT" || keyword == "L" || keyword == "LEN" || keyword == "O" ||
                    keyword == "ORG";
      EXPECT_TRUE(same || shared) << row.keyword << " " << token;
    }
  }
  EXPECT_EQ(script_keyword_table.count, 81);
  EXPECT_STREQ(script_token_name(LENGTH), "LENGTH");
  EXPECT_STREQ(script_token_name(ORIGIN), "ORIGIN");
  EXPECT_STREQ(script_token_name(0), "\"end of file\"");
  EXPECT_STREQ(script_token_name('='), "'='");
}

// yylex over TEXT with the initial mode MODE (the mode stack holds
// STACK_TOP), as the codes it returns, names with their text.
std::string yylex_codes(const char* text, Lex::Mode mode, Lex::Mode stack_top) {
  Lex lex(text, strlen(text), PARSING_LINKER_SCRIPT);
  lex.set_mode(mode);
  Script_parse_context context("t.ld", Input_file_settings(default_option_set));
  context.lex = &lex;
  context.lex_mode_stack.push_back(stack_top);
  std::string out;
  for (int guard = 0; guard < 50; ++guard) {
    YYSTYPE value;
    int code = yylex(&value, &context);
    if (!out.empty()) out += ' ';
    out += std::to_string(code);
    if (code == STRING || code == QUOTED_STRING)
      out += "(" + std::string(value.string.value, value.string.length) + ")";
    if (code == INTEGER) out += "(" + std::to_string(value.integer) + ")";
    out += "@" + std::to_string(context.lineno) + ":" + std::to_string(context.charpos);
    if (code == 0) break;
  }
  return out;
}

TEST(ScriptLexer, TokenEntry) {
  // The start token comes first, at line 0 and column 0; the keyword set
  // follows the mode on the stack, the characters the lexer's own mode.
  EXPECT_EQ(yylex_codes("ALIGN x 4K \"q\"", LEX_MODE_SCRIPT, LEX_MODE_SCRIPT),
            "355@0:0 280@1:1 275(x)@1:7 277(4096)@1:9 276(q)@1:12 0@1:15");
  EXPECT_EQ(yylex_codes("ALIGN(a+b)", LEX_MODE_EXPRESSION, LEX_MODE_SCRIPT),
            "355@0:0 280@1:1 40@1:6 275(a)@1:7 43@1:8 275(b)@1:9 41@1:10 0@1:11");
  // A defsym text knows no keywords.
  EXPECT_EQ(yylex_codes("ALIGN", LEX_MODE_EXPRESSION, LEX_MODE_EXPRESSION),
            "355@0:0 275(ALIGN)@1:1 0@1:6");
  EXPECT_EQ(yylex_codes("extern EXTERN global", LEX_MODE_VERSION, LEX_MODE_VERSION),
            "355@0:0 299@1:1 275(EXTERN)@1:8 303@1:15 0@1:21");
  EXPECT_EQ(yylex_codes("extern global", LEX_MODE_DYNAMIC_LIST, LEX_MODE_DYNAMIC_LIST),
            "355@0:0 299@1:1 275(global)@1:8 0@1:14");
  // Inside a VERSION clause of a linker script the script's keywords hold.
  EXPECT_EQ(yylex_codes("extern EXTERN local", LEX_MODE_VERSION, LEX_MODE_SCRIPT),
            "355@0:0 275(extern)@1:1 299@1:8 315@1:15 0@1:20");
}

TEST(ScriptLexer, InvalidCharacterEndsTheTokens) {
  varn_test::Run_result r = varn_test::run_linked([] {
    printf("%s\n", yylex_codes("a\n  @ b", LEX_MODE_SCRIPT, LEX_MODE_SCRIPT).c_str());
    printf("%s\n", yylex_codes("x 08", LEX_MODE_EXPRESSION, LEX_MODE_SCRIPT).c_str());
  });
  EXPECT_EQ(r.status, 0);
  // After the invalid character the parser sees the end.
  EXPECT_EQ(r.out,
            "355@0:0 275(a)@1:1 0@2:3\n"
            "355@0:0 275(x)@1:1 277(0)@1:3 0@1:5\n");
  EXPECT_EQ(r.err,
            "bund: error: t.ld:2:3: invalid character\n"
            "bund: error: t.ld:1:3: invalid number 08\n");
}

}  // namespace
}  // namespace varn
