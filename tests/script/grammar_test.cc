// The script grammar: the engine's messages and limits, the file-level
// commands, expressions and assignments, the SECTIONS, MEMORY and PHDRS
// productions, version scripts and dynamic lists.
#include <gtest/gtest.h>

#include <string>

#include "script/script.h"
#include "script/script_text.h"
#include "support/run.h"

namespace varn {
namespace {

using varn_test::describe_parse;
using varn_test::Run_result;

// One script text together with the exact output, messages and parse result it must give. A text
// with errors is an ordinary case here: expect_parses wants the run's status to be 0 even where
// result is 1.
struct Parse_case {
  const char* text;
  const char* out;  // after "result N\n"
  // Compared whole, so the order of the messages and their line and column numbers count, and an
  // empty string means that nothing may be reported.
  const char* err;
  // 0 also covers scripts whose errors were reported but did not stop the parse, such as an
  // unknown format or an undeclared region; the cases with 1 are those that ended in a syntax
  // error.
  int result;
};

// Runs describe_parse once per case, so files, symbols and regions from one text do not show up in
// the next. first_token picks the grammar's entry point and mode picks how the lexer splits words;
// the version script and dynamic list tests pass both, since the same word can be a keyword in one
// mode and a name in another.
void expect_parses(const Parse_case* cases, size_t count, int first_token = PARSING_LINKER_SCRIPT,
                   Lex::Mode mode = LEX_MODE_SCRIPT) {
  for (size_t i = 0; i < count; ++i) {
    const Parse_case& c = cases[i];
    Run_result r = describe_parse(c.text, first_token, mode);
    // The checks are EXPECT rather than ASSERT, so a failing case does not hide those after it.
    // The script text is streamed into the failure message because the loop index would not tell
    // which case broke.
    EXPECT_EQ(r.status, 0) << c.text;
    // The result line is put together here, which is why the tables leave it out: a case with
    // result 1 and an empty out must print exactly "result 1" and a newline.
    EXPECT_EQ(r.out, "result " + std::to_string(c.result) + "\n" + c.out) << c.text;
    EXPECT_EQ(r.err, c.err) << c.text;
  }
}

// Runs bison on the grammar source while the test executes, so bison has to be installed and its
// wording has to match. Bison settles a conflict by itself, by default in favor of the shift, so a
// production that adds an ambiguity would still build; the fixed counts make it show up here.
TEST(ScriptGrammar, ConflictsAreTheGrammarsOwn) {
  // An empty MEMORY definition makes the definition list ambiguous; every
  // other production is conflict-free.
  Run_result r = varn_test::run_program(
      {"bison", "-Wall", "-o", "/dev/null", BUND_SOURCE_DIR "/script/script_grammar.y"});
  // Conflicts are warnings to bison, so the exit status stays 0 and only the text below can tell a
  // changed grammar.
  EXPECT_EQ(r.status, 0);
  // The pieces join by literal concatenation, which needs BUND_SOURCE_DIR to be a string literal.
  // Bison prints the path as it was given on the command line, so both places must build it the
  // same way.
  EXPECT_EQ(r.err, BUND_SOURCE_DIR
            "/script/script_grammar.y: warning: 12 shift/reduce conflicts "
            "[-Wconflicts-sr]\n" BUND_SOURCE_DIR
            "/script/script_grammar.y: warning: 1 reduce/reduce conflict "
            "[-Wconflicts-rr]\n" BUND_SOURCE_DIR
            "/script/script_grammar.y: note: rerun with option "
            "'-Wcounterexamples' to generate conflict counterexamples\n");
}

// Pins the wording and position of syntax errors, and what was already carried out when the parse
// stopped. Columns count from 1 and name the unexpected token: in "OUTPUT_ARCH()" the ')' is
// character 13. At the end of the text the column is one past the last character, so the nine
// characters of "INPUT(a.o" give 10.
TEST(ScriptGrammar, SyntaxErrorMessages) {
  // The out strings show that actions run as the parse goes and are not undone: "INPUT(a.o" still
  // leaves a.o in the list, and a complete region stays when a stray ';' follows it. A construct
  // cut off halfway, such as the region without its length, leaves nothing.
  const Parse_case cases[] = {
      {"OUTPUT_ARCH()", "",
       "bund: error: t.ld:1:13: syntax error, unexpected ')', expecting "
       "STRING or QUOTED_STRING\n",
       1},
      // Four expected tokens is the longest form, in the order of the token
      // table; the reductions a state makes on its lookahead count.
      {"MEMORY { ram : ORIGIN = 0 x", "",
       "bund: error: t.ld:1:27: syntax error, unexpected STRING, expecting LEN or LENGTH or ',' "
       "or 'l'\n",
       1},
      {"MEMORY { ram : ORIGIN = 0, x", "",
       "bund: error: t.ld:1:28: syntax error, unexpected STRING, expecting LEN or LENGTH or 'l'\n",
       1},
      // An error where an empty MEMORY definition could stand.
      {"MEMORY { ram : ORIGIN = 0, LENGTH = 1; }",
       "region ram attributes 0 origin 0x0 length 0x1\n",
       "bund: error: t.ld:1:38: syntax error, unexpected ';'\n", 1},
      // More than four: only the unexpected token.
      {"INPUT(a.o", "a.o kind 0 search '.' as-needed 0 format 0 serial 1\n",
       "bund: error: t.ld:1:10: syntax error, unexpected end of file\n", 1},
      {"SECTIONS { .text : { } } x", "saw SECTIONS\n  .text : {\n  }\n",
       "bund: error: t.ld:1:27: syntax error, unexpected end of file\n", 1},
      {"PHDRS { text PT_LOAD", "", "bund: error: t.ld:1:21: syntax error, unexpected end of file\n",
       1},
      {"VERSION { V1 { global: foo } }", "",
       "bund: error: t.ld:1:28: syntax error, unexpected '}', expecting ';'\n", 1},
      // The lexer's invalid character ends the text there.
      {"SECTIONS {\n  .text : { @ }\n}", "saw SECTIONS\nin SECTIONS\n  .text : {\n  }\n",
       "bund: error: t.ld:2:13: invalid character\n"
       "bund: error: t.ld:2:13: syntax error, unexpected end of file\n",
       1},
      // A parse that can end at the invalid character succeeds.
      {"x = 1;\n`", "assign x = 0x1\ndefined: x\n", "bund: error: t.ld:2:1: invalid character\n",
       0},
      // Nothing after the first error is parsed.
      {"x = 1; y = ; z = 3;", "assign x = 0x1\ndefined: x\n",
       "bund: error: t.ld:1:12: syntax error, unexpected ';'\n", 1},
      // "*=" is a name in a linker script, so this does not assign.
      {"x *= 2;", "", "bund: error: t.ld:1:3: syntax error, unexpected STRING\n", 1},
  };
  expect_parses(cases, std::size(cases));
}

// Finds the exact depth of nesting at which the parser gives up, and checks that it reports this
// as an error with result 2, not as a syntax error with result 1.
TEST(ScriptGrammar, StacksStopAtTenThousandEntries) {
  // nested(2) gives "a=((1))". Every open parenthesis stays on the parser's stack until its
  // partner is read, so depth controls the height of the stack directly.
  auto nested = [](int depth) {
    return "a=" + std::string(depth, '(') + "1" + std::string(depth, ')');
  };
  // 9992 is the deepest text that still parses and 9993 the first that does not; 20000 shows that
  // a much deeper text stops at the same point. A grammar change that puts more or fewer entries
  // below the parentheses moves this boundary.
  for (int depth : {9992, 9993, 20000}) {
    Run_result r = varn_test::run_linked([&] {
      Link_command_line command_line;
      varn_test::Text_parse parse =
          varn_test::parse_text(nested(depth), &command_line.script_state(), nullptr,
                                PARSING_DEFSYM, LEX_MODE_EXPRESSION, "command line");
      // The second number tells whether the assignment was recorded: one after a full parse, none
      // when the stack ran out before the assignment was complete.
      printf("%d %zu\n", parse.result, command_line.script_state().assignments().size());
    });
    if (depth == 9992) {
      EXPECT_EQ(r.out, "0 1\n");
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_EQ(r.out, "2 0\n") << depth;
      // Column 9997 holds for both depths, though the token there differs. With 9993 parentheses
      // they fill columns 3 to 9995, the "1" is at 9996 and the first ')' at 9997; with 20000,
      // column 9997 is still an opening parenthesis, the 9995th.
      EXPECT_EQ(r.err, "bund: error: command line:1:9997: memory exhausted\n") << depth;
    }
  }
}

// The texts differ in what is unfinished at the point of the error: an expression, a section
// header, a section trailer, an exclude list, program header words or a region. A new kind of
// value that the parser holds by pointer needs a text of its own here.
TEST(ScriptGrammar, WhatAStoppedParseHeldIsFreed) {
  // Each text stops with trees, headers, trailers, lists or PHDRS words on
  // the parser's stack; the sanitizer build checks that they are freed once.
  const char* texts[] = {
      "x = a + (b * -c",
      "SECTIONS { .t 0x10 (NOLOAD) : AT(4) ALIGN(8) SUBALIGN(2)",
      "SECTIONS { .t 0x10 : AT(4) { } :a :b = 0x90 :c",
      "SECTIONS { .t : { KEEP(*(EXCLUDE_FILE(a.o b.o) .x SORT(.y) .z",
      "SECTIONS { .t : { SORT(*)(EXCLUDE_FILE(a.o)",
      "PHDRS { p PT_LOAD AT(0x10) FLAGS(4) AT(8 +",
      "MEMORY { m : ORIGIN = 1 + 2, LENGTH = 3 *",
      "SECTIONS { .t : { BYTE(1 + 2 FILL(3) } }",
  };
  for (const char* text : texts) {
    Run_result r = describe_parse(text);
    EXPECT_EQ(r.status, 0) << text;
    // "result 1" and its newline are nine characters. What follows depends on how far each text
    // got and is not compared, because this test is about the cleanup and not about the messages.
    EXPECT_EQ(r.out.substr(0, 9), "result 1\n") << text;
  }
}

// Covers commands outside SECTIONS. Serial numbers run on through the whole script, across groups
// and AS_NEEDED lists. TARGET sets the format of the inputs after it until the next TARGET: after
// TARGET(binary) y.o and z.o get format 1, and w.o is back at 0 once elf32-i386 is named.
TEST(ScriptGrammar, FileCommands) {
  // A name that the script assigns is listed as defined and not as referenced, whether EXTERN
  // comes before or after the assignment. PROVIDE does not count as a definition here, so p stays
  // referenced. Some mistakes are reported and then carried on from: -xfoo is still recorded as
  // library foo, and an unknown TARGET falls back to format 0.
  const Parse_case cases[] = {
      {"", "", "", 0},
      {"/* only */ # comments\n", "", "", 0},
      {"INPUT(a.o b.o)",
       "a.o kind 0 search '.' as-needed 0 format 0 serial 1\n"
       "b.o kind 0 search '.' as-needed 0 format 0 serial 2\n",
       "", 0},
      {"INPUT(a.o , b.o)",
       "a.o kind 0 search '.' as-needed 0 format 0 serial 1\n"
       "b.o kind 0 search '.' as-needed 0 format 0 serial 2\n",
       "", 0},
      // The comma right after a name belongs to it.
      {"INPUT(a.o, b.o)",
       "a.o, kind 0 search '.' as-needed 0 format 0 serial 1\n"
       "b.o kind 0 search '.' as-needed 0 format 0 serial 2\n",
       "", 0},
      {"OUTPUT_ARCH(i386) OUTPUT_FORMAT(elf32-i386)\n"
       "OUTPUT_FORMAT(\"elf32-i386\", \"elf32-big\", \"elf32-little\")\n"
       "INPUT(x.o) TARGET(binary) INPUT(y.o \"/q/z.o\") TARGET(elf32-i386) INPUT(w.o)",
       "x.o kind 0 search '.' as-needed 0 format 0 serial 1\n"
       "y.o kind 0 search '.' as-needed 0 format 1 serial 2\n"
       "/q/z.o kind 0 search '.' as-needed 0 format 1 serial 3\n"
       "w.o kind 0 search '.' as-needed 0 format 0 serial 4\n",
       "", 0},
      {"TARGET(Binary) INPUT(b.o)", "b.o kind 0 search '.' as-needed 0 format 0 serial 1\n",
       "bund: error: format 'Binary' not supported; treating as elf (supported formats: elf, "
       "binary)\n",
       0},
      {"GROUP(a.o b.o) INPUT(c.o)",
       "group\n"
       "  a.o kind 0 search '.' as-needed 0 format 0 serial 1\n"
       "  b.o kind 0 search '.' as-needed 0 format 0 serial 2\n"
       "c.o kind 0 search '.' as-needed 0 format 0 serial 3\n",
       "", 0},
      // AS_NEEDED ends with as-needed off.
      {"INPUT(AS_NEEDED(a.o -lm) b.o)",
       "a.o kind 0 search '.' as-needed 1 format 0 serial 1\n"
       "m kind 1 search '' as-needed 1 format 0 serial 2\n"
       "b.o kind 0 search '.' as-needed 0 format 0 serial 3\n",
       "", 0},
      {"INPUT(-lc -xfoo)",
       "c kind 1 search '' as-needed 0 format 0 serial 1\n"
       "foo kind 1 search '' as-needed 0 format 0 serial 2\n",
       "bund: error: library name must be prefixed with -l\n", 0},
      {"EXTERN(a b, c)", "referenced: a b c\n", "", 0},
      {"x = 1; EXTERN(x)", "assign x = 0x1\ndefined: x\n", "", 0},
      {"EXTERN(y) y = 1;", "assign y = 0x1\ndefined: y\n", "", 0},
      {"PROVIDE(p = 1); EXTERN(p)", "assign PROVIDE(p = 0x1)\nreferenced: p\n", "", 0},
      {"ASSERT(a > 1, \"a is small\");", "referenced: a\nassert (a > 0x1), a is small\n", "", 0},
      // A dot assignment outside any clause starts the element list.
      {". = 0x1000;", "saw SECTIONS\n  . = 0x1000\n", "", 0},
      {"PROVIDE(. = 4), . += 8;", "saw SECTIONS\n  . = 0x4\n  . = (. + 0x8)\n",
       "bund: error: invalid use of PROVIDE for dot symbol\n", 0},
      {"VERSION { V1 { global: foo; local: *; }; } INPUT(a.o,b.o)",
       "version 'V1' global [foo/C] local [*/C]\n"
       "a.o,b.o kind 0 search '.' as-needed 0 format 0 serial 1\n",
       "", 0},
      // Inside VERSION the script's keywords hold: "EXTERN", not "extern".
      {"VERSION { { global: EXTERN \"C++\" { ns::f; }; }; }",
       "version '' global [ns::f/C++] local -\n", "", 0},
  };
  expect_parses(cases, std::size(cases));
}

// Starts the parse with in_group already set, as if the script were itself read from within a
// group. Compare the GROUP case in FileCommands, which prints a "group" line with its files
// indented below; here the files are added directly to the surrounding list, with serials 1 and 2.
TEST(ScriptGrammar, GroupsInsideAGroupAddPlainFiles) {
  Run_result r = describe_parse("GROUP(a.o) GROUP(b.o)", PARSING_LINKER_SCRIPT, LEX_MODE_SCRIPT,
                                [](Script_parse_context& context) { context.in_group = true; });
  EXPECT_EQ(r.out,
            "result 0\n"
            "a.o kind 0 search '.' as-needed 0 format 0 serial 1\n"
            "b.o kind 0 search '.' as-needed 0 format 0 serial 2\n");
}

// Every parse gets a fresh Link_command_line, so the assignment counts printed below belong to
// that parse alone.
TEST(ScriptGrammar, OutputFormatAbortsOnlyWhenAsked) {
  // No format names a target here, so OUTPUT_FORMAT is incompatible; only
  // a context that asks for it stops there.
  Run_result r = varn_test::run_linked([] {
    // The order of the values fixes the order of the output lines. Without the request the script
    // runs to its end and records x, giving "0 0 1"; with it the parse stops at OUTPUT_FORMAT,
    // before x = 1 is read, giving "1 1 0".
    for (bool skip : {false, true}) {
      Link_command_line command_line;
      varn_test::Text_parse parse = varn_test::parse_text(
          "OUTPUT_FORMAT(elf32-i386) x = 1;", &command_line.script_state(), &command_line,
          PARSING_LINKER_SCRIPT, LEX_MODE_SCRIPT, "t.ld",
          [skip](Script_parse_context& context) { context.skip_on_incompatible_target = skip; });
      printf("%d %d %zu\n", parse.result, parse.found_incompatible_target,
             command_line.script_state().assignments().size());
    }
    // An assignment before it clears the request.
    Link_command_line command_line;
    // The same two commands in the opposite order. By the time OUTPUT_FORMAT is read the
    // assignment has been processed, so the parse goes on to its end and the incompatible target
    // is not flagged, although the request was set at the start.
    varn_test::Text_parse parse = varn_test::parse_text(
        "x = 1; OUTPUT_FORMAT(elf32-i386)", &command_line.script_state(), &command_line,
        PARSING_LINKER_SCRIPT, LEX_MODE_SCRIPT, "t.ld",
        [](Script_parse_context& context) { context.skip_on_incompatible_target = true; });
    printf("%d %d\n", parse.result, parse.found_incompatible_target);
  });
  EXPECT_EQ(r.out, "0 0 1\n1 1 0\n0 0\n");
  // Stopping for an incompatible target prints nothing, although its result is 1 just as for a
  // syntax error. A caller has to look at found_incompatible_target to tell the two apart.
  EXPECT_EQ(r.err, "");
}

// The printed value of "x = EXPRESSION;".
struct Expression_case {
  // Just the right-hand side; parse_expressions adds the "x = " and the semicolon.
  const char* expression;
  // The tree with parentheses around each operator, so the nesting shows how the operators were
  // grouped.
  const char* printed;
};

// Parses "x = EXPRESSION;" for each case; *EXPECTED receives the result
// line and the printed assignments.
template <size_t count>
Run_result parse_expressions(const Expression_case (&cases)[count], std::string* expected) {
  // All cases go into a single script, so the lists of defined and referenced symbols are
  // collected over the whole table. They are not part of expected; the caller appends them.
  std::string text;
  *expected = "result 0\n";
  for (const Expression_case& c : cases) {
    // For the case "a - b - c" this adds the line "x = a - b - c;" to the script and "assign x =
    // ((a - b) - c)" to the expected output. Repeated assignments to x are all kept and printed in
    // script order.
    text += std::string("x = ") + c.expression + ";\n";
    *expected += std::string("assign x = ") + c.printed + "\n";
  }
  return describe_parse(text);
}

// Each mix of operators is chosen so that a different precedence or associativity would print a
// different tree. "1 << 2 + 3" must shift by 5, not add 3 to 4, and "a - b - c" must group from
// the left, while the conditional operator groups from the right.
TEST(ScriptGrammar, ExpressionPrecedence) {
  // Trees are printed as parsed, without folding constants, so even purely numeric expressions
  // show their grouping. Unary plus leaves no node. In the last case 4K becomes 0x1000, 1M becomes
  // 0x100000, and 010 is octal and becomes 0x8.
  const Expression_case cases[] = {
      {"a == b < c", "(a == (b < c))"},
      {"-a * b", "((- a) * b)"},
      {"a ? b : c ? d : e", "(a ? b : (c ? d : e))"},
      {"a ? b ? c : d : e", "(a ? (b ? c : d) : e)"},
      {"a - b - c", "((a - b) - c)"},
      {"a | b ^ c & d", "(a | (b ^ (c & d)))"},
      {"a || b && c", "(a || (b && c))"},
      {"a && b | c", "(a && (b | c))"},
      {"1 << 2 + 3", "(0x1 << (0x2 + 0x3))"},
      {"a < b << c", "(a < (b << c))"},
      {"a & b == c", "(a & (b == c))"},
      {"a + b * c % d", "(a + ((b * c) % d))"},
      {"a / b >> c", "((a / b) >> c)"},
      {"a != b >= c <= d > e", "(a != (((b >= c) <= d) > e))"},
      {"+a + !~-b", "(a + (! (~ (- b))))"},
      {"(a + b) * c", "((a + b) * c)"},
      {"a + -b", "(a + (- b))"},
      {"4K + 1M + 0x10 + 010", "(((0x1000 + 0x100000) + 0x10) + 0x8)"},
  };
  std::string expected;
  Run_result r = parse_expressions(cases, &expected);
  // x is assigned by every case but listed once, and the same goes for the operands a to e.
  EXPECT_EQ(r.out, expected + "defined: x\nreferenced: a b c d e\n");
  EXPECT_EQ(r.err, "");
}

// Several keywords have no node of their own: ALIGN and BLOCK with one argument become an ALIGN of
// the dot, and DATA_SEGMENT_END gives back its argument unchanged.
TEST(ScriptGrammar, ExpressionKeywords) {
  // The bad cases still have to give a usable tree, because the parse continues: an unknown
  // constant is treated as MAXPAGESIZE and the length of an unknown region as 0.
  const Expression_case cases[] = {
      {"MAX(a, 1) + MIN(2, b)", "(MAX(a, 0x1) + MIN(0x2, b))"},
      {"ALIGN(8)", "ALIGN(., 0x8)"},
      {"ALIGN(a, 8)", "ALIGN(a, 0x8)"},
      {"BLOCK(0x10)", "ALIGN(., 0x10)"},
      {"DATA_SEGMENT_END(. + 4)", "(. + 0x4)"},
      {"DEFINED(q)", "DEFINED(q)"},
      {"SIZEOF_HEADERS + sizeof_headers", "(SIZEOF_HEADERS + SIZEOF_HEADERS)"},
      {"ALIGNOF(.text) + SIZEOF(.data) + ADDR(.bss) + LOADADDR(.x)",
       "(((ALIGNOF(.text) + SIZEOF(.data)) + ADDR(.bss)) + LOADADDR(.x))"},
      {"CONSTANT(MAXPAGESIZE) + CONSTANT(COMMONPAGESIZE)",
       "(CONSTANT(MAXPAGESIZE) + CONSTANT(COMMONPAGESIZE))"},
      {"ABSOLUTE(.)", "ABSOLUTE(.)"},
      {"SEGMENT_START(\"text-segment\", 0x400000)", "SEGMENT_START(\"text-segment\", 0x400000)"},
      {"ASSERT(a, \"need a\")", "ASSERT(a, need a)"},
      {"CONSTANT(FOO)", "CONSTANT(MAXPAGESIZE)"},
      {"LENGTH(ram)", "0x0"},
  };
  std::string expected;
  Run_result r = parse_expressions(cases, &expected);
  // a and b are referenced through MAX and MIN, but q is absent: asking DEFINED(q) does not count
  // as a reference. The SEGMENT_START line records that the script used that function.
  EXPECT_EQ(r.out, expected + "defined: x\nreferenced: a b\nSEGMENT_START\n");
  EXPECT_EQ(r.err,
            "bund: error: unknown constant FOO\n"
            "bund: error: undefined memory region 'ram' referenced in LENGTH expression\n");
}

// A compound assignment is stored as a plain one, so a += 1 becomes a = (a + 0x1). In the second
// case HIDDEN counts as a definition while the two PROVIDE forms do not, and s, though read before
// it is assigned, ends up as defined only. A comma can end an assignment as well as a semicolon.
TEST(ScriptGrammar, Assignments) {
  const Parse_case cases[] = {
      // The name of a compound assignment is no reference.
      {"a += 1; b -= 1; c <<= 1; d >>= 1; e &= 1; f |= 1; y = a + 4;",
       "assign a = (a + 0x1)\nassign b = (b - 0x1)\nassign c = (c << 0x1)\n"
       "assign d = (d >> 0x1)\nassign e = (e & 0x1)\nassign f = (f | 0x1)\n"
       "assign y = (a + 0x4)\ndefined: a b c d e f y\n",
       "", 0},
      {"r = s; HIDDEN(h = 1); PROVIDE(p = 2); PROVIDE_HIDDEN(q = 3), s = 0;",
       "assign r = s\nassign HIDDEN(h = 0x1)\nassign PROVIDE(p = 0x2)\n"
       "assign PROVIDE_HIDDEN(q = 0x3)\nassign s = 0x0\ndefined: h r s\n",
       "", 0},
  };
  expect_parses(cases, std::size(cases));
  // "*=" and "/=" are operators only where the lexer reads expressions.
  Run_result r = describe_parse("a *= 2; b /= 2;", PARSING_LINKER_SCRIPT, LEX_MODE_EXPRESSION);
  EXPECT_EQ(r.out, "result 0\nassign a = (a * 0x2)\nassign b = (b / 0x2)\ndefined: a b\n");
}

// ORIGIN and LENGTH of a known region are replaced by the region's own expressions while the
// script is read, so x prints two numbers and no function call. Both are 0x1000 because 4K is
// 0x1000. This needs MEMORY to come first; rom was not defined, so y falls back to 0 with an
// error.
TEST(ScriptGrammar, RegionsInExpressionsShareTheirNodes) {
  Run_result r = describe_parse(
      "MEMORY { ram : ORIGIN = 0x1000, LENGTH = 4K }\n"
      "x = ORIGIN(ram) + LENGTH(ram);\ny = ORIGIN(rom);\n");
  EXPECT_EQ(r.out,
            "result 0\nassign x = (0x1000 + 0x1000)\nassign y = 0x0\ndefined: x y\n"
            "region ram attributes 0 origin 0x1000 length 0x1000\n");
  EXPECT_EQ(r.err, "bund: error: undefined memory region 'rom' referenced in ORIGIN expression\n");
}

// The count printed is the number of elements in the SECTIONS list when DATA_SEGMENT_ALIGN is
// read, and DATA_SEGMENT_RELRO_END marks the output sections from that index up to the current
// end. An expression is read before its own statement joins the list, so the assignment holding it
// is not counted. Anything that adds elements earlier or later than now shifts these marks.
TEST(ScriptGrammar, DataSegmentAlignAndRelroEnd) {
  // DATA_SEGMENT_ALIGN becomes the next aligned address plus the dot's offset within a page: with
  // the dot at 0x1234 and 0x1000 as first argument, 0x2000 + 0x234 = 0x2234. Its second argument
  // does not appear in the tree, and DATA_SEGMENT_RELRO_END yields its second. In the last case
  // the indexes are .a 0, x 1, y 2, .m 3, z 4, .n 5; reading z records 4, so .n is marked and .m
  // is not.
  const Parse_case cases[] = {
      // Outside SECTIONS: reported, nothing marked, the same tree.
      {"x = DATA_SEGMENT_ALIGN(0x1000, 0x200);",
       "assign x = (ALIGN(., 0x1000) + (. & (0x1000 - 0x1)))\ndefined: x\n",
       "bund: error: t.ld:1:37: DATA_SEGMENT_ALIGN not in SECTIONS clause\n", 0},
      // RELRO_END marks the output sections that came after
      // DATA_SEGMENT_ALIGN was read and before it was.
      {"SECTIONS {\n"
       "  .a : { }\n"
       "  . = DATA_SEGMENT_ALIGN(0x1000, 0x200);\n"
       "  .b : { }\n"
       "  . = DATA_SEGMENT_RELRO_END(0x10, .);\n"
       "  .c : { }\n"
       "}\n",
       "saw SECTIONS\nDATA_SEGMENT_ALIGN count 1\nDATA_SEGMENT_RELRO_END\n"
       "  .a : {\n  }\n"
       "  . = (ALIGN(., 0x1000) + (. & (0x1000 - 0x1)))\n"
       "[relro]  .b : {\n  }\n"
       "  . = .\n"
       "  .c : {\n  }\n",
       "", 0},
      // Read while the element list is still empty: in the address of the
      // clause's first output section, or as its first statement.
      {"SECTIONS { .data DATA_SEGMENT_ALIGN(0x1000, 0x1000) : { *(.data) }\n"
       ". = DATA_SEGMENT_RELRO_END(0, .); }",
       "saw SECTIONS\nDATA_SEGMENT_ALIGN count 0\nDATA_SEGMENT_RELRO_END\n"
       "[relro]  .data (ALIGN(., 0x1000) + (. & (0x1000 - 0x1))) : {\n"
       "    (.data)\n  }\n"
       "  . = .\n",
       "", 0},
      {"SECTIONS {\n"
       "  . = DATA_SEGMENT_ALIGN(0x1000, 0x200);\n"
       "  .a : { }\n"
       "  . = DATA_SEGMENT_RELRO_END(0, .);\n"
       "}\n",
       "saw SECTIONS\nDATA_SEGMENT_ALIGN count 0\nDATA_SEGMENT_RELRO_END\n"
       "  . = (ALIGN(., 0x1000) + (. & (0x1000 - 0x1)))\n"
       "[relro]  .a : {\n  }\n"
       "  . = .\n",
       "", 0},
      // Inside an output section: that section was already in the list.
      {"SECTIONS { .a : { . = DATA_SEGMENT_ALIGN(0x1000, 0x200); } .b : { }\n"
       "x = DATA_SEGMENT_RELRO_END(0, 8); }",
       "defined: x\nsaw SECTIONS\nDATA_SEGMENT_ALIGN count 1\nDATA_SEGMENT_RELRO_END\n"
       "  .a : {\n    . = (ALIGN(., 0x1000) + (. & (0x1000 - 0x1)))\n  }\n"
       "[relro]  .b : {\n  }\n"
       "  x = 0x8\n",
       "", 0},
      // A second DATA_SEGMENT_ALIGN moves the recorded position.
      {"SECTIONS { .a : { } x = DATA_SEGMENT_RELRO_END(0, 8); y = DATA_SEGMENT_ALIGN(1, 2);\n"
       ".m : { } z = DATA_SEGMENT_ALIGN(4, 2); .n : { } w = DATA_SEGMENT_RELRO_END(0, 9); }",
       "defined: w x y z\n"
       "saw SECTIONS\nDATA_SEGMENT_ALIGN count 4\nDATA_SEGMENT_RELRO_END\n"
       "  .a : {\n  }\n"
       "  x = 0x8\n"
       "  y = (ALIGN(., 0x1) + (. & (0x1 - 0x1)))\n"
       "  .m : {\n  }\n"
       "  z = (ALIGN(., 0x4) + (. & (0x4 - 0x1)))\n"
       "[relro]  .n : {\n  }\n"
       "  w = 0x9\n",
       "bund: error: DATA_SEGMENT_RELRO_END must follow DATA_SEGMENT_ALIGN\n"
       "bund: error: DATA_SEGMENT_ALIGN may only appear once in a linker script\n"
       "bund: error: DATA_SEGMENT_RELRO_END may only appear once in a linker script\n",
       0},
  };
  expect_parses(cases, std::size(cases));
}

// Covers everything from the section header to its trailer. The trailer's regions are looked up
// when it is read, so the MEMORY command placed after SECTIONS comes too late: both names are
// reported and .data is attached to neither region.
TEST(ScriptGrammar, OutputSectionStatements) {
  // In the printed form constraint 1 is ONLY_IF_RO, 2 is ONLY_IF_RW and 3 is SPECIAL. CONSTRUCTORS
  // and a lone semicolon leave no statement, and the sort in SORT(*)(.d2) is not printed. COPY,
  // DSECT, INFO and OVERLAY are reported as unsupported but keep their type, whereas NOLOAD is
  // accepted silently.
  const Parse_case cases[] = {
      {"SECTIONS { .text : { *(.text .text.*) } }",
       "saw SECTIONS\n  .text : {\n    (.text .text.*)\n  }\n", "", 0},
      {"SECTIONS {\n"
       "  .data 0x1000 (NOLOAD) : AT(0x2000) ALIGN(16) SUBALIGN(4) ONLY_IF_RW {\n"
       "    KEEP(*(.data)) x.o a*.o(.d1) SORT(*)(.d2) ; sym = .; . += 2;\n"
       "    BYTE(1) SHORT(2) LONG(3) QUAD(4) SQUAD(-5) FILL(0x90)\n"
       "    CONSTRUCTORS SORT(CONSTRUCTORS) ASSERT(. > 0, \"low\")\n"
       "  } > ram AT> rom :text :data = 0x90909090,\n"
       "  .ro : ONLY_IF_RO { } .sp (NOLOAD) : SPECIAL { }\n"
       "}\n"
       "MEMORY { ram : ORIGIN = 0, LENGTH = 1M rom : ORIGIN = 1M, LENGTH = 1M }\n",
       "defined: sym\n"
       "saw SECTIONS\n"
       "[constraint 2]  .data 0x1000 (NOLOAD) : AT(0x2000) ALIGN(0x10) SUBALIGN(0x4) {\n"
       "    KEEP((.data))\n"
       "    x.o\n"
       "    a*.o(.d1)\n"
       "    (.d2)\n"
       "    sym = .\n"
       "    . = (. + 0x2)\n"
       "    BYTE(0x1)\n    SHORT(0x2)\n    LONG(0x3)\n    QUAD(0x4)\n    SQUAD((- 0x5))\n"
       "    FILL(0x90)\n"
       "    ASSERT((. > 0x0), \"low\")\n"
       "  } = 0x90909090 :text :data\n"
       "[constraint 1]  .ro : {\n  }\n"
       "[constraint 3]  .sp (NOLOAD) : {\n  }\n"
       "region ram attributes 0 origin 0x0 length 0x100000\n"
       "region rom attributes 0 origin 0x100000 length 0x100000\n",
       "bund: error: t.ld:6:7: MEMORY region 'ram' not declared\n"
       "bund: error: t.ld:6:15: MEMORY region 'rom' not declared\n",
       0},
      // The address alone, and "()" without a type.
      {"SECTIONS { .a ALIGN(8) : { } .b () : { } .c . + 4 () : { } }",
       "saw SECTIONS\n  .a ALIGN(., 0x8) : {\n  }\n  .b : {\n  }\n  .c (. + 0x4) : {\n  }\n", "",
       0},
      {"SECTIONS { .a (COPY) : { } .b (DSECT) : { } .c (INFO) : { } .d (OVERLAY) : { } }",
       "saw SECTIONS\n  .a (COPY) : {\n  }\n  .b (DSECT) : {\n  }\n  .c (INFO) : {\n  }\n"
       "  .d (OVERLAY) : {\n  }\n",
       "bund: error: t.ld:1:16: COPY section type is unsupported\n"
       "bund: error: t.ld:1:32: DSECT section type is unsupported\n"
       "bund: error: t.ld:1:49: INFO section type is unsupported\n"
       "bund: error: t.ld:1:65: OVERLAY section type is unsupported\n",
       0},
  };
  expect_parses(cases, std::size(cases));
}

// SORT is another spelling of SORT_BY_NAME. Nesting the same kind twice collapses to one, while
// name and alignment combine with the outer one first, so
// SORT(SORT_BY_NAME(SORT_BY_ALIGNMENT(.z))) sorts by name, then by alignment.
TEST(ScriptGrammar, InputSectionPatterns) {
  // Files named by EXCLUDE_FILE are gathered into one list for the whole pattern, wherever they
  // stand: c.o, d.o and e.o are printed ahead of .a, although .a was written before the first of
  // them.
  const Parse_case cases[] = {
      {"SECTIONS { .d : {\n"
       "  *(SORT(SORT_BY_ALIGNMENT(.data.*)))\n"
       "  *(SORT_BY_ALIGNMENT(SORT(.data.*)))\n"
       "  *(SORT(SORT(.x)) SORT_BY_ALIGNMENT(SORT_BY_ALIGNMENT(.y)))\n"
       "  *(SORT(SORT_BY_NAME(SORT_BY_ALIGNMENT(.z))) SORT_BY_ALIGNMENT(SORT(SORT(.w))))\n"
       "  *(SORT_BY_INIT_PRIORITY(.init_array.*))\n"
       "  *(EXCLUDE_FILE(a.o b.o) .text)\n"
       "  *(.a EXCLUDE_FILE(c.o) .b EXCLUDE_FILE(d.o e.o) .c)\n"
       "  *(? *)\n"
       "} }",
       "saw SECTIONS\n"
       "  .d : {\n"
       "    (SORT_BY_NAME(SORT_BY_ALIGNMENT(.data.*)))\n"
       "    (SORT_BY_ALIGNMENT(SORT_BY_NAME(.data.*)))\n"
       "    (SORT_BY_NAME(.x) SORT_BY_ALIGNMENT(.y))\n"
       "    (SORT_BY_NAME(SORT_BY_ALIGNMENT(.z)) SORT_BY_ALIGNMENT(SORT_BY_NAME(.w)))\n"
       "    (SORT_BY_INIT_PRIORITY(.init_array.*))\n"
       "    (EXCLUDE_FILE(a.o, b.o) .text)\n"
       "    (EXCLUDE_FILE(c.o, d.o, e.o) .a .b .c)\n"
       "    (? *)\n"
       "  }\n",
       "", 0},
      // A sort around SORT_BY_INIT_PRIORITY has no kind to give.
      {"SECTIONS { .i : { *(SORT(SORT_BY_INIT_PRIORITY(.i.*))) } }",
       "saw SECTIONS\n  .i : {\n    (SORT_BY_INIT_PRIORITY(.i.*))\n  }\n",
       "bund: error: t.ld:1:53: SORT_BY_NAME may not enclose SORT_BY_INIT_PRIORITY\n", 0},
  };
  expect_parses(cases, std::size(cases));
}

// Shows which mistakes in MEMORY and PHDRS are reported and passed over and which stop the parse.
// Both regions called ram are kept after the duplicate is reported, but a lookup by name finds the
// first, so .a and .b are attached there and the second stays unused.
TEST(ScriptGrammar, MemoryAndPhdrs) {
  // An unknown attribute leaves 0 and an unknown PT_ name leaves type 0, and both entries stay.
  // When AT is given twice the first value is kept. The error for BOGUS is at column 18, that of
  // the ';' after it, because the parser had already read on by then.
  const Parse_case cases[] = {
      {"MEMORY { ram (rwx) : ORIGIN = 0x1000, LENGTH = 4K\n"
       "  rom (rx) : o = 0x8000, l = 0x100, nv (!w) : org = 0 len = 8 ,,\n"
       "  odd (q) : ORIGIN = 1, LENGTH = 2 }",
       "region ram attributes 7 origin 0x1000 length 0x1000\n"
       "region rom attributes 5 origin 0x8000 length 0x100\n"
       "region nv attributes 25 origin 0x0 length 0x8\n"
       "region odd attributes 0 origin 0x1 length 0x2\n",
       "bund: error: t.ld:3:9: unknown MEMORY attribute\n", 0},
      {"MEMORY { ram : ORIGIN = 0, LENGTH = 16 ram : ORIGIN = 32, LENGTH = 16 }\n"
       "SECTIONS { .a : { } > ram .b : { } AT > ram }",
       "saw SECTIONS\n  .a : {\n  }\n  .b : {\n  }\n"
       "region ram attributes 0 origin 0x0 length 0x10 >.a AT>.b\n"
       "region ram attributes 0 origin 0x20 length 0x10\n",
       "bund: error: region 'ram' already defined\n", 0},
      // '!' is taken only at the start of the attribute list.
      {"MEMORY {\n  rom (rx) : ORIGIN = 0, LENGTH = 16\n  ram (w!rx) : ORIGIN = 32, LENGTH = 16\n}",
       "region rom attributes 5 origin 0x0 length 0x10\n",
       "bund: error: t.ld:3:9: syntax error, unexpected '!', expecting ')'\n", 1},
      {"PHDRS {\n"
       "  text PT_LOAD FILEHDR PHDRS FLAGS(5);\n"
       "  x PT_FOO;\n"
       "  y 0x60000000 AT(0x100);\n"
       "  z PT_NOTE BOGUS;\n"
       "  w PT_GNU_STACK FLAGS (6) AT(1) AT(2);\n"
       "}",
       "phdr text type 1 FILEHDR PHDRS FLAGS(5)\n"
       "phdr x type 0\n"
       "phdr y type 1610612736 AT(0x100)\n"
       "phdr z type 4\n"
       "phdr w type 1685382481 FLAGS(6) AT(0x1)\n",
       "bund: error: t.ld:3:5: unknown PHDR type (try integer)\n"
       "bund: error: t.ld:5:18: PHDRS syntax error\n",
       0},
  };
  expect_parses(cases, std::size(cases));
}

// Patterns without a label go to the global list, and a list with nothing in it prints as "-".
// Names after the closing brace are the versions this one depends on, printed with '<'. An unknown
// language is reported and its patterns are kept as C. A missing ';' is a syntax error, and then
// no version is recorded.
TEST(ScriptGrammar, VersionScripts) {
  const Parse_case cases[] = {
      {"V1 { global: foo; bar; local: *; };", "version 'V1' global [foo/C, bar/C] local [*/C]\n",
       "", 0},
      {"V2 { global: baz; } V1;", "version 'V2' global [baz/C] local - <V1\n", "", 0},
      {"V3 { a; } V1 V2;", "version 'V3' global [a/C] local - <V1 <V2\n", "", 0},
      {"{ global: extern \"C++\" { \"ns::f()\"; ns::g*; }; };",
       "version '' global [\"ns::f()\"/C++, ns::g*/C++] local -\n", "", 0},
      {"V1 { };", "version 'V1' global - local -\n", "", 0},
      // An extern block's patterns join the list around it, in order.
      {"V { global: a; extern \"C++\" { x; y }; \"b\"; local: extern \"Java\" { j.*; }; };",
       "version 'V' global [a/C, x/C++, y/C++, \"b\"/C] local [j.*/Java]\n", "", 0},
      {"F { extern \"Fortran\" { f; }; extern \"C\" { c; }; extern \"\" { e; }; };",
       "version 'F' global [f/C, c/C, e/C] local -\n",
       "bund: error: t.ld:1:22: unrecognized version script language 'Fortran'\n", 0},
      // "extern" alone is a pattern.
      {"{ global: extern; local: extern; };",
       "version '' global [\"extern\"/C] local [\"extern\"/C]\n", "", 0},
      {"V1 { global: foo }", "",
       "bund: error: t.ld:1:18: syntax error, unexpected '}', expecting ';'\n", 1},
  };
  // The entry token and the lexer mode have to match: in this mode lower-case "extern" opens a
  // language block, while the VERSION command inside a linker script needs "EXTERN".
  expect_parses(cases, std::size(cases), PARSING_VERSION_SCRIPT, LEX_MODE_VERSION);
}

// Each block becomes an unnamed version whose names go to the local list, the reverse of an
// unlabeled version script block, where they go to the global one. Code reading a dynamic list has
// to look at local.
TEST(ScriptGrammar, DynamicLists) {
  const Parse_case cases[] = {
      {"{ foo; bar; };", "version '' global - local [foo/C, bar/C]\n", "", 0},
      {"{ a; }; { extern \"C++\" { ns::*; }; };",
       "version '' global - local [a/C]\nversion '' global - local [ns::*/C++]\n", "", 0},
      // "global" is no keyword here.
      {"{ global; };", "version '' global - local [global/C]\n", "", 0},
  };
  expect_parses(cases, std::size(cases), PARSING_DYNAMIC_LIST, LEX_MODE_DYNAMIC_LIST);
}

// The version information is finalized before the parse starts, so the VERSION command comes too
// late. It is reported, at the opening brace in column 9, but the parse still succeeds.
TEST(ScriptGrammar, VersionAfterFinalizing) {
  Run_result r = describe_parse(
      "VERSION { V1 { global: foo; }; }", PARSING_LINKER_SCRIPT, LEX_MODE_SCRIPT,
      [](Script_parse_context& context) { context.version_script_info->finalize(); });
  // V1 is recorded despite the error, so the message is the sole sign that something went wrong;
  // neither the result nor the list of versions shows it.
  EXPECT_EQ(r.out, "result 0\nversion 'V1' global [foo/C] local -\n");
  EXPECT_EQ(r.err, "bund: error: t.ld:1:9: invalid use of VERSION in input file\n");
}

}  // namespace
}  // namespace varn
