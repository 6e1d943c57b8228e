// A layout for tests of the SECTIONS machinery: a script state, a symbol
// table, an Output_layout, output sections made by hand, test objects whose
// sections wait in an output section's list, and the passes over the
// clause's elements that the clause-level code would run, in its order.
// Everything that reads options or the target runs in a child (run_linked).
#pragma once

#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "core/elf_constants.h"
#include "output/layout.h"
#include "output/output.h"
#include "script/expression.h"
#include "script/script-sections.h"
#include "script/script.h"
#include "script/symtab.h"
#include "support/test_relobj.h"

namespace varn_test {

// What an element, statement or tree prints.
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
template <typename T>
std::string printed(T* printable) {
  return printed(*printable);
}

class Sections_fixture {
 public:
  Sections_fixture() : symtab(&state.version_script_info()), layout(&state) {
    // An empty version script, read to its end.
    state.version_script_info().finalize();
  }
  Sections_fixture(const Sections_fixture&) = delete;
  Sections_fixture& operator=(const Sections_fixture&) = delete;

  varn::Sections_clause& clause() { return state.sections_clause(); }

  // Trees, kept by the script state like the grammar's.
  varn::Expression* keep(varn::Expression* e) {
    state.keep_expression(e);
    return e;
  }
  varn::Expression* integer(uint64_t value) { return keep(new varn::Integer_expression(value)); }
  varn::Expression* name(const char* text) {
    return keep(varn::make_name_expression(text, strlen(text)));
  }
  varn::Expression* dot_plus(uint64_t value) {
    return keep(new varn::Binary_add(varn::make_name_expression(".", 1),
                                     new varn::Integer_expression(value)));
  }

  // An output-section statement with the elements BODY adds, in a clause
  // that is open for it.
  template <typename Body>
  varn::Output_section_definition* statement(const char* section_name,
                                             const varn::Section_header_info& header, Body body,
                                             varn::Expression* fill = nullptr) {
    if (!clause().in_sections_clause()) clause().start_sections();
    clause().start_output_section(section_name, strlen(section_name), header);
    varn::Output_section_definition* definition = clause().current_output_section();
    body(definition);
    clause().finish_output_section(varn::Section_trailer_info{fill, nullptr});
    return definition;
  }
  varn::Output_section_definition* statement(const char* section_name,
                                             const varn::Section_header_info& header = {}) {
    return statement(section_name, header, [](varn::Output_section_definition*) {});
  }
  void add_element(varn::Sections_element* element) {
    if (!clause().in_sections_clause()) clause().start_sections();
    clause().ensure_elements()->push_back(element);
  }
  // An input-section statement of the current output-section statement.
  void input(const char* file, std::vector<varn::Wildcard_section> sections = {},
             std::vector<std::string> exclude = {}, int file_sort = 0) {
    varn::Input_section_desc desc{file, strlen(file), file_sort,
                                  sections.empty() ? nullptr : &sections,
                                  exclude.empty() ? nullptr : &exclude};
    clause().add_input_section(desc, false);
  }

  // An output section made by hand, given to DEFINITION when there is one.
  varn::Output_section* section(const char* section_name, uint64_t flags,
                                uint32_t type = varn::elf::SHT_PROGBITS,
                                varn::Output_section_definition* definition = nullptr) {
    names_.emplace_back(section_name);
    sections_.push_back(std::make_unique<varn::Output_section>(names_.back().c_str(), flags));
    varn::Output_section* made = sections_.back().get();
    made->set_type(type);
    if (definition != nullptr) definition->set_output_section(made);
    return made;
  }

  Test_relobj* object(const char* object_name, std::vector<Test_section> object_sections) {
    objects_.push_back(std::make_unique<Test_relobj>(object_name, std::move(object_sections)));
    return objects_.back().get();
  }
  // Puts section SHNDX of OBJECT in SECTION's list, as mapping input
  // sections to output sections would before addresses are assigned.
  static void attach(varn::Output_section* section, Test_relobj* object, unsigned int shndx) {
    section->input_sections().push_back(varn::Output_section::Input_section(
        object, shndx, object->get_section_size(shndx), object->section_addralign(shndx)));
  }

  // The passes over the clause's elements, in script order.
  void create_output_sections() {
    for (varn::Sections_element* element : *clause().elements())
      element->create_output_sections(&layout);
  }
  void add_symbols() {
    for (varn::Sections_element* element : *clause().elements()) element->add_symbols(&symtab);
  }
  void set_section_addresses(uint64_t dot = 0) {
    uint64_t dot_alignment = 0;
    uint64_t load_address = dot;
    for (varn::Sections_element* element : *clause().elements())
      element->set_section_addresses(&symtab, &layout, &dot, &dot_alignment, &load_address);
    final_dot = dot;
    final_load_address = load_address;
  }
  void finalize_symbols(uint64_t dot = 0) {
    for (varn::Sections_element* element : *clause().elements())
      element->finalize_symbols(&symtab, &layout, &dot);
  }

  // The bytes SECTION writes at file offset 0 of an image of its size,
  // which starts filled with FILLER.
  static std::string image_of(varn::Output_section* section, char filler = '\xee') {
    section->set_file_offset(0);
    section->finalize_data_size();
    std::string bytes(section->data_size(), filler);
    varn::Image_output_file image(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size());
    section->write(&image);
    return bytes;
  }

  // Declared first: the table and the layout point into it.
  varn::Script_state state;
  varn::Link_symbol_table symtab;
  varn::Output_layout layout;
  uint64_t final_dot = 0;
  uint64_t final_load_address = 0;

 private:
  std::deque<std::string> names_;
  std::vector<std::unique_ptr<varn::Output_section>> sections_;
  std::vector<std::unique_ptr<Test_relobj>> objects_;
};

// An input section of a test object.
inline Test_section input_section(const char* name, uint32_t type, uint64_t flags, uint64_t size,
                                  uint64_t addralign) {
  Test_section section;
  section.name = name;
  section.type = type;
  section.flags = flags;
  section.size = size;
  section.addralign = addralign;
  return section;
}

inline varn::Section_header_info header_at(varn::Expression* address) {
  return varn::Section_header_info{address, 0, nullptr, nullptr, nullptr, 0};
}

}  // namespace varn_test
