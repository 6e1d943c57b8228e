// Compressed debug output: an unallocated .debug section assembled in its
// postprocessing buffer and compressed with zlib behind a "ZLIB" header
// (renamed to .zdebug) or an ELF compression header (flagged
// SHF_COMPRESSED) when its final size is computed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "output/output.h"
#include "output/section_warnings.h"

namespace varn {

class General_options;

class Output_compressed_section : public Output_section {
 public:
  // OPTIONS (not owned) gives the compression kind and level.
  Output_compressed_section(const General_options* options, const char* name)
      : Output_section(name, 0), options_(options), original_name_(name) {
    set_after_input_sections();
    set_requires_postprocessing();
  }

  // Compresses the assembled contents; without zlib's help the section keeps
  // them as they are, with a warning.
  void set_final_data_size() override;

 protected:
  void do_write(Image_output_file* image) override;
  // Undoes what compressing changed, for a new pass to compress again.
  void do_clear_placement() override;

 private:
  const General_options* options_;
  // The statement's name, which every pass renames from.
  const char* original_name_;
  // The header and the compressed stream; none when not compressed.
  std::unique_ptr<unsigned char[]> compressed_data_;
  // The .zdebug name; the section's name points into it once it changes.
  std::string new_section_name_;
  // The flags compressing added.
  uint64_t added_flags_ = 0;
  Section_warnings warnings_;
};

}  // namespace varn
