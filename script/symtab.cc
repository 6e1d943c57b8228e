// The linker symbol table and the definition of script symbols.
#include "script/symtab.h"

#include <cstdlib>
#include <unordered_set>

#include "core/elf_constants.h"
#include "core/object.h"
#include "core/parameters.h"
#include "core/target.h"
#include "demangle/demangle.h"
#include "options/options.h"
#include "output/output.h"
#include "script/version_script.h"

namespace varn {

namespace {

constexpr Check_site output_section_object_site{"script/symtab.cc", 404, "output_section"};
constexpr Check_site output_section_source_site{"script/symtab.cc", 422, "output_section"};
constexpr Check_site set_output_section_same_site{"script/symtab.cc", 436, "set_output_section"};
constexpr Check_site set_output_section_source_site{"script/symtab.cc", 449, "set_output_section"};
constexpr Check_site get_sized_symbol_site{"script/symtab.cc", 2090, "get_sized_symbol"};
constexpr Check_site define_placeholder_site{"script/symtab.cc", 1776, "define_script_symbol"};

}  // namespace

// Link_symbol

Link_symbol::~Link_symbol() {
  Got_offset* got = got_offsets_.next;
  while (got != nullptr) {
    Got_offset* next = got->next;
    delete got;
    got = next;
  }
}

void Link_symbol::override_visibility(unsigned char visibility) {
  if (visibility == elf::STV_DEFAULT) return;
  if (this->visibility() == elf::STV_DEFAULT || this->visibility() > visibility)
    set_visibility(visibility);
}

void Link_symbol::set_undef_binding(unsigned char binding) {
  if (!undef_binding_recorded_ || undef_binding_weak_) {
    undef_binding_recorded_ = true;
    undef_binding_weak_ = binding == elf::STB_WEAK;
  }
}

bool Link_symbol::is_defined() const {
  if (source_ == undefined) return false;
  if (source_ != from_object) return true;
  if (ordinary_section_index_) return u2_.shndx != elf::SHN_UNDEF;
  return !Link_symbol_table::is_common_section_index(u2_.shndx);
}

Output_section* Link_symbol::output_section() const {
  switch (source_) {
    case from_object: {
      unsigned int shndx = u2_.shndx;
      if (!ordinary_section_index_ || shndx == elf::SHN_UNDEF) return nullptr;
      Object* object = u1_.object;
      VARN_CHECK(!object->is_dynamic() && object->non_elf_view() == nullptr,
                 output_section_object_site);
      return object->output_section(shndx);
    }
    case in_output_data:
      return u1_.output_data->output_section();
    case in_output_segment:
    case constant:
    case undefined:
      return nullptr;
  }
  check_failed<output_section_source_site>();
}

void Link_symbol::set_output_section(Output_section* section) {
  switch (source_) {
    case from_object:
    case in_output_data:
      VARN_CHECK(output_section() == section, set_output_section_same_site);
      return;
    case constant:
      source_ = in_output_data;
      u1_.output_data = section;
      u2_.offset_is_from_end = false;
      return;
    case in_output_segment:
    case undefined:
      break;
  }
  check_failed<set_output_section_source_site>();
}

// Link_symbol_table

Link_symbol_table::~Link_symbol_table() {
  // A symbol may stand in two entries (its versioned and its default
  // name), and a forwarder in none.
  std::unordered_set<Link_symbol*> symbols;
  for (const auto& entry : table_)
    if (entry.second != nullptr) symbols.insert(entry.second);
  for (const auto& entry : forwarders_) {
    symbols.insert(const_cast<Link_symbol*>(entry.first));
    symbols.insert(entry.second);
  }
  for (Link_symbol* symbol : symbols) delete symbol;
}

Link_symbol* Link_symbol_table::lookup(const char* name, const char* version) const {
  Stringpool_template<char>::Key name_key;
  if (namepool_.lookup_string(name, &name_key) == nullptr) return nullptr;
  Stringpool_template<char>::Key version_key = 0;
  if (version != nullptr && namepool_.lookup_string(version, &version_key) == nullptr)
    return nullptr;
  auto found = table_.find(Symbol_key(name_key, version_key));
  return found == table_.end() ? nullptr : found->second;
}

Link_symbol* Link_symbol_table::define_script_symbol(const char*, bool, bool) {
  check_failed<define_placeholder_site>();
}

void Link_symbol_table::mark_forced_local(Link_symbol* symbol) {
  if (!symbol->is_defined()) {
    bool is_ordinary = false;
    if (symbol->source() != Link_symbol::from_object) return;
    unsigned int shndx = symbol->shndx(&is_ordinary);
    if (is_ordinary || !is_common_section_index(shndx)) return;
  }
  if (symbol->forced_local()) return;
  symbol->set_forced_local();
  forced_locals_.push_back(symbol);
}

bool Link_symbol_table::is_common_section_index(unsigned int shndx) {
  return shndx == elf::SHN_COMMON || Run_context::target().is_common_section_index(shndx);
}

Link_symbol* Link_symbol_table::get_sized_symbol(Link_symbol* symbol) {
  VARN_CHECK(Run_context::target().get_size() == 32, get_sized_symbol_site);
  return symbol;
}

std::string printable_symbol_name(const char* name) {
  if (!Run_context::options().demangle_enabled) return name;
  char* demangled = symbol_demangle(name, DEMANGLE_OPT_PARAMETERS | DEMANGLE_OPT_QUALIFIERS);
  if (demangled == nullptr) return name;
  std::string text(demangled);
  free(demangled);
  return text;
}

}  // namespace varn
