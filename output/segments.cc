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

// Places each allocated output section into the program segments that must cover it, creating
// segments on demand. attach_section_to_segment derives segment flags from the section's flags,
// takes the first compatible PT_LOAD segment or makes one, and then adds the same section to the
// PT_NOTE, PT_TLS, PT_GNU_RELRO and PT_INTERP segments it qualifies for. make_output_segment
// appends to the shared list that later searches scan, so the order in which sections are attached
// decides which of them share a segment. Sections have to be added before a segment's alignment
// becomes known.
constexpr Check_site add_initial_site{"output/output.cc", 4155, "add_initial_output_data"};
constexpr Check_site load_type_site{"output/output.cc", 4095, "add_output_section_to_load"};
constexpr Check_site load_alloc_site{"output/output.cc", 4096, "add_output_section_to_load"};
constexpr Check_site load_align_site{"output/output.cc", 4097, "add_output_section_to_load"};
constexpr Check_site load_large_site{"output/output.cc", 4098, "add_output_section_to_load"};
constexpr Check_site load_order_site{"output/output.cc", 4108, "add_output_section_to_load"};
constexpr Check_site nonload_type_site{"output/output.cc", 4119, "add_output_section_to_nonload"};
constexpr Check_site nonload_alloc_site{"output/output.cc", 4120, "add_output_section_to_nonload"};
constexpr Check_site nonload_align_site{"output/output.cc", 4121, "add_output_section_to_nonload"};
constexpr Check_site relro_flags_site{"output/layout.cc", 2104,
                                      "attach_allocated_section_to_segment"};
constexpr Check_site make_segment_site{"output/layout.cc", 5734, "make_output_segment"};

// Whether SEGMENT holds anything but bss sections.
bool holds_non_bss_member(const Output_program_segment* segment) {
  // The lists of all orders are searched because a load segment spreads its sections over them. A
  // segment without contents yields false, just as one with bss alone does.
  for (int order = 0; order < Output_program_segment::order_count; ++order)
    for (const Output_data* data : segment->output_list(order))
      if (!data->is_section_type(elf::SHT_NOBITS)) return true;
  return false;
}

}  // namespace

// Output_program_segment

Output_program_segment::Output_program_segment(uint32_t type, uint32_t flags)
    : type_(type), flags_(type == elf::PT_TLS ? elf::PF_R : flags) {}

// Besides storing the pair, this marks the segment as taken, which keeps attach_section_to_segment
// from giving it a second start address.
void Output_program_segment::set_addresses(uint64_t vaddr, uint64_t paddr) {
  vaddr_ = vaddr;
  paddr_ = paddr;
  are_addresses_set_ = true;
}

// A PT_TLS segment keeps the PF_R its constructor gave it, even when its sections are writable.
void Output_program_segment::update_flags_for_output_section(uint32_t flags) {
  if (type_ != elf::PT_TLS) flags_ |= flags;
}

void Output_program_segment::add_initial_output_data(Output_data* data) {
  VARN_CHECK(!is_align_known_, add_initial_site);
  // Inserting at the front puts DATA ahead of anything already in list 0, so the latest call gets
  // the first place.
  output_lists_[0].insert(output_lists_[0].begin(), data);
}

void Output_program_segment::add_output_section_to_load(Output_layout* layout,
                                                        Output_section* section, uint32_t flags) {
  VARN_CHECK(type_ == elf::PT_LOAD, load_type_site);
  VARN_CHECK((section->flags() & elf::SHF_ALLOC) != 0, load_alloc_site);
  VARN_CHECK(!is_align_known_, load_align_site);
  // The large-data mark has to be on the segment before its first section arrives, which is why
  // attach_section_to_segment sets it between creating and filling a segment.
  VARN_CHECK(section->is_large_data_section() == is_large_data_segment_, load_large_site);
  flags_ |= flags;
  // Under a SECTIONS clause the script orders the sections itself.
  uint32_t order = 0;
  if (!layout->script_state()->sections_clause().saw_sections_clause()) {
    order = section->order();
    // Order 0 counts as not assigned. Without a SECTIONS clause, list 0 of a load segment
    // therefore holds initial data only.
    VARN_CHECK(order != 0, load_order_site);
  }
  output_lists_[order].push_back(section);
}

void Output_program_segment::add_output_section_to_nonload(Output_section* section,
                                                           uint32_t flags) {
  VARN_CHECK(type_ != elf::PT_LOAD, nonload_type_site);
  VARN_CHECK((section->flags() & elf::SHF_ALLOC) != 0, nonload_alloc_site);
  VARN_CHECK(!is_align_known_, nonload_align_site);
  update_flags_for_output_section(flags);
  output_lists_[0].push_back(section);
}

// Output_layout: the segment operations

Output_program_segment* Output_layout::make_output_segment(uint32_t type, uint32_t flags) {
  VARN_CHECK(!Run_context::options().relocatable.value, make_segment_site);
  auto* segment = new Output_program_segment(type, flags);
  segments_.push_back(segment);
  // The remembered pointers let attach_section_to_segment ignore the return value. A second
  // segment of one of these types would replace the pointer, so callers test it for null first.
  if (type == elf::PT_TLS)
    tls_segment_ = segment;
  else if (type == elf::PT_GNU_RELRO)
    relro_segment_ = segment;
  else if (type == elf::PT_INTERP)
    interp_segment_ = segment;
  return segment;
}

void Output_layout::attach_section_to_segment(Output_section* section) {
  if ((section->flags() & elf::SHF_ALLOC) == 0) {
    unattached_.push_back(section);
    return;
  }
  const General_options& options = Run_context::options();
  const Sections_clause& clause = script_state_->sections_clause();
  // Sections that leave here are not put on the unattached list either.
  if (options.relocatable.value || clause.saw_sections_clause()) return;

  uint64_t section_flags = section->flags();
  uint32_t flags = elf::PF_R;
  if ((section_flags & elf::SHF_WRITE) != 0) flags |= elf::PF_W;
  if ((section_flags & elf::SHF_EXECINSTR) != 0) flags |= elf::PF_X;
  flags |= section->extra_segment_flags();
  uint64_t start_address = 0;
  bool has_start_address = options.find_section_start(section->name(), &start_address);

  // A section with a start address opens the segment and gives it its
  // address.
  auto place_at_start = [&](Output_program_segment* segment) {
    segment->add_initial_output_data(section);
    segment->update_flags_for_output_section(flags);
    segment->set_addresses(start_address, start_address);
  };

  bool placed = false;
  // A section that wants its own segment skips the search and goes straight to the creation below.
  if (!section->is_unique_segment()) {
    bool separate_rodata = Run_context::target().has_rodata_segment() || options.rosegment.value;
    for (Output_program_segment* segment : segments_) {
      if (segment->type() != elf::PT_LOAD || segment->is_unique_segment()) continue;
      if (!options.omagic.value && (segment->flags() & elf::PF_W) != (flags & elf::PF_W)) continue;
      if (separate_rodata && (segment->flags() & elf::PF_X) != (flags & elf::PF_X)) continue;
      // The equality holds in the two cases to reject: a bss section meeting a segment with other
      // contents, and a non-bss section meeting a segment without any.
      if (options.Tbss.was_given &&
          (section->type() == elf::SHT_NOBITS) == holds_non_bss_member(segment))
        continue;
      if (section->is_large_data_section() && !segment->is_large_data_segment()) continue;
      if (has_start_address) {
        // A segment can honour only one start address, so the search goes on and may end in a new
        // segment.
        if (segment->are_addresses_set()) continue;
        place_at_start(segment);
      } else {
        segment->add_output_section_to_load(this, section, flags);
      }
      placed = true;
      break;
    }
  }

  if (!placed) {
    Output_program_segment* segment = make_output_segment(elf::PT_LOAD, flags);
    if (section->is_large_data_section()) segment->set_is_large_data_segment();
    // The new segment is empty, so an ordinary add already makes the section its first, and the
    // address can follow.
    segment->add_output_section_to_load(this, section, flags);
    if (has_start_address) segment->set_addresses(start_address, start_address);
    if (section->is_unique_segment()) {
      segment->set_is_unique_segment();
      if (section->segment_alignment() != 0 &&
          section->segment_alignment() > segment->minimum_p_align())
        segment->set_minimum_p_align(section->segment_alignment());
    }
  }

  // The section already sits in a PT_LOAD segment; the blocks from here on add further
  // memberships. Notes share a segment only when alignment and writability agree, so notes aligned
  // to 4 and to 8 get two PT_NOTE segments.
  if (section->type() == elf::SHT_NOTE) {
    Output_program_segment* note = nullptr;
    for (Output_program_segment* segment : segments_) {
      if (segment->type() == elf::PT_NOTE && segment->addralign() == section->addralign() &&
          (segment->flags() & elf::PF_W) == (flags & elf::PF_W)) {
        note = segment;
        break;
      }
    }
    if (note == nullptr) {
      note = make_output_segment(elf::PT_NOTE, flags);
      note->set_addralign(section->addralign());
    }
    note->add_output_section_to_nonload(section, flags);
  }

  if ((section_flags & elf::SHF_TLS) != 0) {
    if (tls_segment_ == nullptr) make_output_segment(elf::PT_TLS, flags);
    tls_segment_->add_output_section_to_nonload(section, flags);
  }

  if (section->is_relro() && options.relro.value) {
    // The extra segment flags count as well: a relro section must come out as exactly readable and
    // writable.
    VARN_CHECK(flags == (elf::PF_R | elf::PF_W), relro_flags_site);
    if (relro_segment_ == nullptr) make_output_segment(elf::PT_GNU_RELRO, elf::PF_R | elf::PF_W);
    relro_segment_->add_output_section_to_nonload(section, flags);
  }

  if (strcmp(section->name(), ".interp") == 0 &&
      !(clause.saw_sections_clause() && clause.phdrs_elements() != nullptr)) {
    // A second .interp section is reported but still joins the existing segment.
    if (interp_segment_ != nullptr)
      report_warning(
          _("multiple '.interp' sections in input files may cause confusing "
            "PT_INTERP segment"));
    else
      make_output_segment(elf::PT_INTERP, flags);
    interp_segment_->add_output_section_to_nonload(section, flags);
  }
}

}  // namespace varn
