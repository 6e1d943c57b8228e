// The layout of one link: the output sections in creation order, the
// program segments, the pool of section names and the script state that
// drives them.  Output sections for a script's SECTIONS clause are made here,
// and allocated sections join program segments.
#pragma once

#include <cstdint>
#include <vector>

#include "core/stringpool.h"
#include "core/varn.h"

namespace varn {

class Output_data;
class Output_layout;
class Output_reduced_debug_abbrev_section;
class Output_reduced_debug_info_section;
class Output_section;
class Output_section_data;
class Script_state;

// One program segment under construction.
class Output_program_segment {
 public:
  // A load segment keeps one member list per section order value.
  static constexpr int order_count = 30;

  // The flags of a PT_TLS segment are always PF_R.
  Output_program_segment(uint32_t type, uint32_t flags);
  Output_program_segment(const Output_program_segment&) = delete;
  Output_program_segment& operator=(const Output_program_segment&) = delete;

  uint32_t type() const { return type_; }
  uint32_t flags() const { return flags_; }
  uint64_t vaddr() const { return vaddr_; }
  uint64_t paddr() const { return paddr_; }
  uint64_t addralign() const { return addralign_; }
  // A note segment takes its first section's alignment.
  void set_addralign(uint64_t align) { addralign_ = align; }
  uint64_t minimum_p_align() const { return min_p_align_; }
  void set_minimum_p_align(uint64_t align) { min_p_align_ = align; }
  bool are_addresses_set() const { return are_addresses_set_; }
  bool is_align_known() const { return is_align_known_; }
  bool is_large_data_segment() const { return is_large_data_segment_; }
  void set_is_large_data_segment() { is_large_data_segment_ = true; }
  bool is_unique_segment() const { return is_unique_segment_; }
  void set_is_unique_segment() { is_unique_segment_ = true; }
  const std::vector<Output_data*>& output_list(int order) const { return output_lists_[order]; }

  // Sets the virtual and the physical address together.
  void set_addresses(uint64_t vaddr, uint64_t paddr);
  // ORs FLAGS into the segment's flags (PT_TLS keeps PF_R).
  void update_flags_for_output_section(uint32_t flags);
  // Puts DATA at the front of list 0 (a section with a start address).
  void add_initial_output_data(Output_data* data);
  // Adds SECTION to a load segment, in the list of its order.
  void add_output_section_to_load(Output_layout* layout, Output_section* section, uint32_t flags);
  // Adds SECTION to a segment that is not loadable.
  void add_output_section_to_nonload(Output_section* section, uint32_t flags);

 private:
  std::vector<Output_data*> output_lists_[order_count];
  uint64_t vaddr_ = 0;
  uint64_t paddr_ = 0;
  uint64_t addralign_ = 0;
  uint64_t min_p_align_ = 0;
  uint32_t type_;
  uint32_t flags_;
  bool is_align_known_ = false;
  bool are_addresses_set_ = false;
  bool is_large_data_segment_ = false;
  bool is_unique_segment_ = false;
};

// The layout object; one per link.  It owns the sections and segments it
// makes, and the output-section data that scripts create.
class Output_layout {
 public:
  // SCRIPT_STATE (not owned) holds the SECTIONS clause being laid out.
  explicit Output_layout(Script_state* script_state) : script_state_(script_state) {}
  ~Output_layout();
  Output_layout(const Output_layout&) = delete;
  Output_layout& operator=(const Output_layout&) = delete;

  Script_state* script_state() const { return script_state_; }
  const std::vector<Output_program_segment*>& segments() const { return segments_; }
  const std::vector<Output_section*>& sections() const { return sections_; }
  Stringpool_template<char>& section_name_pool() { return namepool_; }

  // The output-section data that scripts create (fills, dot moves, data
  // statements), listed only while recording is on.
  bool record_script_data() const { return record_script_data_; }
  void set_record_script_data(bool value) { record_script_data_ = value; }
  const std::vector<Output_section_data*>& script_data() const { return script_data_; }
  // Takes DATA, which a script statement made; the layout frees it.
  void add_script_data(Output_section_data* data) {
    owned_script_data_.push_back(data);
    if (record_script_data_) script_data_.push_back(data);
  }

  Output_reduced_debug_abbrev_section* reduced_debug_abbrev_section() const {
    return debug_abbrev_;
  }
  Output_reduced_debug_info_section* reduced_debug_info_section() const { return debug_info_; }
  // Segments are being formed: new allocated sections join one at once.
  bool sections_are_attached() const { return sections_are_attached_; }
  void set_sections_are_attached() { sections_are_attached_ = true; }
  // A section-ordering input exists.
  bool is_section_ordering_specified() const { return section_ordering_specified_; }
  void set_section_ordering_specified() { section_ordering_specified_ = true; }

  const std::vector<Output_section*>& unattached_sections() const { return unattached_; }
  Output_program_segment* tls_segment() const { return tls_segment_; }
  Output_program_segment* relro_segment() const { return relro_segment_; }
  Output_program_segment* interp_segment() const { return interp_segment_; }

  // Makes the output section of a SECTIONS statement named NAME (the
  // statement keeps the text alive) with FLAGS (0 for NOLOAD, else SHF_ALLOC):
  // its class, order, sort and patch-space flags and hole filler; records it
  // and attaches it to a segment when segments are being formed.
  Output_section* make_output_section_for_script(const char* name, uint64_t flags, bool is_noload);
  // The position class of an allocated section.
  uint32_t default_section_order(const Output_section* section) const;

  // Makes a segment and appends it to the segments.
  Output_program_segment* make_output_segment(uint32_t type, uint32_t flags);
  // Puts SECTION into the segments it belongs to (or among the unattached).
  void attach_section_to_segment(Output_section* section);

 private:
  Script_state* script_state_;
  std::vector<Output_program_segment*> segments_;
  std::vector<Output_section*> sections_;
  Stringpool_template<char> namepool_;
  bool record_script_data_ = false;
  std::vector<Output_section_data*> script_data_;
  std::vector<Output_section_data*> owned_script_data_;
  Output_reduced_debug_abbrev_section* debug_abbrev_ = nullptr;
  Output_reduced_debug_info_section* debug_info_ = nullptr;
  bool sections_are_attached_ = false;
  bool section_ordering_specified_ = false;
  std::vector<Output_section*> unattached_;
  Output_program_segment* tls_segment_ = nullptr;
  Output_program_segment* relro_segment_ = nullptr;
  Output_program_segment* interp_segment_ = nullptr;
};

}  // namespace varn
