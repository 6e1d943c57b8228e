// The layout: output sections made for a script and their order.
#include "output/layout.h"

#include <cstring>
#include <memory>

#include "core/elf_constants.h"
#include "core/parameters.h"
#include "core/target.h"
#include "core/varn.h"
#include "options/options.h"
#include "output/compressed_output.h"
#include "output/output.h"
#include "output/reduced_debug_output.h"
#include "script/script-sections.h"
#include "script/script.h"

namespace varn {

namespace {

constexpr Check_site default_section_order_site{"output/layout.cc", 1862, "default_section_order"};

bool starts_with(const char* text, const char* prefix) {
  return strncmp(text, prefix, strlen(prefix)) == 0;
}

bool is_named(const char* name, const char* wanted) { return strcmp(name, wanted) == 0; }

}  // namespace

// Frees what the layout owns. script_data_, debug_abbrev_ and debug_info_ only point at objects
// deleted here, and the script state is not owned.
Output_layout::~Output_layout() {
  for (Output_program_segment* segment : segments_) delete segment;
  for (Output_section* section : sections_) delete section;
  for (Output_section_data* data : owned_script_data_) delete data;
}

Output_section* Output_layout::make_output_section_for_script(const char* name, uint64_t flags,
                                                              bool is_noload) {
  // The statement keeps the text alive.
  Stringpool_template<char>::Key key;
  name = namepool_.add_with_length(name, strlen(name), false, &key);
  const General_options& options = Run_context::options();

  Output_section* section;
  // Compression is tested before reduction, so with both options on, an unallocated .debug_info is
  // compressed, not reduced.
  if (flags == 0 && !is_named(options.compress_debug_sections.value, "none") &&
      starts_with(name, ".debug")) {
    section = new Output_compressed_section(&options, name);
  } else if (flags == 0 && options.strip_debug_non_line.value && is_named(name, ".debug_abbrev")) {
    debug_abbrev_ = new Output_reduced_debug_abbrev_section(name);
    // The two reduced sections may be made in either order; whichever comes second connects the
    // pair.
    if (debug_info_ != nullptr) debug_info_->set_abbreviations(debug_abbrev_);
    section = debug_abbrev_;
  } else if (flags == 0 && options.strip_debug_non_line.value && is_named(name, ".debug_info")) {
    debug_info_ = new Output_reduced_debug_info_section(name);
    if (debug_abbrev_ != nullptr) debug_info_->set_abbreviations(debug_abbrev_);
    section = debug_info_;
  } else {
    uint32_t type = elf::SHT_PROGBITS;
    // These are prefix matches, so ".init_array.100" gets the array type too.
    if (starts_with(name, ".init_array"))
      type = elf::SHT_INIT_ARRAY;
    else if (starts_with(name, ".preinit_array"))
      type = elf::SHT_PREINIT_ARRAY;
    else if (starts_with(name, ".fini_array"))
      type = elf::SHT_FINI_ARRAY;
    section = Run_context::target().make_output_section(name, type, flags);
  }

  // default_section_order insists on SHF_ALLOC, so a section made without flags must bypass it and
  // takes order 0.
  section->set_order(flags == 0 ? 0 : default_section_order(section));
  Run_context::target().new_output_section(section);
  sections_.push_back(section);

  // Only a link that is not relocatable and has no SECTIONS clause gets these sorts. A specified
  // section ordering also keeps .text out of them.
  if (!script_state_->sections_clause().saw_sections_clause() && !options.relocatable.value) {
    if (is_named(name, ".init_array") || is_named(name, ".fini_array") ||
        (!options.ctors_in_init_array.value &&
         (is_named(name, ".ctors") || is_named(name, ".dtors"))))
      section->set_may_sort_attached_input_sections();
    if (options.text_reorder.value && !section_ordering_specified_ && is_named(name, ".text"))
      section->set_may_sort_attached_input_sections();
  }
  if (is_named(options.sort_section.value, "name"))
    section->set_must_sort_attached_input_sections();

  // Sections that an incremental update may patch get room at their end;
  // holes in three debug sections are filled so that they still parse.
  const uint32_t type = section->type();
  const uint32_t order = section->order();
  // default_section_order gives 7 to .init and 14 to .fini, so those two are among the sections
  // kept without patch space.
  if ((type == elf::SHT_PROGBITS || type == elf::SHT_NOBITS) && order != 1 && order != 7 &&
      order != 8 && order != 14 && !is_named(name, ".eh_frame") && !is_named(name, ".ctors") &&
      !is_named(name, ".dtors") && !is_named(name, ".jcr")) {
    section->set_has_patch_space();
    std::unique_ptr<Output_fill> filler;
    if (is_named(name, ".debug_info"))
      filler =
          std::make_unique<Output_fill_debug_info>(Run_context::target().is_big_endian(), false);
    else if (is_named(name, ".debug_types"))
      filler =
          std::make_unique<Output_fill_debug_info>(Run_context::target().is_big_endian(), true);
    else if (is_named(name, ".debug_line"))
      filler = std::make_unique<Output_fill_debug_line>(Run_context::target().is_big_endian());
    if (filler != nullptr) {
      // The filler's minimum must be read before the move on the next line, which leaves the
      // pointer null.
      section->free_list().set_min_hole_size(filler->minimum_hole_size());
      section->set_hole_filler(std::move(filler));
    }
  }

  // Attaching comes after the order is set, because a load segment files the section in the list
  // of its order.
  if (sections_are_attached_) attach_section_to_segment(section);
  section->set_found_in_script();
  if (is_noload) section->set_is_noload();
  return section;
}

// The result selects the section's list in a load segment, so it must stay below order_count, 30;
// the values here run from 3 to 29. An unallocated section fails the check.
uint32_t Output_layout::default_section_order(const Output_section* section) const {
  VARN_CHECK((section->flags() & elf::SHF_ALLOC) != 0, default_section_order_site);
  const bool is_write = (section->flags() & elf::SHF_WRITE) != 0;
  const bool is_execinstr = (section->flags() & elf::SHF_EXECINSTR) != 0;
  const bool is_tls = (section->flags() & elf::SHF_TLS) != 0;
  const uint32_t type = section->type();
  bool is_bss = false;

  switch (type) {
    case elf::SHT_HASH:
    case elf::SHT_DYNAMIC:
    case elf::SHT_SHLIB:
    case elf::SHT_DYNSYM:
    case elf::SHT_GNU_HASH:
    case elf::SHT_GNU_verdef:
    case elf::SHT_GNU_verneed:
    case elf::SHT_GNU_versym:
      // Read-only tables settle here; writable ones that are not TLS leave the switch for the
      // writable rules at the end.
      if (!is_write) return 4;
      if (is_tls) return 17;
      break;
    case elf::SHT_RELA:
    case elf::SHT_REL:
      if (!is_write) return 5;
      if (is_tls) return 17;
      break;
    case elf::SHT_NOTE:
      return is_write ? 25 : 3;
    case elf::SHT_NOBITS:
      // TLS zero-fill gets 18, right after TLS data at 17, so the two parts of the TLS image stay
      // adjacent.
      if (is_tls) return 18;
      is_bss = true;
      break;
    default: {
      if (is_tls) return 17;
      if (is_write) break;
      if (!is_execinstr) return 15;
      const char* name = section->name();
      if (strcmp(name, ".init") == 0) return 7;
      if (strcmp(name, ".fini") == 0) return 14;
      // Without the option, read-only code other than .init and .fini shares 10. With it, only
      // these exact names move: ".text.hot" gets 9, while ".text.hot.f" still gets 10.
      if (!Run_context::options().keep_text_section_prefix.value) return 10;
      if (strcmp(name, ".text.hot") == 0) return 9;
      if (strcmp(name, ".text.startup") == 0) return 11;
      if (strcmp(name, ".text.exit") == 0) return 12;
      if (strcmp(name, ".text.unlikely") == 0) return 13;
      return 10;
    }
  }

  // Writable data.
  if (section->is_relro()) return 20;
  if (section->is_small_section()) return is_bss ? 27 : 26;
  if (section->is_large_section()) return is_bss ? 29 : 24;
  // File-backed classes 23 to 26 come before zero-fill classes 27 to 29, so the zero-fill at the
  // end needs no file space: plain .data gets 23, .bss 28 and large zero-fill 29.
  return is_bss ? 28 : 23;
}

}  // namespace varn
