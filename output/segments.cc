// Program segments under construction and the attachment of allocated
// output sections to them.
#include <cstring>

#include "core/diagnostics.h"
#include "core/elf_constants.h"
#include "core/parameters.h"
#include "core/target.h"
#include "options/options.h"
#include "output/layout.h"
#include "output/output.h"
#include "script/script.h"

namespace varn {

namespace {

constexpr Check_site add_initial_site{"output/output.cc", 4155, "add_initial_output_data"};
// Placeholders until the output sections exist.
constexpr Check_site load_placeholder_site{"output/segments.cc", 1, "add_output_section_to_load"};
constexpr Check_site nonload_placeholder_site{"output/segments.cc", 2,
                                              "add_output_section_to_nonload"};
constexpr Check_site attach_placeholder_site{"output/segments.cc", 3, "attach_section_to_segment"};
constexpr Check_site make_segment_site{"output/layout.cc", 5734, "make_output_segment"};

}  // namespace

// Output_program_segment

Output_program_segment::Output_program_segment(uint32_t type, uint32_t flags)
    : type_(type), flags_(type == elf::PT_TLS ? elf::PF_R : flags) {}

void Output_program_segment::set_addresses(uint64_t vaddr, uint64_t paddr) {
  vaddr_ = vaddr;
  paddr_ = paddr;
  are_addresses_set_ = true;
}

void Output_program_segment::update_flags_for_output_section(uint32_t flags) {
  if (type_ != elf::PT_TLS) flags_ |= flags;
}

void Output_program_segment::add_initial_output_data(Output_data* data) {
  VARN_CHECK(!is_align_known_, add_initial_site);
  output_lists_[0].insert(output_lists_[0].begin(), data);
}

void Output_program_segment::add_output_section_to_load(Output_layout*, Output_section*, uint32_t) {
  check_failed<load_placeholder_site>();
}

void Output_program_segment::add_output_section_to_nonload(Output_section*, uint32_t) {
  check_failed<nonload_placeholder_site>();
}

// Output_layout: the segment operations

Output_program_segment* Output_layout::make_output_segment(uint32_t type, uint32_t flags) {
  VARN_CHECK(!Run_context::options().relocatable.value, make_segment_site);
  auto* segment = new Output_program_segment(type, flags);
  segments_.push_back(segment);
  if (type == elf::PT_TLS)
    tls_segment_ = segment;
  else if (type == elf::PT_GNU_RELRO)
    relro_segment_ = segment;
  else if (type == elf::PT_INTERP)
    interp_segment_ = segment;
  return segment;
}

void Output_layout::attach_section_to_segment(Output_section*) {
  check_failed<attach_placeholder_site>();
}

}  // namespace varn
