// Expressions as long and as deep as a script can make them: chains of a
// left-associative operator, which the grammar reduces as it goes into a
// tree one level deeper per term, and nestings of the prefix, conditional
// and function forms, which the parser's stacks hold.  Each script is read
// and laid out in a child, which must end normally (no signal, also under
// the sanitizers): with the value of a tree the reader accepts, or with the
// message that names the script and the line where the tree got too deep.
//
// Input sections used (size, alignment): main.o .text (0x22, 16),
// .text.startup (0x10, 16), .text.b (6, 4), .text.a (0xc, 8); util.o .text
// (0x11, 4).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "options/options.h"
#include "output/layout.h"
#include "output/mapfile.h"
#include "output/output.h"
#include "script/layout_run.h"
#include "script/script-sections.h"
#include "script/script.h"
#include "script/script_text.h"
#include "script/sections_fixture.h"
#include "script/symtab.h"
#include "support/link_run.h"
#include "support/test_target.h"

namespace varn {
namespace {

varn_test::Test_target target;

std::string repeated(const std::string& piece, long count) {
  std::string text;
  text.reserve(piece.size() * static_cast<size_t>(count));
  for (long i = 0; i < count; ++i) text += piece;
  return text;
}

// FIRST followed by COUNT times " OP TERM", each on a line of its own: a
// chain of COUNT operators whose left operand is the chain before it.
std::string chain(const char* first, const char* op, const char* term, long count) {
  return first + repeated(std::string("\n") + op + " " + term, count);
}

using After_layout = std::function<void(Script_state*, Link_symbol_table*, Output_layout*)>;
// Names and texts.
using Script_files = std::vector<std::pair<std::string, std::string>>;

// Reads SCRIPT as t.ld, with FILES beside it, in a directory of its own
// and, when it reads, lays it out with main.o and util.o, prints the
// statements' sections and the symbols SYMBOLS, then runs AFTER (when
// given) on what the layout made.  Everything is destroyed before the
// child ends.
varn_test::Run_result read_and_lay_out(const std::string& script,
                                       const std::vector<const char*>& symbols,
                                       const After_layout& after = nullptr,
                                       const Script_files& files = {}) {
  std::string dir =
      std::string(BUND_TEST_OUT_DIR) + "/expression_depth/" + std::to_string(getpid());
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  varn_test::write_file(dir + "/t.ld", script);
  for (const auto& file : files) varn_test::write_file(dir + "/" + file.first, file.second);
  varn_test::Run_result r = varn_test::run_linked(
      [&] {
        if (chdir(dir.c_str()) != 0) abort();
        Link_command_line command_line;
        Script_state& state = command_line.script_state();
        bool is_read =
            read_script_file("t.ld", &command_line, &state, PARSING_LINKER_SCRIPT, LEX_MODE_SCRIPT);
        printf("read %d\n", is_read ? 1 : 0);
        if (!is_read) return;
        state.version_script_info().finalize();
        Link_symbol_table symtab(&state.version_script_info());
        Output_layout layout(&state);
        auto objects = varn_test::lay_out_layout_objects(&state, &symtab, &layout);
        varn_test::print_statement_sections(state.sections_clause());
        for (const char* name : symbols) varn_test::print_symbol(&symtab, name);
        if (after) after(&state, &symtab, &layout);
      },
      &target);
  std::filesystem::remove_all(dir);
  return r;
}

// Where an expression stands: the text before and after it, and the
// sections its layout prints before the symbol x.
struct Placement {
  const char* what;
  const char* before;
  const char* after;
  const char* sections;
};

// Every placement starts the expression on the script's first line, so a
// message points at the same line wherever the expression stands.
const std::vector<Placement> placements = {
    {"at file level", "x = ", ";\n", ""},
    {"as a dot assignment in SECTIONS", "SECTIONS { . = ", ";\n  x = .;\n}\n", ""},
    {"in an output section", "SECTIONS { .a 0x1000 : { *(.text.b) x = ", "; }\n}\n",
     ".a 0x1000 0x6\n"},
};

// An expression of any depth: the value of the deepest tree that reads,
// and for deeper ones where the reader stops and why.
struct Depth_case {
  const char* what;
  // The expression with COUNT levels.
  std::function<std::string(long count)> text;
  const char* deepest_value;
  // Level counts beyond the bound, each with its message after "t.ld:";
  // "LINE:COL" stands for any position.
  std::vector<std::pair<long, std::string>> refused;
};

const std::string too_deep = "expression too deeply nested (more than 1000 levels of operators)";

// Trees of 20,000 levels and more, each refused at AT with MESSAGE.
std::vector<std::pair<long, std::string>> beyond(const std::string& at,
                                                 const std::string& message) {
  return {
      {20000, at + ": " + message}, {100000, at + ": " + message}, {1000000, at + ": " + message}};
}

// Left-associative chains, reduced as they are read: the 1001st operator
// is reduced when the next one (on line 1003) is read.
const std::vector<Depth_case> chains = {
    {"+", [](long n) { return chain("1", "+", "1", n); }, "0x3e9", beyond("1003:1", too_deep)},
    {"-", [](long n) { return chain("0x10000", "-", "1", n); }, "0xfc18",
     beyond("1003:1", too_deep)},
    {"*", [](long n) { return chain("1", "*", "1", n); }, "0x1", beyond("1003:1", too_deep)},
    {"&", [](long n) { return chain("0xff", "&", "0xff", n); }, "0xff", beyond("1003:1", too_deep)},
    {"==", [](long n) { return chain("1", "==", "1", n); }, "0x1", beyond("1003:1", too_deep)},
    {"||", [](long n) { return chain("0", "||", "0", n); }, "0x0", beyond("1003:1", too_deep)},
    {"<<", [](long n) { return chain("1", "<<", "0", n); }, "0x1", beyond("1003:1", too_deep)},
};

// HEAD COUNT times, then MIDDLE, then CLOSE COUNT times: a nesting that the
// parser's stacks hold until its innermost operand is read.
std::string nested(const char* head, const char* middle, const char* close, long count) {
  return repeated(head, count) + middle + repeated(close, count);
}

// Too deep at 2,000 levels: the innermost levels are reduced when the
// expression's end is read (on line 2001), the function forms as each ")"
// is read.  At 20,000 levels the stacks are full before that, at a place
// that depends on what the expression stands in.
std::vector<std::pair<long, std::string>> nesting_refusals(const std::string& too_deep_at) {
  std::vector<std::pair<long, std::string>> refused = beyond("LINE:COL", "memory exhausted");
  refused.insert(refused.begin(), {2000, too_deep_at + ": " + too_deep});
  return refused;
}

const std::vector<Depth_case> nestings = {
    {"?:", [](long n) { return nested("1 ? 1 :\n", "0", "", n); }, "0x1",
     nesting_refusals("2001:2")},
    {"unary -", [](long n) { return nested("-\n", "1", "", n); }, "0x1",
     nesting_refusals("2001:2")},
    {"!", [](long n) { return nested("!\n", "0", "", n); }, "0x0", nesting_refusals("2001:2")},
    {"~", [](long n) { return nested("~\n", "1", "", n); }, "0x1", nesting_refusals("2001:2")},
    {"MAX", [](long n) { return nested("MAX(1,\n", "0", ")", n); }, "0x1",
     nesting_refusals("2001:1002")},
    {"ALIGN", [](long n) { return nested("ALIGN(\n", "0x1001", ", 0x10)", n); }, "0x1010",
     nesting_refusals("2001:7013")},
    {"ABSOLUTE", [](long n) { return nested("ABSOLUTE(\n", "1", ")", n); }, "0x1",
     nesting_refusals("2001:1002")},
};

void run_depth_cases(const std::vector<Depth_case>& cases) {
  for (const Depth_case& c : cases) {
    for (const Placement& p : placements) {
      std::string what = std::string(c.what) + " " + p.what;
      varn_test::Run_result r = read_and_lay_out(p.before + c.text(1000) + p.after, {"x"});
      EXPECT_EQ(r.status, 0) << what << "\n" << r.err;
      EXPECT_EQ(r.out, std::string("read 1\n") + p.sections + "x " + c.deepest_value + " -\n")
          << what;
      EXPECT_EQ(r.err, "") << what;
      for (const auto& [count, message] : c.refused) {
        r = read_and_lay_out(p.before + c.text(count) + p.after, {"x"});
        EXPECT_EQ(r.status, 0) << what << " " << count << "\n" << r.err;
        EXPECT_EQ(r.out, "read 0\n") << what << " " << count;
        std::string expected = "bund: error: t.ld:" + message + "\n";
        if (expected.find("LINE:COL") != std::string::npos)
          EXPECT_TRUE(std::regex_match(
              r.err,
              std::regex(std::regex_replace(expected, std::regex("LINE:COL"), "[0-9]+:[0-9]+"))))
              << what << " " << count << "\n"
              << r.err;
        else
          EXPECT_EQ(r.err, expected) << what << " " << count;
      }
    }
  }
}

TEST(ExpressionDepth, LongLeftAssociativeChains) { run_depth_cases(chains); }

TEST(ExpressionDepth, DeepNestings) { run_depth_cases(nestings); }

// Trees that get deeper than the expression written: a compound
// assignment and DATA_SEGMENT_ALIGN add levels above their operand, ORIGIN
// and LENGTH share the region's tree; a symbol stands for its value, so an
// expression that names a symbol assigned a deep tree is no deeper for it.
// An included file is named in its own message.
struct Levels_case {
  const char* what;
  std::string script;
  Script_files files;
  std::vector<const char*> symbols;
  const char* out;
  std::string err;
};

const std::string too_large =
    "expression too large (more than 10000000 nodes, with each use of ORIGIN or LENGTH counted "
    "in full)";

// A MEMORY command whose region rI starts at twice the origin of r(I-1),
// from r0 at 1, and x the origin of the last.
std::string doubling_regions(int count) {
  std::string text = "MEMORY {\n  r0 : ORIGIN = 1, LENGTH = 0x100\n";
  for (int i = 1; i <= count; ++i) {
    std::string before = "ORIGIN(r" + std::to_string(i - 1) + ")";
    text +=
        "  r" + std::to_string(i) + " : ORIGIN = " + before + " + " + before + ", LENGTH = 0x100\n";
  }
  return text + "}\nx = ORIGIN(r" + std::to_string(count) + ");\n";
}

TEST(ExpressionDepth, LevelsAddedAroundAnExpression) {
  const std::vector<Levels_case> cases = {
      {"a compound dot assignment at the bound",
       "SECTIONS { . += " + chain("1", "+", "1", 999) + ";\n  x = .;\n}\n",
       {},
       {"x"},
       "read 1\nx 0x3e8 -\n",
       ""},
      {"a compound dot assignment one beyond it",
       "SECTIONS { . += " + chain("1", "+", "1", 1000) + ";\n  x = .;\n}\n",
       {},
       {"x"},
       "read 0\n",
       "bund: error: t.ld:1001:4: " + too_deep + "\n"},
      {"a compound symbol assignment one beyond it",
       "x |= " + chain("1", "+", "1", 1000) + ";\n",
       {},
       {"x"},
       "read 0\n",
       "bund: error: t.ld:1001:4: " + too_deep + "\n"},
      // ALIGN(0x1001, 998) + (0x1001 & 997).
      {"DATA_SEGMENT_ALIGN at the bound",
       "SECTIONS { . = 0x1001; . = DATA_SEGMENT_ALIGN(" + chain("1", "+", "1", 997) +
           ", 1);\n  x = .;\n}\n",
       {},
       {"x"},
       "read 1\nx 0x137f -\n",
       ""},
      {"DATA_SEGMENT_ALIGN one beyond it",
       "SECTIONS { . = 0x1001; . = DATA_SEGMENT_ALIGN(" + chain("1", "+", "1", 998) +
           ", 1);\n  x = .;\n}\n",
       {},
       {"x"},
       "read 0\n",
       "bund: error: t.ld:999:7: " + too_deep + "\n"},
      {"a region's origin at the bound",
       "MEMORY { ram : ORIGIN = " + chain("0x1000", "+", "1", 1000) +
           ", LENGTH = 0x100 }\nx = ORIGIN(ram);\n",
       {},
       {"x"},
       "read 1\nx 0x13e8 -\n",
       ""},
      {"a region's origin one level deeper",
       "MEMORY { ram : ORIGIN = " + chain("0x1000", "+", "1", 1000) +
           ", LENGTH = 0x100 }\nx = ORIGIN(ram) + 1;\n",
       {},
       {"x"},
       "read 0\n",
       "bund: error: t.ld:1002:20: " + too_deep + "\n"},
      {"a region's length one level deeper in another region",
       "MEMORY {\n  ram : ORIGIN = 0, LENGTH = " + chain("0x1000", "+", "1", 1000) +
           "\n  rom : ORIGIN = LENGTH(ram) * 2, LENGTH = 0x100\n}\n",
       {},
       {},
       "read 0\n",
       "bund: error: t.ld:1003:33: " + too_deep + "\n"},
      {"symbols assigned deep trees, one from another",
       "a = " + chain("1", "+", "1", 1000) + ";\nb = " + chain("a", "+", "1", 1000) +
           ";\nc = " + chain("b", "+", "1", 1000) + ";\n",
       {},
       {"a", "b", "c"},
       "read 1\na 0x3e9 -\nb 0x7d1 -\nc 0xbb9 -\n",
       ""},
      // Each use of a shared tree is walked in full, so regions built each
      // from the one before twice over double the walk with every line.
      {"regions that double, within the bound",
       doubling_regions(10),
       {},
       {"x"},
       "read 1\nx 0x400 -\n",
       ""},
      {"regions that double, beyond the bound",
       doubling_regions(40),
       {},
       {"x"},
       "read 0\n",
       "bund: error: t.ld:25:43: " + too_large + "\n"},
      {"an included file",
       "x = 1;\nINCLUDE inner.ld\n",
       {{"inner.ld", "y = " + chain("1", "+", "1", 20000) + ";\n"}},
       {},
       "read 0\n",
       "bund: error: inner.ld:1003:1: " + too_deep + "\n"},
  };
  for (const Levels_case& c : cases) {
    varn_test::Run_result r = read_and_lay_out(c.script, c.symbols, nullptr, c.files);
    EXPECT_EQ(r.status, 0) << c.what << "\n" << r.err;
    EXPECT_EQ(r.out, c.out) << c.what;
    EXPECT_EQ(r.err, c.err) << c.what;
  }
}

// The defsym text is one line, named "command line" in messages.
TEST(ExpressionDepth, DefsymChains) {
  varn_test::Run_result r = varn_test::run_linked([] {
    Link_command_line command_line;
    General_options& options = command_line.options();
    for (long count : {1000L, 20000L, 1000000L}) {
      std::string text = "x" + std::to_string(count) + "=1" + repeated("+1", count);
      options.handle_defsym("--defsym", text.c_str(), &command_line);
    }
    for (const Script_assignment* a : command_line.script_state().assignments())
      printf("%s depth %d\n", a->name().c_str(), a->value()->depth());
  });
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "x1000 depth 1000\n");
  EXPECT_EQ(r.err, "bund: error: command line:1:2011: " + too_deep + "\n" +
                       "bund: error: command line:1:2013: " + too_deep + "\n");
}

// A script as people write them, with its longest expressions: the header
// fields a boot loader reads, and the checks on the layout.  .text holds
// main.o's .text (0x22) and util.o's (0x11 at 0x24); .rodata goes to the
// next page; .data to ALIGN(MAX(0x10100c, 0x100135), 0x40).
TEST(ExpressionDepth, RealScriptsRead) {
  const char* script =
      "/* A kernel image loaded at 1 MiB. */\n"
      "SECTIONS\n"
      "{\n"
      "  . = 0x100000;\n"
      "  _text = .;\n"
      "  .text : { *(.text) }\n"
      "  _etext = .;\n"
      "  . = ALIGN(0x1000);\n"
      "  .rodata : { *(.text.a) }\n"
      "  .data ALIGN(MAX(ADDR(.rodata) + SIZEOF(.rodata),\n"
      "                 ADDR(.text) + SIZEOF(.text) + 0x100), 0x40) : { *(.text.b) }\n"
      "  _end = .;\n"
      "  _setup_sects = ((SIZEOF(.text) + SIZEOF(.rodata) + 511) / 512) + 1;\n"
      "  _syssize = (((_end - _text) + 15) >> 4) + ((_setup_sects << 9) >> 4);\n"
      "  _layout_ok = ADDR(.text) == 0x100000 && (ADDR(.rodata) & 0xfff) == 0\n"
      "               && ADDR(.data) % 0x40 == 0\n"
      "               && SIZEOF(.text) + SIZEOF(.rodata) + SIZEOF(.data) <= 0x10000\n"
      "               && _end > _etext\n"
      "               && !(ADDR(.data) < ADDR(.rodata) + SIZEOF(.rodata)) ? 1 : 0;\n"
      "  ASSERT(_end - _text <= 0x200000 - (_setup_sects << 9), \"kernel image too big\")\n"
      "}\n";
  varn_test::Run_result r = read_and_lay_out(
      script, {"_text", "_etext", "_end", "_setup_sects", "_syssize", "_layout_ok"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "read 1\n"
            ".text 0x100000 0x35\n"
            ".rodata 0x101000 0xc\n"
            ".data 0x101040 0x6\n"
            "_text 0x100000 -\n"
            "_etext 0x100035 -\n"
            "_end 0x101046 -\n"
            "_setup_sects 0x2 -\n"
            "_syssize 0x145 -\n"
            "_layout_ok 0x1 -\n");
  EXPECT_EQ(r.err, "");
}

// The deepest trees that read, through every walk: evaluated, written as
// data, listed in the map, printed as script, their symbols marked, and
// destroyed with the script state when the child's scope ends.
TEST(ExpressionDepth, DeepTreesPrintedWrittenAndDestroyed) {
  const std::string script = "a = 1;\nx = " + chain("a", "+", "a", 1000) +
                             ";\nSECTIONS { .data 0x2000 : { LONG(" + chain("1", "+", "1", 1000) +
                             ") } }\n";
  varn_test::Run_result r = read_and_lay_out(
      script, {"x"}, [](Script_state* state, Link_symbol_table* symtab, Output_layout*) {
        Output_section* data =
            state->sections_clause().elements()->front()->defined_output_section();
        std::string bytes = varn_test::Sections_fixture::image_of(data);
        printf("image %02x %02x %02x %02x\n", bytes[0] & 0xff, bytes[1] & 0xff, bytes[2] & 0xff,
               bytes[3] & 0xff);
        Map_file_writer writer(stdout);
        data->print_to_mapfile(&writer);
        for (Sections_element* element : *state->sections_clause().elements())
          printf("%s", varn_test::printed(element).c_str());
        Link_symbol* a = symtab->lookup("a");
        a->set_real_reference(false);
        state->assignments().back()->value()->flag_named_symbols(symtab);
        printf("a referenced %d\n", a->real_reference() ? 1 : 0);
        fflush(stdout);
      });
  std::string sum = repeated("(", 1000) + "0x1" + repeated(" + 0x1)", 1000);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "read 1\n"
            ".data 0x2000 0x4\n"
            "x 0x3e9 -\n"
            "image e9 03 00 00\n"
            "\nMemory map\n\n"
            "\n.data           0x00002000        0x4\n"
            " ** expression  0x00002000        0x4\n"
            "  .data 0x2000 : {\n"
            "    LONG(" +
                sum +
                ")\n"
                "  }\n"
                "a referenced 1\n");
  EXPECT_EQ(r.err, "");
}

}  // namespace
}  // namespace varn
