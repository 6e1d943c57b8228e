// Reduced debug output: .debug_abbrev and .debug_info cut down to the first
// entry of each compilation unit and the compile-unit abbreviations, for
// consumers that only need to find each unit's line table.
#pragma once

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "output/output.h"
#include "output/section_warnings.h"

namespace varn {

class Output_reduced_debug_info_section;

class Output_reduced_debug_abbrev_section : public Output_section {
 public:
  explicit Output_reduced_debug_abbrev_section(const char* name) : Output_section(name, 0) {
    set_after_input_sections();
    set_requires_postprocessing();
  }

  // The new number of abbreviation OLD_NUMBER of the table at TABLE_OFFSET,
  // and its kept attribute list, which ends before *ATTRIBUTES_END; false
  // when it was not kept.
  bool lookup_kept_abbreviation(uint64_t table_offset, uint64_t old_number, uint64_t* new_number,
                                const unsigned char** attributes,
                                const unsigned char** attributes_end);
  bool failed() const { return failed_; }
  // Keeps the unreduced table, because the units that use it stay
  // unreduced too.
  void keep_unreduced();

  // Sizes the info section first: whether this table may be reduced
  // depends on whether its units could be.
  void set_final_data_size() override;

 protected:
  void do_write(Image_output_file* image) override;
  // Forgets the new table, for a new pass to reduce again.
  void do_clear_placement() override;

 private:
  friend class Output_reduced_debug_info_section;

  // Copies the input tables into the postprocessing buffer; returns the
  // end of what they fill.
  const unsigned char* assemble();
  // Builds the new table, once; sizes nothing.
  void reduce();
  // Gives up the reduction with MESSAGE: the unreduced bytes are written.
  void fail(const char* message);

  struct Kept {
    uint64_t new_number;
    uint64_t data_offset;
  };

  std::vector<unsigned char> data_;
  std::map<std::pair<uint64_t, uint64_t>, Kept> mapping_;
  bool sized_ = false;
  uint32_t count_ = 0;
  bool failed_ = false;
  // The section whose units use this table; not owned.
  Output_reduced_debug_info_section* info_ = nullptr;
  Section_warnings warnings_;
};

class Output_reduced_debug_info_section : public Output_section {
 public:
  explicit Output_reduced_debug_info_section(const char* name) : Output_section(name, 0) {
    set_after_input_sections();
    set_requires_postprocessing();
  }

  // The section whose new numbers the reduced units use; not owned.
  void set_abbreviations(Output_reduced_debug_abbrev_section* abbreviations) {
    abbreviations_ = abbreviations;
    abbreviations->info_ = this;
  }

  void set_final_data_size() override;
  bool failed() const { return failed_; }

 protected:
  void do_write(Image_output_file* image) override;
  // Forgets the reduced units, for a new pass to reduce again.
  void do_clear_placement() override;

 private:
  // Gives up the reduction with MESSAGE: the unreduced bytes are written.
  void fail(const char* message);

  std::vector<unsigned char> data_;
  Output_reduced_debug_abbrev_section* abbreviations_ = nullptr;
  bool failed_ = false;
  Section_warnings warnings_;
};

}  // namespace varn
