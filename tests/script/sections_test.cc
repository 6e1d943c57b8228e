// The SECTIONS clause as the grammar's actions build it, and the printed
// forms of its elements.
#include "script/script-sections.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "script/expression.h"
#include "script/script.h"

namespace {

using namespace varn;

template <typename T>
std::string printed(const T& printable) {
  char* buffer = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&buffer, &size);
  printable.print(out);
  fclose(out);
  std::string text(buffer, size);
  free(buffer);
  return text;
}

// Builds elements the way the grammar does; the state keeps the trees.
class Builder {
 public:
  Sections_clause& clause() { return state_.sections_clause(); }
  Expression* keep(Expression* e) {
    state_.keep_expression(e);
    return e;
  }
  Expression* integer(uint64_t value) { return keep(new Integer_expression(value)); }
  Expression* name(const char* text) { return keep(make_name_expression(text, strlen(text))); }

  Output_section_definition* start(const char* name, Section_header_info header = {}) {
    clause().start_output_section(name, strlen(name), header);
    return clause().current_output_section();
  }
  void finish(Expression* fill = nullptr, std::vector<std::string>* phdrs = nullptr) {
    clause().finish_output_section(Section_trailer_info{fill, phdrs});
  }
  void input(const char* file, int file_sort, std::vector<Wildcard_section> sections,
             std::vector<std::string> exclude, bool keep = false) {
    Input_section_desc desc{file, strlen(file), file_sort, sections.empty() ? nullptr : &sections,
                            exclude.empty() ? nullptr : &exclude};
    clause().add_input_section(desc, keep);
  }

 private:
  Script_state state_;
};

Wildcard_section pattern(const char* name, int sort = 0) {
  return Wildcard_section{name, strlen(name), sort};
}

TEST(SectionsClause, BuildersKeepScriptOrder) {
  Builder b;
  EXPECT_FALSE(b.clause().saw_sections_clause());
  EXPECT_EQ(b.clause().elements(), nullptr);
  b.clause().start_sections();
  EXPECT_TRUE(b.clause().saw_sections_clause());
  EXPECT_TRUE(b.clause().in_sections_clause());
  ASSERT_NE(b.clause().elements(), nullptr);

  b.clause().ensure_elements()->push_back(new Sections_element_dot_assignment(b.integer(0x1000)));
  Output_section_definition* text = b.start(".text");
  b.input("*", 0, {pattern(".text"), pattern(".text.*")}, {});
  b.clause().add_fill(b.integer(0x90));
  b.clause().add_data(8, true, b.integer(1));
  std::vector<std::string> phdrs{"text", "other"};
  b.finish(b.integer(0xcc), &phdrs);
  phdrs.clear();  // the statement keeps its own copy
  EXPECT_EQ(b.clause().current_output_section(), nullptr);
  b.clause().data_segment_align();
  EXPECT_TRUE(b.clause().saw_data_segment_align());
  EXPECT_EQ(b.clause().data_segment_align_index(), 1u);
  b.clause().finish_sections();
  EXPECT_FALSE(b.clause().in_sections_clause());
  EXPECT_TRUE(b.clause().saw_sections_clause());

  ASSERT_EQ(b.clause().elements()->size(), 2u);
  EXPECT_EQ((*b.clause().elements())[1], text);
  EXPECT_EQ(text->elements().size(), 3u);
  ASSERT_NE(text->phdrs(), nullptr);
  EXPECT_EQ(*text->phdrs(), (std::vector<std::string>{"text", "other"}));
  EXPECT_EQ(printed(*text),
            "  .text : {\n"
            "    (.text .text.*)\n"
            "    FILL(0x90)\n"
            "    SQUAD(0x1)\n"
            "  } = 0xcc :text :other\n");
}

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

TEST(SectionsClause, ElementPrintedForms) {
  Builder b;
  Output_section_definition* os = b.start(".x");
  os->add_element(new Output_section_element_assignment("a", 1, b.integer(1), false, false));
  os->add_element(new Output_section_element_assignment("p", 1, b.integer(2), true, false));
  os->add_element(new Output_section_element_assignment("h", 1, b.integer(3), true, true));
  os->add_element(new Output_section_element_assignment("g", 1, b.integer(4), false, true));
  os->add_element(new Output_section_element_dot_assignment(
      b.keep(new Binary_add(b.name(".")->share(), b.integer(4)->share()))));
  os->add_element(new Output_section_element_assertion(
      b.keep(new Binary_eq(b.name("a")->share(), b.integer(0)->share())), "text", 4));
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
    std::vector<Wildcard_section> sections = c.sections;
    std::vector<std::string> exclude = c.exclude;
    Input_section_desc desc{c.file, strlen(c.file), c.file_sort,
                            sections.empty() ? nullptr : &sections,
                            exclude.empty() ? nullptr : &exclude};
    Output_section_element_input input(desc, c.keep);
    EXPECT_EQ(printed(input), c.text);
  }
}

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

  Input_section_desc exact{"main.o", 6, 0, nullptr, nullptr};
  Output_section_element_input file_only(exact, false);
  keep = true;
  EXPECT_TRUE(file_only.match_name("main.o", ".anything", &keep));
  EXPECT_FALSE(keep);
  EXPECT_FALSE(file_only.match_name("main.oo", ".anything", &keep));
  EXPECT_FALSE(file_only.match_file_name(nullptr));
  // An exact pattern is compared byte for byte, not as a wildcard.
  Input_section_desc brackets{"lib.a", 5, 0, nullptr, nullptr};
  EXPECT_TRUE(Output_section_element_input(brackets, false).match_file_name("lib.a"));
}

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

TEST(FillString, RepeatsThePatternToTheLength) {
  std::string pattern("\x00\x00\x00\x90", 4);
  EXPECT_EQ(make_fill_string(pattern, 6), std::string("\x00\x00\x00\x90\x00\x00", 6));
  EXPECT_EQ(make_fill_string(pattern, 8), pattern + pattern);
  EXPECT_EQ(make_fill_string(pattern, 0), "");
  EXPECT_EQ(make_fill_string("ab", 5), "ababa");
  EXPECT_EQ(fill_string_of(0x1234567890ull), std::string("\x12\x34\x56\x78\x90", 5).substr(1));
}

}  // namespace
