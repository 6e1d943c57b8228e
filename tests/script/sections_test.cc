// The SECTIONS clause as the grammar's actions build it, and the printed
// forms of its elements.
#include "script/script-sections.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/elf_constants.h"
#include "script/expression.h"
#include "script/script.h"
#include "script/sections_fixture.h"
#include "support/link_run.h"
#include "support/test_target.h"

namespace {

using namespace varn;
using varn_test::printed;

// Builds elements the way the grammar does; the state keeps the trees.
class Builder {
 public:
  // Hands out a reference into state_, so the clause and the trees registered through keep() are
  // to be used while this Builder is alive.
  Sections_clause& clause() { return state_.sections_clause(); }
  // Returns its argument, so a tree can be registered and passed on in one expression, as in
  // start(".text", {integer(0x2000)}). A composite tree goes through here once, at its root.
  Expression* keep(Expression* e) {
    state_.keep_expression(e);
    return e;
  }
  Expression* integer(uint64_t value) { return keep(new Integer_expression(value)); }
  Expression* name(const char* text) { return keep(make_name_expression(text, strlen(text))); }

  // The new statement is fetched right after it is opened because finish_output_section() resets
  // current_output_section() to null. A test that wants to look at the statement later has to hold
  // on to this pointer.
  Output_section_definition* start(const char* name, Section_header_info header = {}) {
    clause().start_output_section(name, strlen(name), header);
    return clause().current_output_section();
  }
  // Closes the statement opened by start(). A null fill or phdrs stands for a trailer without that
  // part. The vector behind phdrs need only live through the call, since the statement copies the
  // names.
  void finish(Expression* fill = nullptr, std::vector<std::string>* phdrs = nullptr) {
    clause().finish_output_section(Section_trailer_info{fill, phdrs});
  }
  // Both lists are taken by value so the description can point at them, and they are gone when
  // this returns; the clause has to copy what it needs during add_input_section(). An empty list
  // is passed as a null pointer, which is how the description says that no such list was written.
  void input(const char* file, int file_sort, std::vector<Wildcard_section> sections,
             std::vector<std::string> exclude, bool keep = false) {
    Input_section_desc desc{file, strlen(file), file_sort, sections.empty() ? nullptr : &sections,
                            exclude.empty() ? nullptr : &exclude};
    clause().add_input_section(desc, keep);
  }

 private:
  Script_state state_;
};

// The sort codes, as the printed forms below show them: 0 is unsorted, 1 by name, 2 by alignment,
// 3 by name and then alignment, 4 by alignment and then name, 5 by init priority. The name is not
// copied here, so it should be a literal or otherwise outlive the pattern.
Wildcard_section pattern(const char* name, int sort = 0) {
  return Wildcard_section{name, strlen(name), sort};
}

// Walks one clause through the order of calls the grammar makes: start_sections(), elements,
// finish_sections(). Having seen a clause is remembered after the end, while being inside one is
// not. Before the start there is no element list at all, so elements() is null and not empty.
TEST(SectionsClause, BuildersKeepScriptOrder) {
  Builder b;
  EXPECT_FALSE(b.clause().saw_sections_clause());
  EXPECT_EQ(b.clause().elements(), nullptr);
  b.clause().start_sections();
  EXPECT_TRUE(b.clause().saw_sections_clause());
  EXPECT_TRUE(b.clause().in_sections_clause());
  ASSERT_NE(b.clause().elements(), nullptr);

  // Top-level elements other than output sections are pushed straight into the list. This one
  // becomes element 0, which makes .text element 1 in the checks at the end.
  b.clause().ensure_elements()->push_back(new Sections_element_dot_assignment(b.integer(0x1000)));
  Output_section_definition* text = b.start(".text");
  b.input("*", 0, {pattern(".text"), pattern(".text.*")}, {});
  b.clause().add_fill(b.integer(0x90));
  b.clause().add_data(8, true, b.integer(1));
  std::vector<std::string> phdrs{"text", "other"};
  b.finish(b.integer(0xcc), &phdrs);
  phdrs.clear();  // the statement keeps its own copy
  EXPECT_EQ(b.clause().current_output_section(), nullptr);
  // Two elements come before the mark: the dot assignment and the finished .text statement. What
  // was added inside .text belongs to that statement and does not count.
  b.clause().data_segment_align();
  EXPECT_TRUE(b.clause().saw_data_segment_align());
  EXPECT_EQ(b.clause().data_segment_align_count(), 2u);
  b.clause().finish_sections();
  EXPECT_FALSE(b.clause().in_sections_clause());
  EXPECT_TRUE(b.clause().saw_sections_clause());

  ASSERT_EQ(b.clause().elements()->size(), 2u);
  EXPECT_EQ((*b.clause().elements())[1], text);
  EXPECT_EQ(text->elements().size(), 3u);
  ASSERT_NE(text->phdrs(), nullptr);
  EXPECT_EQ(*text->phdrs(), (std::vector<std::string>{"text", "other"}));
  // The expected text shows several rules at once: patterns of one input statement share one pair
  // of parentheses, the file pattern * is left out when section patterns follow, a signed 8-byte
  // value prints as SQUAD, and the trailer's fill and segment names follow the closing brace.
  EXPECT_EQ(printed(*text),
            "  .text : {\n"
            "    (.text .text.*)\n"
            "    FILL(0x90)\n"
            "    SQUAD(0x1)\n"
            "  } = 0xcc :text :other\n");
}

// A later mark replaces the earlier one: the count is 0 with the empty list and becomes 1 when the
// mark is repeated after .data. A count of 0 is therefore a valid mark, and
// saw_data_segment_align() is what tells it from no mark.
TEST(SectionsClause, DataSegmentAlignCountsTheElementsBeforeIt) {
  Builder b;
  b.clause().start_sections();
  b.clause().data_segment_align();  // nothing in the list yet
  EXPECT_TRUE(b.clause().saw_data_segment_align());
  EXPECT_EQ(b.clause().data_segment_align_count(), 0u);
  b.start(".data");
  b.finish();
  b.clause().data_segment_align();
  EXPECT_EQ(b.clause().data_segment_align_count(), 1u);
}

TEST(SectionsClause, DataSegmentAlignOutsideAClauseIsABrokenInvariant) {
  // The grammar reports that case itself and never marks.
  varn_test::Run_result result = varn_test::run_linked([] {
    Builder b;
    b.clause().data_segment_align();
  });
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err,
            "bund: internal error in data_segment_align, at script/script-sections.cc:3547\n");
}

// The header's fields are, in order, address, type, AT, ALIGN, SUBALIGN and constraint. Types 1
// and 3 print as NOLOAD and COPY, and 0 prints nothing. The first statement also sets constraint
// 2, which does not appear in the printed form. Null expressions leave their keyword out.
TEST(SectionsClause, StatementHeaderPrintedForms) {
  Builder b;
  b.clause().start_sections();
  b.start(".data", {b.integer(0x2000), 1, b.integer(0x800), b.integer(16), b.integer(4), 2});
  b.finish();
  b.start(".bss", {nullptr, 0, nullptr, nullptr, nullptr, 0});
  b.finish();
  b.start(".copy", {nullptr, 3, nullptr, b.name("x"), nullptr, 0});
  b.finish();
  b.clause().finish_sections();
  std::string all;
  for (Sections_element* element : *b.clause().elements()) all += printed(*element);
  EXPECT_EQ(all,
            "  .data 0x2000 (NOLOAD) : AT(0x800) ALIGN(0x10) SUBALIGN(0x4) {\n"
            "  }\n"
            "  .bss : {\n"
            "  }\n"
            "  .copy (COPY) : ALIGN(x) {\n"
            "  }\n");
}

// The last two arguments of an assignment are the provide and hidden flags, and the first four
// elements go through their four combinations. Elements inside a statement are indented by four
// spaces, the top-level ones further down by two.
TEST(SectionsClause, ElementPrintedForms) {
  Builder b;
  Output_section_definition* os = b.start(".x");
  os->add_element(new Output_section_element_assignment("a", 1, b.integer(1), false, false));
  os->add_element(new Output_section_element_assignment("p", 1, b.integer(2), true, false));
  os->add_element(new Output_section_element_assignment("h", 1, b.integer(3), true, true));
  os->add_element(new Output_section_element_assignment("g", 1, b.integer(4), false, true));
  // The operands here are already kept by the state, so they are handed to the new node through
  // share(). Freshly made operands, as in the dot tests below, go into a node directly, and only
  // the root is kept.
  os->add_element(new Output_section_element_dot_assignment(
      b.keep(new Binary_add(b.name(".")->share(), b.integer(4)->share()))));
  os->add_element(new Output_section_element_assertion(
      b.keep(new Binary_eq(b.name("a")->share(), b.integer(0)->share())), "text", 4));
  // Each value equals its size, so a mix-up of keyword and size would show in the output. The
  // signed flag makes no difference to the keyword for 1, 2 and 4 bytes; for 8 bytes it chooses
  // between SQUAD, seen in the first test, and QUAD.
  for (int size : {1, 2, 4}) b.clause().add_data(size, true, b.integer(size));
  b.clause().add_data(8, false, b.integer(8));
  b.finish();
  EXPECT_EQ(printed(*os),
            "  .x : {\n"
            "    a = 0x1\n"
            "    PROVIDE(p = 0x2)\n"
            "    PROVIDE_HIDDEN(h = 0x3)\n"
            "    HIDDEN(g = 0x4)\n"
            "    . = (. + 0x4)\n"
            "    ASSERT((a == 0x0), \"text\")\n"
            "    BYTE(0x1)\n"
            "    SHORT(0x2)\n"
            "    LONG(0x4)\n"
            "    QUAD(0x8)\n"
            "  }\n");

  Sections_element_assignment assignment("x", 1, b.integer(1), true, true);
  EXPECT_EQ(printed(assignment), "  PROVIDE_HIDDEN(x = 0x1)\n");
  Sections_element_dot_assignment dot(b.integer(0x1000));
  EXPECT_EQ(printed(dot), "  . = 0x1000\n");
  Sections_element_assertion assertion(b.name("ok"), "must hold", 9);
  EXPECT_EQ(printed(assertion), "  ASSERT(ok, \"must hold\")\n");
}

// Covers how the parts of an input statement combine. The file pattern * is omitted when a
// parenthesised part follows, but any other file pattern is printed. Exclusions come first inside
// the parentheses, even with no section pattern behind them, and a statement with neither list
// prints just its file pattern.
TEST(InputSectionStatement, PatternsAsWrittenAndPrinted) {
  struct Case {
    const char* file;
    int file_sort;
    std::vector<Wildcard_section> sections;
    std::vector<std::string> exclude;
    bool keep;
    const char* text;
  } cases[] = {
      {"*", 0, {pattern(".text"), pattern(".text.*")}, {}, false, "    (.text .text.*)\n"},
      {"*",
       0,
       {pattern(".data.*", 3)},
       {},
       false,
       "    (SORT_BY_NAME(SORT_BY_ALIGNMENT(.data.*)))\n"},
      {"*",
       0,
       {pattern(".init_array.*", 5), pattern(".init_array")},
       {},
       true,
       "    KEEP((SORT_BY_INIT_PRIORITY(.init_array.*) .init_array))\n"},
      {"*", 0, {pattern(".text")}, {"a.o", "b*.o"}, false, "    (EXCLUDE_FILE(a.o, b*.o) .text)\n"},
      {"*", 0, {}, {"crtend.o"}, false, "    (EXCLUDE_FILE(crtend.o))\n"},
      {"*.o", 1, {}, {}, false, "    SORT_BY_NAME(*.o)\n"},
      {"crt1.o",
       0,
       {pattern(".a", 1), pattern(".b", 2), pattern(".c", 4)},
       {},
       false,
       "    crt1.o(SORT_BY_NAME(.a) SORT_BY_ALIGNMENT(.b) SORT_BY_ALIGNMENT(SORT_BY_NAME(.c)))\n"},
  };
  for (const Case& c : cases) {
    // The loop variable is const, so these copies give the description vectors of its own to point
    // at. They have to exist until the element has been built from it, and empty ones are again
    // passed as null.
    std::vector<Wildcard_section> sections = c.sections;
    std::vector<std::string> exclude = c.exclude;
    Input_section_desc desc{c.file, strlen(c.file), c.file_sort,
                            sections.empty() ? nullptr : &sections,
                            exclude.empty() ? nullptr : &exclude};
    Output_section_element_input input(desc, c.keep);
    EXPECT_EQ(printed(input), c.text);
  }
}

// A section has to pass three tests: the file pattern, the exclusions and one of the section
// patterns. ".text.[ab]*" takes .text.apple but not .text.cherry, and not ".text." either, because
// the bracket must match one character. "crtend.o" and "lib/skip.o" pass the file pattern * and
// are then refused by the exclusions.
TEST(InputSectionStatement, MatchesFilesAndSections) {
  std::vector<Wildcard_section> sections{pattern(".text"), pattern(".text.[ab]*")};
  std::vector<std::string> exclude{"crtend.o", "*/skip.o"};
  Input_section_desc any{"*", 1, 0, &sections, &exclude};
  Output_section_element_input element(any, true);
  bool keep = false;
  EXPECT_TRUE(element.match_name("main.o", ".text", &keep));
  EXPECT_TRUE(keep);
  EXPECT_TRUE(element.match_name("main.o", ".text.apple", &keep));
  EXPECT_FALSE(element.match_name("main.o", ".text.cherry", &keep));
  EXPECT_FALSE(element.match_name("main.o", ".text.", &keep));
  EXPECT_FALSE(element.match_name("crtend.o", ".text", &keep));
  EXPECT_FALSE(element.match_name("lib/skip.o", ".text", &keep));
  // An input without a file name passes "*" and skips the exclusions.
  EXPECT_TRUE(element.match_file_name(nullptr));

  // With null for both lists, the file name alone decides and every section of main.o is taken. A
  // missing file name does not match here, in contrast to the * pattern above.
  Input_section_desc exact{"main.o", 6, 0, nullptr, nullptr};
  Output_section_element_input file_only(exact, false);
  // Set to true beforehand so the check proves that a match overwrites the flag with the
  // statement's own KEEP setting and does not merely leave it alone.
  keep = true;
  EXPECT_TRUE(file_only.match_name("main.o", ".anything", &keep));
  EXPECT_FALSE(keep);
  EXPECT_FALSE(file_only.match_name("main.oo", ".anything", &keep));
  EXPECT_FALSE(file_only.match_file_name(nullptr));
  // An exact pattern is compared byte for byte, not as a wildcard.
  Input_section_desc brackets{"lib.a", 5, 0, nullptr, nullptr};
  EXPECT_TRUE(Output_section_element_input(brackets, false).match_file_name("lib.a"));
}

// .init_array and .fini_array use the number as it stands. .ctors and .dtors count the other way,
// so .ctors.00100 gives 65535 - 100 = 65435 and .dtors.65535 gives 0. A missing suffix, one with a
// non-digit in it or another section name also gives 0, so 0 does not prove that a suffix was
// absent.
TEST(InputSectionStatement, InitPriorities) {
  struct Case {
    const char* name;
    unsigned int priority;
  } cases[] = {
      {".init_array.00100", 100},
      {".fini_array.7", 7},
      {".ctors.00100", 65435},
      {".dtors.65535", 0},
      {".init_array", 0},
      {".init_array.12x", 0},
      {".ctors", 0},
      {".text.00100", 0},
      {".init_array.", 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Output_section_element_input::init_priority_of(c.name), c.priority) << c.name;
}

// The last copy of the pattern is cut off: 6 bytes from a 4-byte pattern are one whole copy and
// its first 2 bytes. Length 0 gives an empty string.
TEST(FillString, RepeatsThePatternToTheLength) {
  // The explicit length is needed because the pattern begins with zero bytes, and a constructor
  // that looks for the terminator would produce an empty string.
  std::string pattern("\x00\x00\x00\x90", 4);
  EXPECT_EQ(make_fill_string(pattern, 6), std::string("\x00\x00\x00\x90\x00\x00", 6));
  EXPECT_EQ(make_fill_string(pattern, 8), pattern + pattern);
  EXPECT_EQ(make_fill_string(pattern, 0), "");
  EXPECT_EQ(make_fill_string("ab", 5), "ababa");
  // A fill value becomes its low four bytes, most significant first. Of 0x1234567890 the 0x12 is
  // dropped and 34 56 78 90 remain, which is what substr(1) leaves of the five bytes.
  EXPECT_EQ(fill_string_of(0x1234567890ull), std::string("\x12\x34\x56\x78\x90", 5).substr(1));
}

}  // namespace

// Address assignment, run in a child with the test target published.
namespace {
namespace placement {

using varn_test::header_at;
using varn_test::input_section;
using varn_test::Sections_fixture;
using varn_test::Test_section;

// At namespace scope, so that it outlives each run that publishes its address.
varn_test::Test_target target;

// Puts the body first and makes the option setup optional, where run_linked() takes the setup
// first. Tests that need command-line options pass the second argument; the others get an empty
// setup.
varn_test::Run_result run(const std::function<void()>& body,
                          const varn_test::Option_setup& setup = {}) {
  return varn_test::run_linked(setup, body, &target);
}

// The buffer holds exactly the longest piece: a space, two digits and the terminator. Iterating as
// unsigned char matters, since a signed 0xee would be widened to a negative int and print as
// ffffffee.
std::string hex(const std::string& bytes) {
  std::string text;
  char buffer[4];
  for (unsigned char c : bytes) {
    snprintf(buffer, sizeof buffer, "%s%02x", text.empty() ? "" : " ", c);
    text += buffer;
  }
  return text;
}

Output_section_element_dot_assignment* dot_move(Sections_fixture&, Expression* value) {
  return new Output_section_element_dot_assignment(value);
}

constexpr uint64_t alloc = elf::SHF_ALLOC;
constexpr uint64_t alloc_write = elf::SHF_ALLOC | elf::SHF_WRITE;
constexpr uint64_t alloc_exec = elf::SHF_ALLOC | elf::SHF_EXECINSTR;

// With the section at 0x1000 the moves end at 0x1010, 0x1020, 0x1026 and 0x1030; the plain 0x30
// counts from the section's start, 0x1000 + 0x30. That leaves gaps of 16, 16, 6 and 10 bytes. FILL
// affects the gaps after it, so the first keeps the zero fill, and the pattern starts afresh in
// each gap, as the break after the 6-byte one shows.
TEST(SectionElements, DotMovesLeaveFilledGaps) {
  varn_test::Run_result result = run([] {
    Sections_fixture f;
    // Switched on before the addresses are set, so that the pieces made by that pass can be
    // counted through script_data().
    f.layout.set_record_script_data(true);
    Output_section_definition* data =
        f.statement(".data", header_at(f.integer(0x1000)), [&](Output_section_definition* d) {
          d->add_element(dot_move(f, f.dot_plus(0x10)));
          f.clause().add_fill(f.integer(0x90));
          d->add_element(dot_move(f, f.dot_plus(0x10)));
          d->add_element(dot_move(f, f.dot_plus(6)));
          // An absolute value inside a section is an address.
          d->add_element(dot_move(f, f.integer(0x30)));
        });
    // Creates the section and ties it to its statement. This has to come before
    // set_section_addresses(), because a statement without a section only records its evaluated
    // addresses.
    Output_section* section = f.section(".data", alloc_write, elf::SHT_PROGBITS, data);
    f.set_section_addresses();
    printf("dot 0x%llx pieces %zu recorded %zu\n", (unsigned long long)f.final_dot,
           section->input_sections().size(), f.layout.script_data().size());
    // The image starts out filled with 0xee, so an ee in the expected bytes means that the
    // section's own writer left that byte untouched.
    printf("%s\n", hex(Sections_fixture::image_of(section)).c_str());
  });
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out,
            "dot 0x1030 pieces 4 recorded 4\n"
            // The zero fill writes nothing; the image keeps its bytes.
            "ee ee ee ee ee ee ee ee ee ee ee ee ee ee ee ee "
            "00 00 00 90 00 00 00 90 00 00 00 90 00 00 00 90 "
            "00 00 00 90 00 00 "
            "00 00 00 90 00 00 00 90 00 00\n");
}

// The first move takes dot to 0x1008 and the second asks for 0x1004. The error is reported but the
// run goes on: dot takes the lower value, no piece is added for the second move, and the section
// keeps the 8 bytes it had reached.
TEST(SectionElements, DotMayNotMoveBackward) {
  varn_test::Run_result result = run([] {
    Sections_fixture f;
    Output_section_definition* data =
        f.statement(".data", header_at(f.integer(0x1000)), [&](Output_section_definition* d) {
          d->add_element(dot_move(f, f.dot_plus(8)));
          d->add_element(dot_move(
              f, f.keep(new Binary_sub(make_name_expression(".", 1), new Integer_expression(4)))));
        });
    Output_section* section = f.section(".data", alloc_write, elf::SHT_PROGBITS, data);
    f.set_section_addresses();
    printf("dot 0x%llx pieces %zu size 0x%llx\n", (unsigned long long)f.final_dot,
           section->input_sections().size(),
           (unsigned long long)section->current_data_size_for_child());
  });
  EXPECT_EQ(result.err, "bund: error: dot may not move backward\n");
  EXPECT_EQ(result.out, "dot 0x1004 pieces 1 size 0x8\n");
}

// Seven statements add 1 + 2 + 4 + 4 * 8 = 39 bytes, so dot ends at 0x2027. Short forms keep the
// low bytes: 0x1ff becomes ff and 0x12345 becomes 45 23. In the LONG, dot is the address of the
// statement itself, 0x2003. An 8-byte value is first cut to 32 bits for this target, then
// sign-extended for SQUAD or zero-extended for QUAD, so -1 differs between the two.
TEST(SectionElements, DataStatementsWriteInTargetOrder) {
  varn_test::Run_result result = run([] {
    Sections_fixture f;
    f.layout.set_record_script_data(true);
    auto minus_one = [&] { return f.keep(new Unary_minus(new Integer_expression(1))); };
    Output_section_definition* rodata =
        f.statement(".rodata", header_at(f.integer(0x2000)), [&](Output_section_definition*) {
          f.clause().add_data(1, true, f.integer(0x1ff));
          f.clause().add_data(2, true, f.integer(0x12345));
          f.clause().add_data(4, true, f.name("."));
          f.clause().add_data(8, false, minus_one());
          f.clause().add_data(8, true, minus_one());
          f.clause().add_data(8, true, f.integer(0x80000000));
          // Shows the cut to 32 bits on a positive value: the upper 1 of 0x100000002 is lost and
          // only 2 is written.
          f.clause().add_data(8, false, f.integer(0x100000002));
        });
    Output_section* section = f.section(".rodata", alloc, elf::SHT_PROGBITS, rodata);
    f.set_section_addresses();
    printf("dot 0x%llx recorded %zu\n", (unsigned long long)f.final_dot,
           f.layout.script_data().size());
    printf("%s\n", hex(Sections_fixture::image_of(section)).c_str());
  });
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out,
            "dot 0x2027 recorded 7\n"
            "ff 45 23 03 20 00 00 "
            "ff ff ff ff 00 00 00 00 "
            "ff ff ff ff ff ff ff ff "
            "00 00 00 80 ff ff ff ff "
            "02 00 00 00 00 00 00 00\n");
}

// The fill is dot itself, which belongs to the section and so is not absolute. It draws a warning
// but is still used: dot is 0x1000 at that point, giving the bytes 00 00 10 00.
TEST(SectionElements, FillValueNotAbsolute) {
  varn_test::Run_result result = run([] {
    Sections_fixture f;
    Output_section_definition* data =
        f.statement(".data", header_at(f.integer(0x1000)), [&](Output_section_definition* d) {
          f.clause().add_fill(f.dot_plus(0));
          d->add_element(dot_move(f, f.dot_plus(4)));
        });
    Output_section* section = f.section(".data", alloc_write, elf::SHT_PROGBITS, data);
    f.set_section_addresses();
    printf("%s\n", hex(Sections_fixture::image_of(section)).c_str());
  });
  EXPECT_EQ(result.err, "bund: warning: fill value is not absolute\n");
  EXPECT_EQ(result.out, "00 00 10 00\n");
}

// Dot goes to 0x1234 and is then rounded up to 0x2000; outside a statement the load address
// follows it. The ALIGN is also reported separately through dot_alignment.
TEST(SectionElements, TopLevelDotAndAssertions) {
  varn_test::Run_result result = run([] {
    Sections_fixture f;
    f.add_element(new Sections_element_dot_assignment(f.integer(0x1234)));
    f.add_element(new Sections_element_dot_assignment(f.keep(
        new Align_expression(make_name_expression(".", 1), new Integer_expression(0x1000)))));
    // Assertions take part in both passes, but the failing one is reported once. Its %d comes out
    // unchanged, so the message must be passed on as text and not as a format string.
    f.add_element(new Sections_element_assertion(f.integer(1), "holds", 5));
    f.add_element(new Sections_element_assertion(f.integer(0), "fails: %d", 9));
    // The three values are threaded through the elements in script order, each element starting
    // from what the one before left. The loop is written out here because the test also wants to
    // see dot_alignment.
    uint64_t dot = 0;
    uint64_t dot_alignment = 0;
    uint64_t load_address = 0;
    for (Sections_element* element : *f.clause().elements())
      element->set_section_addresses(&f.symtab, &f.layout, &dot, &dot_alignment, &load_address);
    printf("dot 0x%llx alignment 0x%llx load 0x%llx\n", (unsigned long long)dot,
           (unsigned long long)dot_alignment, (unsigned long long)load_address);
    f.finalize_symbols();
  });
  EXPECT_EQ(result.out, "dot 0x2000 alignment 0x1000 load 0x2000\n");
  EXPECT_EQ(result.err, "bund: error: fails: %d\n");
}

// Statements of several kinds in one clause, each with a section unless
// said otherwise.
TEST(OutputSectionStatement, AddressesAlignmentsAndLoadAddresses) {
  varn_test::Run_result result = run([] {
    Sections_fixture f;
    f.add_element(new Sections_element_dot_assignment(f.integer(0x104)));
    // The size has to be captured by value, because it is a parameter of the outer lambda and is
    // gone when the returned one is called. The fixture outlives both and is captured by
    // reference.
    auto body = [&](uint64_t size) {
      return [&f, size](Output_section_definition* d) {
        d->add_element(dot_move(f, f.dot_plus(size)));
      };
    };
    Output_section_definition* a =
        f.statement(".a", {nullptr, 0, nullptr, f.integer(0x100), nullptr, 0}, body(0x20));
    Output_section_definition* b =
        f.statement(".b", {nullptr, 1, nullptr, nullptr, nullptr, 0}, body(0x40));
    // AT(0x800) gives .c a load address of its own, printed in decimal as 2048. The statements
    // behind it have no AT and do not carry on from there: .d has no separate load address, and
    // .note records 0x250 for both.
    Output_section_definition* c =
        f.statement(".c", {nullptr, 0, f.integer(0x800), nullptr, nullptr, 0}, body(0x20));
    Output_section_definition* d = f.statement(".d", {}, body(0x10));
    Output_section_definition* note = f.statement(".note", {}, body(8));
    Output_section_definition* e =
        f.statement(".e", {f.integer(0x104), 0, nullptr, f.integer(0), nullptr, 0});
    Output_section_definition* g =
        f.statement(".g", {nullptr, 0, nullptr, nullptr, f.integer(8), 0});
    Output_section* sa = f.section(".a", alloc, elf::SHT_PROGBITS, a);
    Output_section* sb = f.section(".b", 0, elf::SHT_NOBITS, b);
    // The fixture's section() does not look at the statement's type, so the flag is set by hand.
    // When the sections come from create_output_sections(), as in CreatingSections below, NOLOAD
    // sets it.
    sb->set_is_noload();
    Output_section* sc = f.section(".c", alloc, elf::SHT_PROGBITS, c);
    Output_section* sd = f.section(".d", alloc, elf::SHT_PROGBITS, d);
    Output_section* snote = f.section(".note", 0, elf::SHT_NOTE, note);
    // The mark is put on the statement, and address assignment passes it on to the section, which
    // is why is_relro() is read from the section afterwards.
    c->set_in_relro();
    f.set_section_addresses();
    for (Output_section* s : {sa, sb, sc, sd, snote})
      printf("%s 0x%llx align 0x%llx size 0x%llx load %s relro %d\n", s->name(),
             (unsigned long long)s->address(), (unsigned long long)s->addralign(),
             (unsigned long long)s->current_data_size_for_child(),
             s->has_load_address() ? std::to_string(s->load_address()).c_str() : "-",
             s->is_relro() ? 1 : 0);
    for (Output_section_definition* s : {note, e, g})
      printf("%s evaluated 0x%llx load 0x%llx align 0x%llx\n", s->name().c_str(),
             (unsigned long long)s->evaluated_address(),
             (unsigned long long)s->evaluated_load_address(),
             (unsigned long long)s->evaluated_addralign());
    printf("dot 0x%llx load 0x%llx\n", (unsigned long long)f.final_dot,
           (unsigned long long)f.final_load_address);
  });
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out,
            ".a 0x200 align 0x100 size 0x20 load - relro 0\n"
            // NOLOAD: an address, but dot and load address stay.
            ".b 0x220 align 0x0 size 0x40 load - relro 0\n"
            ".c 0x220 align 0x0 size 0x20 load 2048 relro 1\n"
            ".d 0x240 align 0x0 size 0x10 load - relro 0\n"
            // Unallocated: no address, but the statement records one.
            ".note 0x0 align 0x0 size 0x8 load - relro 0\n"
            ".note evaluated 0x250 load 0x250 align 0x0\n"
            ".e evaluated 0x104 load 0x104 align 0x0\n"
            // Without a section SUBALIGN changes no section.
            // Dot may move back between statements.
            ".g evaluated 0x108 load 0x108 align 0x8\n"
            "dot 0x108 load 0x108\n");
}

// Dot and load address advance by the same size from different starts: 0x100 + 0x20 and 0x800 +
// 0x20.
TEST(OutputSectionStatement, NextLoadAddressFollowsAt) {
  varn_test::Run_result result = run([] {
    Sections_fixture f;
    Output_section_definition* c = f.statement(
        ".c", {f.integer(0x100), 0, f.integer(0x800), nullptr, nullptr, 0},
        [&](Output_section_definition* d) { d->add_element(dot_move(f, f.dot_plus(0x20))); });
    f.section(".c", alloc, elf::SHT_PROGBITS, c);
    f.set_section_addresses();
    printf("dot 0x%llx load 0x%llx\n", (unsigned long long)f.final_dot,
           (unsigned long long)f.final_load_address);
  });
  EXPECT_EQ(result.out, "dot 0x120 load 0x820\n");
}

// The names of SECTION's entries, with their output offsets for input
// sections.
std::string entries_of(Output_section* section) {
  std::string text;
  for (const Output_section::Input_section& entry : section->input_sections()) {
    if (!text.empty()) text += " ";
    // Entries that are not input sections, such as the filled gaps between them, have no object to
    // name and show up as "data". The result follows the list order, which is what the sorting
    // tests compare.
    if (entry.is_input_section()) {
      Relobj* object = entry.relobj();
      text += object->name() + ":" + object->get_section_name(entry.shndx());
    } else {
      text += "data";
    }
  }
  return text;
}

Wildcard_section sorted(const char* name, int sort) { return pattern(name, sort); }

// SUBALIGN(16) replaces each input section's own alignment. The first section ends at 0x13, so the
// next goes to 0x20 behind a gap of 13 bytes; that one ends at 0x25, and b.o's goes to 0x30 behind
// 11 bytes. The total is 0x38. The two gaps are the two recorded pieces.
TEST(InputSectionStatement, SubalignAndFillInGaps) {
  varn_test::Run_result result = run([] {
    Sections_fixture f;
    f.layout.set_record_script_data(true);
    // Names, sizes and alignments as g++ -m32 -O2 -ffunction-sections gives.
    varn_test::Test_relobj* a =
        f.object("a.o", {input_section(".text", elf::SHT_PROGBITS, alloc_exec, 0x13, 32),
                         input_section(".text._Z1fv", elf::SHT_PROGBITS, alloc_exec, 5, 4)});
    varn_test::Test_relobj* b =
        f.object("b.o", {input_section(".text", elf::SHT_PROGBITS, alloc_exec, 8, 16)});
    Output_section_definition* text = f.statement(
        ".text", {f.integer(0x1000), 0, nullptr, nullptr, f.integer(16), 0},
        [&](Output_section_definition*) {
          f.input("*", {pattern(".text"), pattern(".text.*")});
        },
        f.integer(0x90909090));
    Output_section* section = f.section(".text", alloc_exec, elf::SHT_PROGBITS, text);
    // Attaching stands for the layout having mapped the input sections here. The indexes start at
    // 1 for the first section given to object(), and the order of the calls is the input order
    // that placement starts from.
    Sections_fixture::attach(section, a, 1);
    Sections_fixture::attach(section, a, 2);
    Sections_fixture::attach(section, b, 1);
    f.set_section_addresses();
    std::string image = Sections_fixture::image_of(section);
    printf("align 0x%llx size 0x%llx dot 0x%llx recorded %zu\n",
           (unsigned long long)section->addralign(), (unsigned long long)section->data_size(),
           (unsigned long long)f.final_dot, f.layout.script_data().size());
    printf("offsets 0x%llx 0x%llx 0x%llx\n", (unsigned long long)a->output_section_offset(1),
           (unsigned long long)a->output_section_offset(2),
           (unsigned long long)b->output_section_offset(1));
    printf("%s\n", entries_of(section).c_str());
    printf("%s\n", hex(image).c_str());
  });
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out,
            // SUBALIGN wins over the 32 that a.o's .text asks for.
            "align 0x10 size 0x38 dot 0x1038 recorded 2\n"
            "offsets 0x0 0x20 0x30\n"
            "a.o:.text data a.o:.text._Z1fv data b.o:.text\n"
            // Input sections are written by their objects, the gaps here.
            "ee ee ee ee ee ee ee ee ee ee ee ee ee ee ee ee ee ee ee "
            "90 90 90 90 90 90 90 90 90 90 90 90 90 "
            "ee ee ee ee ee 90 90 90 90 90 90 90 90 90 90 90 "
            "ee ee ee ee ee ee ee ee\n");
}

// Checks which sections an input statement takes and in what order. In .one both patterns are
// unsorted and share a bin, so the sections stay in input order although .text is named first. In
// .two the sorted pattern gets its own bin, giving .text.a and .text.b before the .text of both
// objects.
TEST(InputSectionStatement, BinsSortingAndExclusions) {
  varn_test::Run_result result = run([] {
    Sections_fixture f;
    auto code = [](const char* name) {
      return input_section(name, elf::SHT_PROGBITS, alloc_exec, 4, 4);
    };
    varn_test::Test_relobj* a =
        f.object("a.o", {code(".text.b"), code(".text"), code(".text.a"), code(".ctors")});
    varn_test::Test_relobj* crtend = f.object("crtend.o", {code(".ctors"), code(".text")});
    varn_test::Test_relobj* b = f.object("b.o", {code(".ctors")});

    // One bin: input order.  Two bins: the sorted one first.
    Output_section_definition* one = f.statement(".one", header_at(f.integer(0x1000)), [&](auto*) {
      f.input("*", {pattern(".text"), pattern(".text.*")});
    });
    Output_section_definition* two = f.statement(".two", header_at(f.integer(0x2000)), [&](auto*) {
      f.input("*", {sorted(".text.*", 1), pattern(".text")});
    });
    // crtend.o's .ctors waits for the statement after the exclusion.
    Output_section_definition* ctors =
        f.statement(".ctors", header_at(f.integer(0x3000)), [&](auto*) {
          f.input("*", {pattern(".ctors")}, {"crtend.o"});
          f.input("crtend.o", {pattern(".ctors")});
        });
    Output_section* s1 = f.section(".one", alloc_exec, elf::SHT_PROGBITS, one);
    Output_section* s2 = f.section(".two", alloc_exec, elf::SHT_PROGBITS, two);
    Output_section* s3 = f.section(".ctors", alloc_write, elf::SHT_PROGBITS, ctors);
    // The same input sections are attached to .one and .two, so the two results differ only
    // through the patterns of the statements.
    for (unsigned int i : {1u, 2u, 3u}) Sections_fixture::attach(s1, a, i);
    for (unsigned int i : {1u, 2u, 3u}) Sections_fixture::attach(s2, a, i);
    Sections_fixture::attach(s2, crtend, 2);
    Sections_fixture::attach(s3, a, 4);
    Sections_fixture::attach(s3, crtend, 1);
    Sections_fixture::attach(s3, b, 1);
    f.set_section_addresses();
    for (Output_section* s : {s1, s2, s3}) printf("%s\n", entries_of(s).c_str());
  });
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out,
            "a.o:.text.b a.o:.text a.o:.text.a\n"
            "a.o:.text.a a.o:.text.b a.o:.text crtend.o:.text\n"
            "a.o:.ctors b.o:.ctors crtend.o:.ctors\n");
}

// The objects are attached in the order z, a, m, which matches neither expected result, so a
// statement that failed to sort would be noticed.
TEST(InputSectionStatement, FileSortAndInitPriority) {
  varn_test::Run_result result = run([] {
    Sections_fixture f;
    auto data = [](const char* name) {
      return input_section(name, elf::SHT_PROGBITS, alloc_write, 4, 4);
    };
    varn_test::Test_relobj* z = f.object("z.o", {data(".data"), data(".init_array.00200")});
    varn_test::Test_relobj* a = f.object("a.o", {data(".data"), data(".init_array")});
    varn_test::Test_relobj* m = f.object("m.o", {data(".data"), data(".init_array.00100")});
    // A file-only statement takes every section of its files.
    Output_section_definition* d = f.statement(".data", header_at(f.integer(0x1000)),
                                               [&](auto*) { f.input("*.o", {}, {}, 1); });
    Output_section_definition* init =
        f.statement(".init_array", header_at(f.integer(0x2000)), [&](auto*) {
          // Priorities order the first bin, 100 before 200. The plain .init_array does not match
          // ".init_array.*", which requires the second dot, so it falls to the other pattern and
          // comes last.
          f.input("*", {sorted(".init_array.*", 5), pattern(".init_array")});
        });
    Output_section* sd = f.section(".data", alloc_write, elf::SHT_PROGBITS, d);
    Output_section* si = f.section(".init_array", alloc_write, elf::SHT_INIT_ARRAY, init);
    for (varn_test::Test_relobj* o : {z, a, m}) Sections_fixture::attach(sd, o, 1);
    for (varn_test::Test_relobj* o : {z, a, m}) Sections_fixture::attach(si, o, 2);
    f.set_section_addresses();
    printf("%s\n%s\n", entries_of(sd).c_str(), entries_of(si).c_str());
  });
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out,
            "a.o:.data m.o:.data z.o:.data\n"
            "m.o:.init_array.00100 z.o:.init_array.00200 a.o:.init_array\n");
}

TEST(InputSectionStatement, OrderOfCandidates) {
  // The comparison alone, over the sort kinds.
  varn_test::Run_result result = run([] {
    Sections_fixture f;
    varn_test::Test_relobj* x = f.object("x.o", {input_section(".a", 1, 0, 4, 8)});
    varn_test::Test_relobj* y = f.object("y.o", {input_section(".b", 1, 0, 4, 4)});
    // Name and alignment are given here and override nothing in the objects: the comparison reads
    // them from this record. The object matters only where files are sorted by name.
    auto info = [](varn_test::Test_relobj* o, const char* name, uint64_t align) {
      return Output_section_element_input::Input_section_info{
          Output_section::Input_section(o, 1, 4, align), name, 4, align};
    };
    // Each case prints two digits, less(a, b) and less(b, a), so equal entries give 00 and 11
    // would mean a broken ordering. By alignment, 4 comes before 8. By init priority, .ctors.00200
    // comes before .ctors.00100 because those numbers count backwards, and .init_array without a
    // suffix has priority 0 and precedes .init_array.5.
    struct Case {
      int file_sort;
      int sort;
      Output_section_element_input::Input_section_info a, b;
    } cases[] = {
        {0, 0, info(x, ".b", 4), info(y, ".a", 8)},  // no sorting
        {0, 1, info(x, ".b", 4), info(y, ".a", 8)},  // by name
        {0, 2, info(x, ".b", 4), info(y, ".a", 8)},  // by alignment
        {0, 3, info(x, ".a", 8), info(y, ".a", 4)},  // name, then alignment
        {0, 4, info(x, ".b", 4), info(y, ".a", 4)},  // alignment, then name
        {0, 4, info(x, ".b", 4), info(y, ".a", 8)},  // alignment decides
        {0, 5, info(x, ".ctors.00100", 4), info(y, ".ctors.00200", 4)},
        {0, 5, info(x, ".init_array", 4), info(y, ".init_array.5", 4)},
        {1, 0, info(y, ".a", 4), info(x, ".a", 4)},  // object names
        {1, 1, info(y, ".a", 4), info(x, ".b", 4)},  // names first
    };
    for (const Case& c : cases)
      printf("%d%d",
             Output_section_element_input::input_section_order_less(c.file_sort, c.sort, c.a, c.b)
                 ? 1
                 : 0,
             Output_section_element_input::input_section_order_less(c.file_sort, c.sort, c.b, c.a)
                 ? 1
                 : 0);
  });
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out,
            "00"
            "01"
            "10"
            "01"
            "01"
            "10"
            "01"
            "10"
            "01"
            "10");
}

// The section keeps its size of 0x40, but dot stays at 0x3000, so whatever follows starts at the
// same address.
TEST(InputSectionStatement, TlsBssTakesNoAddressSpace) {
  varn_test::Run_result result = run([] {
    Sections_fixture f;
    varn_test::Test_relobj* a = f.object(
        "a.o", {input_section(".tbss", elf::SHT_NOBITS, alloc_write | elf::SHF_TLS, 0x40, 4)});
    Output_section_definition* tbss = f.statement(".tbss", header_at(f.integer(0x3000)),
                                                  [&](auto*) { f.input("*", {pattern(".tbss")}); });
    Output_section* section = f.section(".tbss", alloc_write | elf::SHF_TLS, elf::SHT_NOBITS, tbss);
    Sections_fixture::attach(section, a, 1);
    f.set_section_addresses();
    printf("dot 0x%llx size 0x%llx\n", (unsigned long long)f.final_dot,
           (unsigned long long)section->current_data_size_for_child());
  });
  EXPECT_EQ(result.out, "dot 0x3000 size 0x40\n");
}

TEST(InputSectionStatement, CompressedDebugNames) {
  varn_test::Run_result result = run([] {
    Sections_fixture f;
    varn_test::Test_relobj* a = f.object("a.o", {input_section(".zdebug_info", 1, 0, 0x20, 1)});
    Output_section_definition* plain =
        f.statement(".debug_info", {}, [&](auto*) { f.input("*", {pattern(".debug_info")}); });
    // The compressed name maps the section here, but placement compares
    // the plain name.
    Output_section_definition* compressed =
        f.statement(".zdebug_info", {}, [&](auto*) { f.input("*", {pattern(".zdebug_info")}); });
    Output_section* s1 = f.section(".debug_info", 0, elf::SHT_PROGBITS, plain);
    Output_section* s2 = f.section(".zdebug_info", 0, elf::SHT_PROGBITS, compressed);
    // The one input section is attached to both output sections to compare them. Its name is
    // matched as .debug_info, so the first statement takes it. The second matches nothing, leaves
    // its section empty and reports the input it could not place.
    Sections_fixture::attach(s1, a, 1);
    Sections_fixture::attach(s2, a, 1);
    f.set_section_addresses();
    printf("%s|%s\n", entries_of(s1).c_str(), entries_of(s2).c_str());
  });
  EXPECT_EQ(result.out, "a.o:.zdebug_info|\n");
  EXPECT_EQ(result.err,
            "bund: error: a.o: section .zdebug_info was mapped to .zdebug_info but no statement "
            "there takes it\n");
}

// Constraint 1 asks for a read-only section, 2 for a writable one, and 3 is SPECIAL.
// check_constraint() returns the constraint that the statement's section breaks and hands back the
// statement, or returns 0 when there is nothing to move. alternate_constraint() then asks another
// statement to take the section over.
TEST(OutputSectionStatement, ConstraintsChooseTheStatement) {
  varn_test::Run_result result = run([] {
    Sections_fixture f;
    Output_section_definition* ro =
        f.statement(".data", {nullptr, 0, nullptr, nullptr, nullptr, 1});
    Output_section_definition* rw =
        f.statement(".data", {nullptr, 0, nullptr, nullptr, nullptr, 2});
    Output_section_definition* other =
        f.statement(".other", {nullptr, 0, nullptr, nullptr, nullptr, 2});
    Output_section_definition* special =
        f.statement(".special", {nullptr, 0, nullptr, nullptr, nullptr, 3});
    // The RO statement received a writable section.
    Output_section* data = f.section(".data", alloc_write, elf::SHT_PROGBITS, ro);
    f.section(".special", alloc_write, elf::SHT_PROGBITS, special);
    // Set before the section changes hands, so that the check on data->is_relro() shows the mark
    // travelling with the move from the new statement to the section.
    rw->set_in_relro();
    Output_section_definition* found = nullptr;
    int rw_result = rw->check_constraint(&found);
    int special_result = special->check_constraint(&found);
    int ro_result = ro->check_constraint(&found);
    printf("rw %d special %d ro %d %s\n", rw_result, special_result, ro_result,
           found == ro ? "found" : "-");
    // .other is refused because its name differs, although its constraint would fit a writable
    // section. The second .data statement has both the name and the constraint, so the section
    // moves to it and the first is left with none.
    bool other_takes = other->alternate_constraint(ro, 1);
    bool rw_takes = rw->alternate_constraint(ro, 1);
    printf("other %d rw %d\n", other_takes ? 1 : 0, rw_takes ? 1 : 0);
    printf("%s %s relro %d\n", ro->output_section() == nullptr ? "-" : "ro",
           rw->output_section() == data ? "rw" : "-", data->is_relro() ? 1 : 0);
    // The other way round, RO takes a read-only section from RW.
    data->set_flags(elf::SHF_ALLOC);
    rw_result = rw->check_constraint(&found);
    bool ro_takes = ro->alternate_constraint(rw, 2);
    printf("rw %d ro %d\n", rw_result, ro_takes ? 1 : 0);
    // A statement that already has a section cannot take another.
    Output_section_definition* rw2 =
        f.statement(".data", {nullptr, 0, nullptr, nullptr, nullptr, 2});
    f.section(".data2", alloc_write, elf::SHT_PROGBITS, rw2);
    // The answer is still true, since name and constraint do fit; the conflict is visible only in
    // the reported error.
    printf("mismatch %d\n", rw2->alternate_constraint(ro, 1) ? 1 : 0);
  });
  EXPECT_EQ(result.out,
            "rw 0 special 0 ro 1 found\n"
            "other 0 rw 1\n"
            "- rw relro 1\n"
            "rw 2 ro 1\n"
            "mismatch 1\n");
  EXPECT_EQ(result.err,
            "bund: error: SPECIAL constraints are not implemented\n"
            "bund: error: mismatched definition for constrained sections\n");
}

// The last argument of output_section_name_for() says whether the input statements are consulted.
// Without them .text.f does not belong to .text; with them the pattern .text.* takes it. On a
// match the call also fills in the slot for the section, the type (0 plain, 1 NOLOAD) and the KEEP
// flag.
TEST(OutputSectionStatement, MappingInputSectionsAndSegments) {
  Sections_fixture f;
  Output_section_definition* text = f.statement(".text", {}, [&](auto*) {
    f.input("*", {pattern(".text"), pattern(".text.*")});
  });
  Output_section_definition* bss = f.statement(".bss", {nullptr, 1, nullptr, nullptr, nullptr, 0});
  Output_section_definition* discard =
      f.statement("/DISCARD/", {}, [&](auto*) { f.input("*", {pattern(".comment")}); });
  Output_section** slot = nullptr;
  int kind = -1;
  bool keep = true;
  // Without the statements' own input specs only the name counts, except
  // for /DISCARD/.
  EXPECT_STREQ(text->output_section_name_for("a.o", ".text", &slot, &kind, &keep, false), ".text");
  // A match gives the address of a slot even while no section exists. The slot is then null, and
  // the caller is expected to store the section it makes there.
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ(*slot, nullptr);
  EXPECT_EQ(text->output_section_name_for("a.o", ".text.f", &slot, &kind, &keep, false), nullptr);
  EXPECT_STREQ(text->output_section_name_for("a.o", ".text.f", &slot, &kind, &keep, true), ".text");
  EXPECT_FALSE(keep);
  EXPECT_EQ(kind, 0);
  EXPECT_STREQ(bss->output_section_name_for("a.o", ".bss", &slot, &kind, &keep, false), ".bss");
  EXPECT_EQ(kind, 1);
  EXPECT_STREQ(discard->output_section_name_for("a.o", ".comment", &slot, &kind, &keep, false),
               "/DISCARD/");
  // The slot is the statement's own section field.
  Output_section* made = f.section(".bss", 0, elf::SHT_NOBITS);
  *slot = made;
  EXPECT_EQ(discard->output_section(), made);

  std::vector<std::string> phdrs{"text"};
  text->set_trailer(Section_trailer_info{nullptr, &phdrs});
  std::vector<std::string>* got = nullptr;
  bool orphan = true;
  // The segment names are handed out even though the statement has no section yet and the result
  // is null. Once the section exists the same call returns it and clears the orphan flag.
  EXPECT_EQ(text->allocate_to_segment(&got, &orphan), nullptr);
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(*got, phdrs);
  Output_section* section = f.section(".text", alloc_exec, elf::SHT_PROGBITS, text);
  EXPECT_EQ(text->allocate_to_segment(&got, &orphan), section);
  EXPECT_FALSE(orphan);
  EXPECT_EQ(text->defined_output_section(), section);
  EXPECT_EQ(discard->allocate_to_segment(&got, &orphan), nullptr);  // not allocated
}

// --section-start for .data beats both the address in the header, 0x2000, and the memory region
// the statement is assigned to, whose offset stays 0.
TEST(OutputSectionStatement, SectionStartOptionWins) {
  varn_test::Run_result result = run(
      [] {
        Sections_fixture f;
        Memory_region* ram = new Memory_region("ram", 3, 6, f.integer(0x8000), f.integer(0x100));
        f.clause().ensure_memory_regions()->push_back(ram);
        Output_section_definition* data = f.statement(".data", header_at(f.integer(0x2000)));
        data->set_memory_region(ram, true);
        Output_section_definition* bare = f.statement(".bare", header_at(f.integer(0x3000)));
        Output_section* section = f.section(".data", alloc_write, elf::SHT_PROGBITS, data);
        f.set_section_addresses();
        printf("0x%llx ram 0x%llx bare 0x%llx", (unsigned long long)section->address(),
               (unsigned long long)ram->offset(), (unsigned long long)bare->evaluated_address());
      },
      [](General_options& options) {
        options.section_starts[".data"] = 0x5000;
        options.section_starts[".bare"] = 0x6000;
      });
  // Only a statement with a section takes the option's address.
  EXPECT_EQ(result.out, "0x5000 ram 0x0 bare 0x3000");
  EXPECT_EQ(result.err, "");
}

// The value 24 is reported and then ignored: the address stays at the odd 0x1001 instead of being
// rounded, and the section's alignment stays 0.
TEST(OutputSectionStatement, SubalignThatIsNoPowerOfTwo) {
  varn_test::Run_result result = run([] {
    Sections_fixture f;
    Output_section_definition* d =
        f.statement(".data", {f.integer(0x1001), 0, nullptr, nullptr, f.integer(24), 0});
    Output_section* section = f.section(".data", alloc_write, elf::SHT_PROGBITS, d);
    f.set_section_addresses();
    printf("0x%llx 0x%llx", (unsigned long long)section->address(),
           (unsigned long long)section->addralign());
  });
  EXPECT_EQ(result.err, "bund: error: subalign of section .data is not a power of two\n");
  EXPECT_EQ(result.out, "0x1001 0x0");
}

// Finalizing has to give each statement the dot its symbols should see. Without a section it is
// worked out again from the header and the elements; with one, it is taken from what address
// assignment left behind.
TEST(OutputSectionStatement, FinalizingWithoutAndWithSections) {
  varn_test::Run_result result = run([] {
    Sections_fixture f;
    Output_section_definition* planned =
        f.statement(".planned", {f.integer(0x1003), 0, nullptr, f.integer(0x10), nullptr, 0},
                    [&](auto*) { f.clause().add_data(4, false, f.integer(7)); });
    Output_section_definition* placed =
        f.statement(".placed", header_at(f.integer(0x4000)), [&](auto*) { f.input("*"); });
    Output_section* section = f.section(".placed", alloc_write, elf::SHT_PROGBITS, placed);
    varn_test::Test_relobj* a =
        f.object("a.o", {input_section(".data", elf::SHT_PROGBITS, alloc_write, 0x30, 8)});
    Sections_fixture::attach(section, a, 1);
    uint64_t dot = 0;
    uint64_t alignment = 0;
    uint64_t load = 0;
    // Needed before finalizing, because the input statement remembers the dot it ended at, 0x4000
    // + 0x30, during this pass. .planned is left out on purpose, so it has to work without it.
    placed->set_section_addresses(&f.symtab, &f.layout, &dot, &alignment, &load);
    // A value unrelated to both statements: neither result may depend on it, as both headers give
    // an address.
    dot = 0x100;
    planned->finalize_symbols(&f.symtab, &f.layout, &dot);
    printf("planned 0x%llx", (unsigned long long)dot);
    placed->finalize_symbols(&f.symtab, &f.layout, &dot);
    printf(" placed 0x%llx", (unsigned long long)dot);
  });
  EXPECT_EQ(result.err, "");
  // 0x1003 aligned to 16, then the LONG; the input statement's last dot.
  EXPECT_EQ(result.out, "planned 0x1014 placed 0x4030");
}

// A statement gets a section only if some element needs one, here a data statement or a move of
// dot. The new sections are allocated (flags 2), except that NOLOAD gives flags 0 and the noload
// mark. COPY is reported by section_type() as the plain kind 0.
TEST(OutputSectionStatement, CreatingSections) {
  varn_test::Run_result result = run([] {
    Sections_fixture f;
    auto moving = [&f](Output_section_definition* d) {
      d->add_element(dot_move(f, f.dot_plus(1)));
    };
    // Assignments, fills, assertions and input statements need no section.
    Output_section_definition* none = f.statement(".none", {}, [&f](auto* d) {
      d->add_element(new Output_section_element_assignment("x", 1, f.integer(1), false, false));
      d->add_element(new Output_section_element_assertion(f.integer(1), "m", 1));
      f.clause().add_fill(f.integer(0));
      f.input("*", {pattern(".none")});
    });
    Output_section_definition* data =
        f.statement(".data", {}, [&f](auto*) { f.clause().add_data(4, false, f.integer(1)); });
    Output_section_definition* text = f.statement(".text", {}, moving);
    Output_section_definition* noload =
        f.statement(".bss", {nullptr, 1, nullptr, nullptr, nullptr, 0}, moving);
    Output_section_definition* copy =
        f.statement(".copy", {nullptr, 3, nullptr, nullptr, nullptr, 0}, moving);
    f.create_output_sections();
    // Taken before the second call, to show that a statement which already has a section keeps it.
    Output_section* first = text->output_section();
    text->create_output_sections(&f.layout);  // made once
    printf("sections %zu same %d\n", f.layout.sections().size(), text->output_section() == first);
    for (Output_section_definition* d : {none, data, text, noload, copy}) {
      Output_section* s = d->output_section();
      if (s == nullptr)
        printf("%s -\n", d->name().c_str());
      else
        printf("%s flags %llu noload %d kind %d\n", s->name(), (unsigned long long)s->flags(),
               s->is_noload(), d->section_type());
    }
  });
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out,
            "sections 4 same 1\n"
            ".none -\n"
            ".data flags 2 noload 0 kind 0\n"
            ".text flags 2 noload 0 kind 0\n"
            ".bss flags 0 noload 1 kind 1\n"
            ".copy flags 2 noload 0 kind 0\n");
}

// The section receives the header's address, 0x4000, while dot and the load address come out as
// the 0x10 they went in with, although the body moves dot by 0x100.
TEST(OutputSectionStatement, NoloadSectionTakesTheStatementsAddress) {
  varn_test::Run_result result = run([] {
    Sections_fixture f;
    Output_section_definition* bss =
        f.statement(".bss", {f.integer(0x4000), 1, nullptr, nullptr, nullptr, 0},
                    [&f](auto* d) { d->add_element(dot_move(f, f.dot_plus(0x100))); });
    f.create_output_sections();
    f.set_section_addresses(0x10);
    printf("0x%llx dot 0x%llx load 0x%llx", (unsigned long long)bss->output_section()->address(),
           (unsigned long long)f.final_dot, (unsigned long long)f.final_load_address);
  });
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out, "0x4000 dot 0x10 load 0x10");
}

TEST(OutputSectionStatement, HeaderValuesThatAreNotAbsolute) {
  varn_test::Run_result result = run([] {
    Sections_fixture f;
    f.statement(".code", header_at(f.integer(0x2000)),
                [&f](auto* d) { d->add_element(dot_move(f, f.dot_plus(0x10))); });
    // Builds a number that is tied to a section. With .code at 0x2000, relative(16) is ADDR(.code)
    // - 0x1ff0 = 16, but the evaluator still counts it as section-relative. This depends on .code
    // coming first and being placed at 0x2000.
    auto relative = [&f](uint64_t offset) {
      return f.keep(
          new Binary_sub(new Addr_expression(".code", 5), new Integer_expression(0x2000 - offset)));
    };
    Output_section_definition* s = f.statement(
        ".s", {nullptr, 0, nullptr, relative(16), relative(4), 0},
        [&f](auto* d) { d->add_element(dot_move(f, f.dot_plus(6))); }, relative(0x90));
    f.create_output_sections();
    f.set_section_addresses();
    Output_section* section = s->output_section();
    printf("0x%llx align 0x%llx %s\n", (unsigned long long)section->address(),
           (unsigned long long)section->addralign(),
           hex(Sections_fixture::image_of(section)).c_str());
  });
  EXPECT_EQ(result.err,
            "bund: warning: alignment of section .s is not absolute\n"
            "bund: warning: subalign of section .s is not absolute\n"
            "bund: warning: fill of section .s is not absolute\n");
  // The values count as they are: ALIGN(16), SUBALIGN(4), fill 0x90.
  EXPECT_EQ(result.out, "0x2010 align 0x10 00 00 00 90 00 00\n");
}

// The statement accepts any number as its type, and the check comes when the type is put to use in
// creating the section. The known codes used in these tests are 0, 1 and 3.
TEST(OutputSectionStatement, SectionTypeOutsideTheKnownOnes) {
  varn_test::Run_result result = run([] {
    Sections_fixture f;
    Output_section_definition* d =
        f.statement(".odd", {nullptr, 9, nullptr, nullptr, nullptr, 0},
                    [&f](auto* s) { s->add_element(dot_move(f, f.dot_plus(1))); });
    d->create_output_sections(&f.layout);
  });
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err,
            "bund: internal error in section_type, at script/script-sections.cc:2944\n");
}
}  // namespace placement
}  // namespace

namespace {
namespace assignments {

using varn_test::Sections_fixture;

varn_test::Test_target target;

varn_test::Run_result run(const std::function<void()>& body) {
  return varn_test::run_linked(body, &target);
}

// A dash in place of the section name covers symbols without an output section, both absolute ones
// and those whose value is still waiting. A name that was never entered prints as "none", which is
// how unused PROVIDE symbols show.
void print_symbol(Sections_fixture& f, const char* name) {
  Link_symbol* symbol = f.symtab.lookup(name);
  if (symbol == nullptr) {
    printf("%s none\n", name);
    return;
  }
  Output_section* section = symbol->output_section();
  printf("%s 0x%x %s type %d vis %d\n", name, symbol->value(),
         section != nullptr ? section->name() : "-", symbol->type(), symbol->visibility());
}

// Follows symbols through the passes in their required order. add_symbols() enters them with value
// 0, set_section_addresses() gives early values to those it can, and finalize_symbols() settles
// the rest. Inside .text, dot has moved by 8 when z is assigned, so z is 0x1000 + 8 + 4 = 0x100c.
TEST(ScriptAssignment, ValuesSetEarlyAndFinalized) {
  varn_test::Run_result result = run([] {
    Sections_fixture f;
    // PROVIDE(p = 1) with p never referenced; x = ADDR(.text) before .text;
    // a = 0x40 absolute; inside .text z = . + 4 and w = ADDR(.text).
    f.add_element(new Sections_element_assignment("p", 1, f.integer(1), true, false));
    f.add_element(new Sections_element_assignment("x", 1, f.keep(new Addr_expression(".text", 5)),
                                                  false, false));
    f.add_element(new Sections_element_assignment("a", 1, f.integer(0x40), false, false));
    Output_section_definition* text =
        f.statement(".text", varn_test::header_at(f.integer(0x1000)), [&](auto* d) {
          d->add_element(new Output_section_element_dot_assignment(f.dot_plus(8)));
          d->add_element(
              new Output_section_element_assignment("z", 1, f.dot_plus(4), false, false));
          d->add_element(new Output_section_element_assignment(
              "w", 1, f.keep(new Addr_expression(".text", 5)), false, false));
        });
    f.create_output_sections();
    // PROVIDE defines a name only if something refers to it. Nothing refers to p, so it gets no
    // symbol here and is left out of the later printouts.
    f.add_symbols();
    printf("after add_symbols\n");
    for (const char* name : {"p", "x", "a", "z", "w"}) print_symbol(f, name);
    f.set_section_addresses();
    printf("after addresses\n");
    for (const char* name : {"x", "a", "z", "w"}) print_symbol(f, name);
    f.finalize_symbols();
    printf("after finalizing\n");
    for (const char* name : {"x", "a", "z", "w"}) print_symbol(f, name);
    (void)text;
  });
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out,
            "after add_symbols\n"
            "p none\n"
            "x 0x0 - type 0 vis 0\n"
            "a 0x0 - type 0 vis 0\n"
            "z 0x0 - type 0 vis 0\n"
            "w 0x0 - type 0 vis 0\n"
            "after addresses\n"
            // At the top level x is relative to a section and waits;
            // inside .text values relative to it are set at once.
            "x 0x0 - type 0 vis 0\n"
            "a 0x40 - type 0 vis 0\n"
            "z 0x100c .text type 0 vis 0\n"
            "w 0x1000 .text type 0 vis 0\n"
            "after finalizing\n"
            "x 0x1000 .text type 0 vis 0\n"
            "a 0x40 - type 0 vis 0\n"
            "z 0x100c .text type 0 vis 0\n"
            "w 0x1000 .text type 0 vis 0\n");
}

// An assignment that is just another symbol's name passes that symbol's type and visibility on. In
// the first pass y is finalized before x and reset to plain values, so x has nothing to copy. h is
// a PROVIDE_HIDDEN that nobody refers to and is never entered.
TEST(ScriptAssignment, PlainReferencesCopyTypeAndVisibility) {
  varn_test::Run_result result = run([] {
    Sections_fixture f;
    f.add_element(new Sections_element_assignment("y", 1, f.integer(0x500), false, false));
    f.add_element(new Sections_element_assignment("x", 1, f.name("y"), false, false));
    f.add_element(new Sections_element_assignment(
        "s", 1, f.keep(new Binary_add(make_name_expression("y", 1), new Integer_expression(0))),
        false, false));
    f.add_element(new Sections_element_assignment("h", 1, f.integer(2), true, true));
    f.add_symbols();
    Link_symbol* y = f.symtab.lookup("y");
    y->set_type(elf::STT_FUNC);
    y->set_visibility(elf::STV_HIDDEN);
    f.finalize_symbols();
    // y's own finalisation reset what was set by hand.
    for (const char* name : {"y", "x", "s", "h"}) print_symbol(f, name);
    y->set_type(elf::STT_FUNC);
    y->set_visibility(elf::STV_HIDDEN);
    // Element 1 is the assignment to x. Finalizing it alone, after setting y's type and visibility
    // again, keeps y from being reset first, and so x shows type 2 and visibility 2.
    Sections_element* x = (*f.clause().elements())[1];
    uint64_t dot = 0;
    x->finalize_symbols(&f.symtab, &f.layout, &dot);
    print_symbol(f, "x");
  });
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out,
            "y 0x500 - type 0 vis 0\n"
            "x 0x500 - type 0 vis 0\n"
            "s 0x500 - type 0 vis 0\n"
            "h none\n"
            "x 0x500 - type 2 vis 2\n");
}

// The assignment is built outside any clause and add_symbols() is never called for it, so it has
// no symbol to give a value to. Finalizing depends on that earlier step and stops with an internal
// error instead of skipping the assignment.
TEST(ScriptAssignment, FinalizingWithoutASymbolIsABrokenInvariant) {
  varn_test::Run_result result = run([] {
    Sections_fixture f;
    Script_assignment assignment("x", 1, false, f.integer(1), false, false);
    assignment.finalize_maybe_dot(&f.symtab, &f.layout, true, 0, nullptr);
  });
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err,
            "bund: internal error in finalize_maybe_dot, at script/script-sections.cc:205\n");
}

}  // namespace assignments
}  // namespace
