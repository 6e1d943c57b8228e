// The layout: output sections made for a script and their order.
#include "output/layout.h"

#include <cstring>

#include "core/elf_constants.h"
#include "core/parameters.h"
#include "core/varn.h"
#include "options/options.h"
#include "output/output.h"

namespace varn {

namespace {

constexpr Check_site default_section_order_site{"output/layout.cc", 1862, "default_section_order"};
// Placeholder until section creation lands.
constexpr Check_site make_section_placeholder_site{"output/layout.cc", 1,
                                                   "make_output_section_for_script"};

}  // namespace

Output_layout::~Output_layout() {
  for (Output_program_segment* segment : segments_) delete segment;
  for (Output_section* section : sections_) delete section;
}

Output_section* Output_layout::make_output_section_for_script(const char*, uint64_t, bool) {
  check_failed<make_section_placeholder_site>();
}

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
  return is_bss ? 28 : 23;
}

}  // namespace varn
