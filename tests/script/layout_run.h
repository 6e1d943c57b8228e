// Laying out a script through the library as a link does: the assembled
// objects of tests/data/layout/*.s as inputs, their sections mapped to the
// script's statements, then the passes over the SECTIONS clause (sections
// made, symbols defined, addresses set, symbols finalised).  Everything here
// reads options and the target, so it runs in a child (run_linked).
#pragma once

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/elf_constants.h"
#include "output/layout.h"
#include "output/output.h"
#include "script/script-sections.h"
#include "script/script.h"
#include "script/symtab.h"
#include "support/elf_file.h"
#include "support/test_relobj.h"

namespace varn_test {

// The sections of the assembled object FILE, with the sizes of NOBITS
// sections, which hold no bytes, read from their headers.
inline std::unique_ptr<Test_relobj> load_layout_object(const char* file, const char* name) {
  std::string bytes = read_bytes(std::string(BUND_TEST_OUT_DIR) + "/layout/" + file);
  Elf_file elf;
  if (!parse_elf(bytes, &elf)) return nullptr;
  std::vector<Test_section> sections = sections_of(elf);
  uint32_t shoff = get32(bytes, 32);
  for (size_t i = 0; i < sections.size(); ++i)
    if (sections[i].type == varn::elf::SHT_NOBITS)
      sections[i].size = get32(bytes, shoff + 40 * (i + 1) + 20);
  return std::make_unique<Test_relobj>(name, std::move(sections));
}

// Gives each input section of OBJECT to the first statement that takes it,
// making the statement's section when it has none yet, as the layout of
// input sections does before addresses are assigned.
inline void map_input_sections(varn::Output_layout* layout, varn::Sections_clause* clause,
                               Test_relobj* object) {
  if (clause->elements() == nullptr) return;
  for (unsigned int shndx = 1; shndx < object->shnum(); ++shndx) {
    std::string name = object->get_section_name(shndx);
    for (varn::Sections_element* element : *clause->elements()) {
      varn::Output_section** slot = nullptr;
      int kind = 0;
      bool keep = false;
      const char* output_name =
          element->output_section_name_for(object->name().c_str(), name, &slot, &kind, &keep, true);
      if (output_name == nullptr) continue;
      if (strcmp(output_name, "/DISCARD/") != 0) {
        if (*slot == nullptr)
          *slot = layout->make_output_section_for_script(
              output_name, kind == 1 ? 0 : varn::elf::SHF_ALLOC, kind == 1);
        varn::Output_section* section = *slot;
        uint64_t align = object->section_addralign(shndx);
        section->input_sections().push_back(varn::Output_section::Input_section(
            object, shndx, object->get_section_size(shndx), align));
        if (align > section->addralign()) section->set_addralign(align);
        object->set_output_section(shndx, section);
      }
      break;
    }
  }
}

// The passes of a link over STATE's SECTIONS clause with OBJECTS as inputs:
// sections made and mapped, symbols defined, addresses set from dot 0, and
// the script's symbols and assertions finalised.  Assignments outside the
// clause take the same steps without a dot, and are finalised after it.
inline void lay_out(varn::Script_state* state, varn::Link_symbol_table* symtab,
                    varn::Output_layout* layout, const std::vector<Test_relobj*>& objects) {
  varn::Sections_clause& clause = state->sections_clause();
  if (clause.elements() != nullptr)
    for (varn::Sections_element* element : *clause.elements())
      element->create_output_sections(layout);
  for (Test_relobj* object : objects) map_input_sections(layout, &clause, object);
  for (varn::Script_assignment* assignment : state->assignments())
    assignment->add_to_symbol_table(symtab);
  if (clause.elements() != nullptr) {
    for (varn::Sections_element* element : *clause.elements()) element->add_symbols(symtab);
    uint64_t dot = 0;
    uint64_t dot_alignment = 0;
    uint64_t load_address = 0;
    for (varn::Sections_element* element : *clause.elements())
      element->set_section_addresses(symtab, layout, &dot, &dot_alignment, &load_address);
  }
  for (varn::Script_assignment* assignment : state->assignments())
    assignment->set_if_absolute(symtab, layout, 0, nullptr);
  state->finalize_symbols(symtab, layout);
  for (varn::Script_assignment* assignment : state->assignments())
    assignment->finalize_maybe_dot(symtab, layout, false, 0, nullptr);
}

// lay_out with the assembled main.o and util.o as inputs; the objects are
// returned, as the layout's sections point into them.
inline std::vector<std::unique_ptr<Test_relobj>> lay_out_layout_objects(
    varn::Script_state* state, varn::Link_symbol_table* symtab, varn::Output_layout* layout) {
  std::vector<std::unique_ptr<Test_relobj>> objects;
  objects.push_back(load_layout_object("main.o", "main.o"));
  objects.push_back(load_layout_object("util.o", "util.o"));
  lay_out(state, symtab, layout, {objects[0].get(), objects[1].get()});
  return objects;
}

// "NAME ADDRESS SIZE" of the section of each statement that has one, with
// "-" for an address not set, and " load ADDRESS" when it has one.
inline void print_statement_sections(const varn::Sections_clause& clause) {
  if (clause.elements() == nullptr) return;
  for (varn::Sections_element* element : *clause.elements()) {
    varn::Output_section* section = element->defined_output_section();
    if (section == nullptr) continue;
    if (section->is_address_valid())
      printf("%s 0x%llx 0x%llx", section->name(),
             static_cast<unsigned long long>(section->address()),
             static_cast<unsigned long long>(section->current_data_size_for_child()));
    else
      printf("%s - 0x%llx", section->name(),
             static_cast<unsigned long long>(section->current_data_size_for_child()));
    if (section->has_load_address())
      printf(" load 0x%llx", static_cast<unsigned long long>(section->load_address()));
    printf("\n");
  }
}

// "NAME VALUE SECTION" of a symbol, or "NAME none"; WITH_VISIBILITY adds
// its type and visibility.
inline void print_symbol(varn::Link_symbol_table* symtab, const char* name,
                         bool with_visibility = false) {
  varn::Link_symbol* symbol = symtab->lookup(name);
  if (symbol == nullptr) {
    printf("%s none\n", name);
    return;
  }
  varn::Output_section* section = symbol->output_section();
  printf("%s 0x%x %s", name, symbol->value(), section != nullptr ? section->name() : "-");
  static const char* const visibilities[] = {"default", "internal", "hidden", "protected"};
  if (with_visibility)
    printf(" type %d %s", symbol->type(), visibilities[symbol->visibility() & 3]);
  printf("\n");
}

}  // namespace varn_test
