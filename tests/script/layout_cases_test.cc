// Small scripts laid out through the library with the assembled objects of
// tests/data/layout/*.s, as the layout integration test does: assertions
// that fire and hold, forward and mixed-validity expressions, values beyond
// 32 bits, reads that fail, and gaps of 4 GiB under an address-space limit.
// Each case is either at the addresses worked out by hand from the
// placement rules or refused with its message; none may end in an internal
// error or a crash (the child returns normally, status 0).
//
// Input sections used (size, alignment): main.o .text (0x22, 16),
// .text.startup (0x10, 16), .text.b (6, 4), .text.a (0xc, 8); util.o .text
// (0x11, 4).
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "options/options.h"
#include "output/layout.h"
#include "output/output.h"
#include "script/layout_run.h"
#include "script/script.h"
#include "script/script_text.h"
#include "support/address_space.h"
#include "support/link_run.h"
#include "support/test_target.h"

namespace varn {
namespace {

varn_test::Test_target target;

struct Layout_case {
  const char* what;
  // The script, read as t.ld from a directory of its own, with FILES beside
  // it.
  const char* script;
  std::vector<std::pair<const char*, const char*>> files;
  // Symbols to print after the layout.
  std::vector<const char*> symbols;
  // "read 0/1", then each statement's section "NAME ADDRESS SIZE", with
  // "load ADDRESS" when it has one, then the symbols.
  const char* out;
  const char* err;
  // Read a second script into the same state after the first.
  const char* then_script = nullptr;
  // Run under an address-space limit of 1 GiB beyond what the child uses.
  bool limited = false;
  // Names an input object refers to, undefined in the table before the
  // layout.
  std::vector<const char*> referenced = {};
  // Print the symbols with their type and visibility.
  bool with_visibility = false;
};

// At most 1 GiB more address space than is mapped now (a sanitizer's
// shadow is already mapped, so the limit is relative to it).
void limit_address_space() {
  if (!varn_test::limit_address_space_beyond_mapped(uint64_t{1} << 30)) abort();
  // The limit is in force: 2 GiB cannot be had.
  void* probe = malloc(size_t{2} << 30);
  printf("limited %d\n", probe == nullptr ? 1 : 0);
  free(probe);
}

void run_case(const Layout_case& c) {
  std::string dir = std::string(BUND_TEST_OUT_DIR) + "/layout_cases/" + std::to_string(getpid());
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  varn_test::write_file(dir + "/t.ld", c.script);
  if (c.then_script != nullptr) varn_test::write_file(dir + "/then.ld", c.then_script);
  for (const auto& file : c.files) varn_test::write_file(dir + "/" + file.first, file.second);

  varn_test::Run_result r = varn_test::run_linked(
      [&] {
        if (chdir(dir.c_str()) != 0) abort();
        if (c.limited) limit_address_space();
        Link_command_line command_line;
        Script_state& state = command_line.script_state();
        bool is_read =
            read_script_file("t.ld", &command_line, &state, PARSING_LINKER_SCRIPT, LEX_MODE_SCRIPT);
        printf("read %d\n", is_read ? 1 : 0);
        if (c.then_script != nullptr) {
          is_read = read_script_file("then.ld", &command_line, &state, PARSING_LINKER_SCRIPT,
                                     LEX_MODE_SCRIPT);
          printf("read %d\n", is_read ? 1 : 0);
        }
        if (!is_read) return;
        state.version_script_info().finalize();
        Link_symbol_table symtab(&state.version_script_info());
        Output_layout layout(&state);
        for (const char* name : c.referenced) symtab.enter_symbol(name, nullptr);
        auto objects = varn_test::lay_out_layout_objects(&state, &symtab, &layout);
        varn_test::print_statement_sections(state.sections_clause());
        for (const char* name : c.symbols)
          varn_test::print_symbol(&symtab, name, c.with_visibility);
      },
      &target);
  EXPECT_EQ(r.status, 0) << c.what << "\n" << r.err;
  EXPECT_EQ(r.out, c.out) << c.what;
  EXPECT_EQ(r.err, c.err) << c.what;
  std::filesystem::remove_all(dir);
}

void run_cases(const std::vector<Layout_case>& cases) {
  for (const Layout_case& c : cases) run_case(c);
}

TEST(LayoutCases, AssertionsFireWhereTheyStand) {
  run_cases({
      // main.o's .text (0x22) then util.o's (0x11 at 0x1024): 0x35 bytes.
      {"inside an output section, with its dot",
       "SECTIONS {\n"
       "  .text 0x1000 : {\n"
       "    *(.text)\n"
       "    ASSERT(. - ADDR(.text) <= 0x20, \"text over 0x20 bytes\")\n"
       "    ASSERT(. - ADDR(.text) == 0x35, \"text not 0x35 bytes\")\n"
       "  }\n"
       "}\n",
       {},
       {},
       "read 1\n.text 0x1000 0x35\n",
       "bund: error: text over 0x20 bytes\n"},
      {"inside an output section, before its input",
       "SECTIONS {\n"
       "  .text 0x1000 : {\n"
       "    ASSERT(. == ADDR(.text), \"dot not at the start\")\n"
       "    *(.text)\n"
       "  }\n"
       "}\n",
       {},
       {},
       "read 1\n.text 0x1000 0x35\n",
       ""},
      // .text ends at 0x1010.
      {"in SECTIONS, with its dot",
       "SECTIONS {\n"
       "  .text 0x1000 : { *(.text.startup) }\n"
       "  ASSERT(. <= 0x1004, \"past 0x1004\")\n"
       "  ASSERT(. == 0x1010, \"not at 0x1010\")\n"
       "}\n",
       {},
       {},
       "read 1\n.text 0x1000 0x10\n",
       "bund: error: past 0x1004\n"},
      // Checked after the clause, whether before or after it in the text.
      {"outside SECTIONS",
       "ASSERT(ADDR(.text) == 0x1000, \"text moved\")\n"
       "SECTIONS { .text 0x1000 : { *(.text.startup) } }\n"
       "ASSERT(SIZEOF(.text) > 0x10, \"text too small\")\n",
       {},
       {},
       "read 1\n.text 0x1000 0x10\n",
       "bund: error: text too small\n"},
      {"outside SECTIONS there is no dot",
       "SECTIONS { .text 0x1000 : { *(.text.startup) } }\n"
       "ASSERT(. == 0, \"no dot here\")\n",
       {},
       {},
       "read 1\n.text 0x1000 0x10\n",
       "bund: error: invalid reference to dot symbol outside of SECTIONS clause\n"},
  });
}

TEST(LayoutCases, ForwardAndMixedValidityExpressions) {
  run_cases({
      // The dot stays at 0x1010: .b at 0x1010 (aligned 4).
      {"a dot set from a section placed later",
       "SECTIONS {\n"
       "  .a 0x1000 : { *(.text.startup) }\n"
       "  . = ADDR(.c) + 0x100;\n"
       "  .b : { *(.text.b) }\n"
       "  .c 0x3000 : { *(.text.a) }\n"
       "}\n",
       {},
       {},
       "read 1\n.a 0x1000 0x10\n.b 0x1010 0x6\n.c 0x3000 0xc\n",
       "bund: error: section '.c' referenced in expression before it is placed\n"},
      {"the same with the operands swapped",
       "SECTIONS {\n"
       "  .a 0x1000 : { *(.text.startup) }\n"
       "  . = 0x100 + ADDR(.c);\n"
       "  .b : { *(.text.b) }\n"
       "  .c 0x3000 : { *(.text.a) }\n"
       "}\n",
       {},
       {},
       "read 1\n.a 0x1000 0x10\n.b 0x1010 0x6\n.c 0x3000 0xc\n",
       "bund: error: section '.c' referenced in expression before it is placed\n"},
      {"a dot set from a section placed before",
       "SECTIONS {\n"
       "  .a 0x1000 : { *(.text.startup) }\n"
       "  . = ADDR(.a) + 0x100;\n"
       "  .b : { *(.text.b) }\n"
       "}\n",
       {},
       {},
       "read 1\n.a 0x1000 0x10\n.b 0x1100 0x6\n",
       ""},
      {"a section address from a section placed later",
       "SECTIONS {\n"
       "  .a 0x1000 : { *(.text.startup) }\n"
       "  .b ADDR(.c) - 0x100 : { *(.text.b) }\n"
       "  .c 0x3000 : { *(.text.a) }\n"
       "}\n",
       {},
       {},
       "read 1\n.a 0x1000 0x10\n.b 0x1010 0x6\n.c 0x3000 0xc\n",
       "bund: error: section '.c' referenced in expression before it is placed\n"},
      {"a statement without a section placed later",
       "SECTIONS {\n"
       "  . = ADDR(.plan);\n"
       "  .a 0x1000 : { *(.text.startup) }\n"
       "  .plan 0x4000 : { }\n"
       "}\n",
       {},
       {},
       "read 1\n.a 0x1000 0x10\n",
       "bund: error: section '.plan' referenced in expression before it is placed\n"},
      // Not set early (its value is not known yet), set when finalised.
      {"an absolute value of a section placed later",
       "SECTIONS {\n"
       "  .a 0x1000 : { *(.text.startup) }\n"
       "  x = ABSOLUTE(ADDR(.c)) + 0x2000;\n"
       "  .c 0x3000 : { *(.text.a) }\n"
       "}\n",
       {},
       {"x"},
       "read 1\n.a 0x1000 0x10\n.c 0x3000 0xc\nx 0x5000 -\n",
       ""},
      {"a symbol referenced before it is assigned",
       "SECTIONS {\n"
       "  .a 0x1000 : { *(.text.startup) }\n"
       "  .b x : { *(.text.b) }\n"
       "  x = 0x3000;\n"
       "}\n",
       {},
       {"x"},
       "read 1\n.a 0x1000 0x10\n.b 0x1010 0x6\nx 0x3000 -\n",
       "bund: error: symbol 'x' referenced in expression before its value is known\n"},
      {"a symbol assigned before it is referenced",
       "SECTIONS {\n"
       "  .a 0x1000 : { *(.text.startup) }\n"
       "  x = 0x3000;\n"
       "  .b x : { *(.text.b) }\n"
       "}\n",
       {},
       {"x"},
       "read 1\n.a 0x1000 0x10\n.b 0x3000 0x6\nx 0x3000 -\n",
       ""},
      // A value relative to another section is set only when finalised.
      {"a section-relative symbol used before it is finalised",
       "SECTIONS {\n"
       "  .a 0x1000 : { *(.text.startup) }\n"
       "  end_a = ADDR(.a) + SIZEOF(.a);\n"
       "  .b end_a + 0x10 : { *(.text.b) }\n"
       "}\n",
       {},
       {"end_a"},
       "read 1\n.a 0x1000 0x10\n.b 0x1010 0x6\nend_a 0x1010 .a\n",
       "bund: error: symbol 'end_a' referenced in expression before its value is known\n"},
      // The relative part of the address counts from .a's address.
      {"inside a section, values relative to it",
       "SECTIONS {\n"
       "  .a 0x1000 : { *(.text.startup) mark = .; . = mark + 4; *(.text.b) }\n"
       "}\n",
       {},
       {"mark"},
       "read 1\n.a 0x1000 0x1a\nmark 0x1010 .a\n",
       ""},
  });
}

TEST(LayoutCases, ValuesBeyondThirtyTwoBits) {
  run_cases({
      {"a symbol at 4 GiB",
       "SECTIONS {\n"
       "  x = 0x100000000;\n"
       "  y = -1;\n"
       "  z = 0xffffffff;\n"
       "}\n",
       {},
       {"x", "y", "z"},
       "read 1\nx 0x0 -\ny 0xffffffff -\nz 0xffffffff -\n",
       "bund: error: address overflow: symbol 'x' = 0x100000000 does not fit in 32 bits\n"},
      {"a section at 4 GiB",
       "SECTIONS { .big 0x100000000 : { *(.text.b) } }\n",
       {},
       {},
       "read 1\n.big 0x100000000 0x6\n",
       "bund: error: address overflow: section .big [0x100000000, 0x100000006) does not fit in "
       "32 bits\n"},
      {"a section running past 4 GiB",
       "SECTIONS { .edge 0xfffffff0 : { *(.text.startup) *(.text.b) } }\n",
       {},
       {},
       "read 1\n.edge 0xfffffff0 0x16\n",
       "bund: error: address overflow: section .edge [0xfffffff0, 0x100000006) does not fit in "
       "32 bits\n"},
      {"a section ending at 4 GiB",
       "SECTIONS { .top 0xfffffff0 : { *(.text.startup) } }\n",
       {},
       {},
       "read 1\n.top 0xfffffff0 0x10\n",
       ""},
  });
}

// A load address goes into a 32-bit program header as the address does,
// so its range [load, load + size) must end at 4 GiB at the latest.
TEST(LayoutCases, LoadAddressesBeyondThirtyTwoBits) {
  // .text in rom, .data in ram loaded in rom, and .rest without a region of
  // its own: rom, the first region its attributes match, takes both its
  // address and its load address.
  auto rom_then_ram = [](const char* rom_origin, const char* ram_origin) {
    return std::string("MEMORY {\n  rom (ra) : ORIGIN = ") + rom_origin +
           ", LENGTH = 0x1000\n  ram (w) : ORIGIN = " + ram_origin +
           ", LENGTH = 0x1000\n}\n"
           "SECTIONS {\n"
           "  .text : { *(.text) SHORT(0) } > rom\n"
           "  .data : { *(.text.b) } > ram AT> rom\n"
           "  .rest : { *(.text.a) }\n"
           "}\n";
  };
  run_cases({
      {"a load address at 4 GiB",
       "SECTIONS { .a 0x1000 : AT(0x100000000) { *(.text.b) } }\n",
       {},
       {},
       "read 1\n.a 0x1000 0x6 load 0x100000000\n",
       "bund: error: address overflow: section .a load address [0x100000000, 0x100000006) does "
       "not fit in 32 bits\n"},
      // main.o's and util.o's .text (0x35) and a gap: 0x123 bytes.
      {"a load range running past 4 GiB",
       "SECTIONS { .a 0x1000 : AT(0xfffffff0) { *(.text) . = . + 0xee; } }\n",
       {},
       {},
       "read 1\n.a 0x1000 0x123 load 0xfffffff0\n",
       "bund: error: address overflow: section .a load address [0xfffffff0, 0x100000113) does "
       "not fit in 32 bits\n"},
      {"a load region running past 4 GiB",
       "MEMORY { hi : ORIGIN = 0xffffff00, LENGTH = 0x1000 }\n"
       "SECTIONS { .a 0x1000 : { *(.text) . = . + 0xe0; } AT> hi }\n",
       {},
       {},
       "read 1\n.a 0x1000 0x115 load 0xffffff00\n",
       "bund: error: address overflow: section .a load address [0xffffff00, 0x100000015) does "
       "not fit in 32 bits\n"},
      // .data is loaded in rom at 0x1037 (after .text and its SHORT) but
      // lives in ram at 0x7e0c; .rest goes back to rom by its attributes,
      // at 0x1040, and keeps .data's distance between load address and
      // address: 0x1040 + 0x1037 - 0x7e0c wraps below 0.
      {"a load address kept at the distance of the statement before, below 0",
       rom_then_ram("0x1000", "0x7e0c").c_str(),
       {},
       {},
       "read 1\n.text 0x1000 0x37 load 0x1000\n.data 0x7e0c 0x6 load 0x1037\n"
       ".rest 0x1040 0xc load 0xffffffffffffa26b\n",
       "bund: error: address overflow: section .rest load address [0xffffffffffffa26b, "
       "0xffffffffffffa277) does not fit in 32 bits\n"},
      // The same rule with ram below rom gives a load address above the
      // address: 0x8040 + 0x8037 - 0x100.
      {"a load address kept at the distance of the statement before",
       rom_then_ram("0x8000", "0x100").c_str(),
       {},
       {},
       "read 1\n.text 0x8000 0x37 load 0x8000\n.data 0x100 0x6 load 0x8037\n"
       ".rest 0x8040 0xc load 0xff77\n",
       ""},
      // A range that ends at 4 GiB holds, as a section's does.
      {"a load range ending at 4 GiB",
       "SECTIONS { .a 0x1000 : AT(0xfffffff0) { *(.text.startup) } }\n",
       {},
       {},
       "read 1\n.a 0x1000 0x10 load 0xfffffff0\n",
       ""},
      {"a load region ending at 4 GiB",
       "MEMORY { hi : ORIGIN = 0xfffffff0, LENGTH = 0x10 }\n"
       "SECTIONS { .a 0x1000 : { *(.text.startup) } AT> hi }\n",
       {},
       {},
       "read 1\n.a 0x1000 0x10 load 0xfffffff0\n",
       ""},
  });
}

TEST(LayoutCases, ReadsThatFailFailTheRead) {
  run_cases({
      {"an invalid character after a whole clause",
       "SECTIONS { .text 0x1000 : { *(.text) } }\n@\n",
       {},
       {},
       "read 0\n",
       "bund: error: t.ld:2:1: invalid character\n"},
      {"an included file that is missing",
       "SECTIONS {\n  INCLUDE \"missing.ld\"\n  .text 0x1000 : { *(.text) }\n}\n",
       {},
       {},
       "read 0\n",
       "bund: error: cannot open missing.ld: No such file or directory\n"},
      {"an included file with an invalid character",
       "INCLUDE inner.ld\nSECTIONS { .text 0x1000 : { *(.text) } }\n",
       {{"inner.ld", "x = 1;\n`"}},
       {},
       "read 0\n",
       "bund: error: inner.ld:2:1: invalid character\n"},
      // The output section and the clause left open by the failed read are
      // closed again, so the next read into the same state starts afresh.
      {"an included file that does not parse, inside an output section",
       "SECTIONS {\n  .a : { INCLUDE body.ld }\n  .b : { *(.text.b) }\n}\n",
       {{"body.ld", "*(.text.startup"}},
       {},
       "read 0\nread 1\n.c 0x2000 0x35\n",
       "bund: error: body.ld:1:16: syntax error, unexpected end of file\n",
       "SECTIONS { .c 0x2000 : { *(.text) } }\n"},
      {"an included file that does not parse, inside SECTIONS",
       "SECTIONS {\n  INCLUDE part.ld\n  .b : { *(.text.b) }\n}\n",
       {{"part.ld", ".a : { *(.text"}},
       {},
       "read 0\nread 1\n.c 0x2000 0x35\n",
       "bund: error: part.ld:1:15: syntax error, unexpected end of file\n",
       "SECTIONS { .c 0x2000 : { *(.text) } }\n"},
      {"an included directory",
       "SECTIONS {\n  INCLUDE sub\n}\n",
       {{"sub/x.ld", ""}},
       {},
       "read 0\n",
       "bund: error: cannot read ./sub: Is a directory\n"},
      {"an included file that reads",
       "SECTIONS {\n  .text 0x1000 : { INCLUDE body.ld }\n}\n",
       {{"body.ld", "*(.text.startup)\n"}},
       {},
       "read 1\n.text 0x1000 0x10\n",
       ""},
  });
}

// After the last pass a hidden assignment's symbol is hidden wherever the
// assignment stands; any other takes the visibility of a plain reference
// and is default otherwise.  p and q are referenced by an input object, u
// is not.  .text: main.o's 0x22 bytes at 0x1000, util.o's 0x11 at 0x1024.
TEST(LayoutCases, HiddenAssignmentsStayHidden) {
  const std::vector<const char*> symbols = {"h", "p", "u", "q", "a"};
  const std::vector<const char*> referenced = {"p", "q"};
  run_cases({
      {"in SECTIONS",
       "SECTIONS {\n"
       "  .text 0x1000 : { *(.text) }\n"
       "  HIDDEN(h = .);\n"
       "  PROVIDE_HIDDEN(p = . + 4);\n"
       "  PROVIDE_HIDDEN(u = 1);\n"
       "  PROVIDE(q = .);\n"
       "  a = . + 8;\n"
       "}\n",
       {},
       symbols,
       "read 1\n.text 0x1000 0x35\n"
       "h 0x1035 - type 0 hidden\n"
       "p 0x1039 - type 0 hidden\n"
       "u none\n"
       "q 0x1035 - type 0 default\n"
       "a 0x103d - type 0 default\n",
       "",
       nullptr,
       false,
       referenced,
       true},
      {"in an output section",
       "SECTIONS {\n"
       "  .text 0x1000 : {\n"
       "    *(.text)\n"
       "    HIDDEN(h = .);\n"
       "    PROVIDE_HIDDEN(p = . + 4);\n"
       "    PROVIDE_HIDDEN(u = 1);\n"
       "    PROVIDE(q = .);\n"
       "    a = . + 8;\n"
       "  }\n"
       "}\n",
       {},
       symbols,
       "read 1\n.text 0x1000 0x35\n"
       "h 0x1035 .text type 0 hidden\n"
       "p 0x1039 .text type 0 hidden\n"
       "u none\n"
       "q 0x1035 .text type 0 default\n"
       "a 0x103d .text type 0 default\n",
       "",
       nullptr,
       false,
       referenced,
       true},
      {"outside SECTIONS",
       "HIDDEN(h = 0x40);\n"
       "PROVIDE_HIDDEN(p = ADDR(.text) + 4);\n"
       "PROVIDE_HIDDEN(u = 1);\n"
       "PROVIDE(q = ADDR(.text));\n"
       "a = 0x48;\n"
       "SECTIONS { .text 0x1000 : { *(.text) } }\n",
       {},
       symbols,
       "read 1\n.text 0x1000 0x35\n"
       "h 0x40 - type 0 hidden\n"
       "p 0x1004 .text type 0 hidden\n"
       "u none\n"
       "q 0x1000 .text type 0 default\n"
       "a 0x48 - type 0 default\n",
       "",
       nullptr,
       false,
       referenced,
       true},
      // A plain reference carries the visibility on, also from a hidden
      // symbol; a hidden assignment stays hidden whatever it refers to.
      {"plain references",
       "SECTIONS {\n"
       "  .text 0x1000 : { *(.text) HIDDEN(y = .); }\n"
       "  x = y;\n"
       "  PROVIDE(q = y);\n"
       "  s = y + 0;\n"
       "  HIDDEN(t = s);\n"
       "}\n"
       "z = x;\n",
       {},
       {"y", "x", "q", "s", "t", "z"},
       "read 1\n.text 0x1000 0x35\n"
       "y 0x1035 .text type 0 hidden\n"
       "x 0x1035 .text type 0 hidden\n"
       "q 0x1035 .text type 0 hidden\n"
       "s 0x1035 .text type 0 default\n"
       "t 0x1035 .text type 0 hidden\n"
       "z 0x1035 .text type 0 hidden\n",
       "",
       nullptr,
       false,
       {"q"},
       true},
  });
}

TEST(LayoutCases, GapsOfFourGibibytesUnderAnAddressSpaceLimit) {
  run_cases({
      {"a dot move of 4 GiB",
       "SECTIONS { .text 0x1000 : { *(.text.startup) . = . + 0x100000000; } }\n",
       {},
       {},
       "limited 1\nread 1\n.text 0x1000 0x10\n",
       "bund: error: gap of 0x100000000 bytes in section .text does not fit in 32 bits\n"
       "bund: error: address overflow: section .text [0x1000, 0x100001010) does not fit in 32 "
       "bits\n",
       nullptr,
       true},
      {"a dot move of 4 GiB with a fill",
       "SECTIONS {\n"
       "  .text 0x1000 : { FILL(0x90909090) *(.text.startup) . = . + 0x100000000; }\n"
       "}\n",
       {},
       {},
       "limited 1\nread 1\n.text 0x1000 0x10\n",
       "bund: error: gap of 0x100000000 bytes in section .text does not fit in 32 bits\n"
       "bund: error: address overflow: section .text [0x1000, 0x100001010) does not fit in 32 "
       "bits\n",
       nullptr,
       true},
      {"an alignment gap of 4 GiB with a fill",
       "SECTIONS {\n"
       "  .text 0x1000 : { FILL(0x90909090) *(.text.startup) . = ALIGN(0x200000000); }\n"
       "}\n",
       {},
       {},
       "limited 1\nread 1\n.text 0x1000 0x10\n",
       "bund: error: gap of 0x1ffffeff0 bytes in section .text does not fit in 32 bits\n"
       "bund: error: address overflow: section .text [0x1000, 0x200000000) does not fit in 32 "
       "bits\n",
       nullptr,
       true},
      // Gaps that fit take no memory until they are written.
      {"a fill gap of 3 GiB",
       "SECTIONS {\n"
       "  .text 0x1000 : { FILL(0x01020304) *(.text.startup) . = . + 0xc0000000; x = .; }\n"
       "}\n",
       {},
       {"x"},
       "limited 1\nread 1\n.text 0x1000 0xc0000010\nx 0xc0001010 .text\n",
       "",
       nullptr,
       true},
      {"a fill up to 4 GiB by alignment",
       "SECTIONS {\n"
       "  .text 0x1000 : { FILL(0x90909090) *(.text.startup) . = ALIGN(0x100000000); }\n"
       "}\n",
       {},
       {},
       "limited 1\nread 1\n.text 0x1000 0xfffff000\n",
       "",
       nullptr,
       true},
  });
}

}  // namespace
}  // namespace varn
