// Compression of debug output sections.
#include "output/compressed_output.h"

#include <zlib.h>

#include <cstring>

#include "core/diagnostics.h"
#include "core/elf_constants.h"
#include "core/parameters.h"
#include "core/target.h"
#include "options/options.h"

namespace varn {

namespace {

// Turns the assembled contents of a debug section into their final bytes when the section's size
// is fixed. Sizing fills the postprocessing buffer, compresses it behind a header laid out for the
// chosen format, and changes the section's name or flags to match. Writing later copies either
// that result or the plain buffer, depending on whether compressed data is held. Clearing the
// placement drops the result and restores name and flags, so that sizing can run again.
constexpr Check_site header_size_site{"output/compressed_output.cc", 247, "set_final_data_size"};

// Writes the low bytes of the value in either byte order: 0x0102 in 4 bytes gives 00 00 01 02
// big-endian and 02 01 00 00 little-endian.
void store(unsigned char* p, uint64_t value, int bytes, bool big_endian) {
  for (int i = 0; i < bytes; ++i)
    p[big_endian ? bytes - 1 - i : i] = static_cast<unsigned char>(value >> (8 * i));
}

}  // namespace

void Output_compressed_section::set_final_data_size() {
  const uint64_t uncompressed_size = current_data_size_for_child();
  write_to_postprocessing_buffer();
  // Taken after the write, which may have grown the buffer.
  const unsigned char* contents = postprocessing_buffer();

  const Target& target = Run_context::target();
  const int target_size = target.get_size();
  const char* kind = options_->compress_debug_sections.value;
  const bool gnu_form = strcmp(kind, "zlib-gnu") == 0;
  const bool elf_form = strcmp(kind, "zlib-gabi") == 0 || strcmp(kind, "zlib") == 0;

  uint64_t size = uncompressed_size;
  if (gnu_form || elf_form) {
    uint32_t header_size = 12;
    if (elf_form) {
      VARN_CHECK(target_size == 32 || target_size == 64, header_size_site);
      // The 64-bit ELF header takes 4 + 4 + 8 + 8 = 24 bytes. The 32-bit one (4 + 4 + 4) and the
      // "ZLIB" form (4 + 8) both take 12.
      if (target_size == 64) header_size = 24;
    }
    // zlib's bound for a stream of this size, with room to spare.
    const uint32_t room = static_cast<uint32_t>(uncompressed_size + uncompressed_size / 1000 + 128);
    compressed_data_ = std::make_unique<unsigned char[]>(uint64_t{header_size} + room);
    // Passed to zlib as the capacity after the header, and overwritten with the stream's real
    // length.
    uLongf compressed_size = room;
    const int level = options_->optimize.value <= 0 ? 1 : 9;
    if (compress2(compressed_data_.get() + header_size, &compressed_size, contents,
                  uncompressed_size, level) != Z_OK) {
      // With no compressed data held, the size stays the uncompressed one and do_write copies the
      // plain buffer.
      compressed_data_.reset();
    } else {
      size = header_size + compressed_size;
      unsigned char* header = compressed_data_.get();
      if (gnu_form) {
        memcpy(header, "ZLIB", 4);
        // This size is big-endian whatever the target's byte order, unlike the ELF header fields.
        store(header + 4, uncompressed_size, 8, true);
        // .debug_info becomes .zdebug_info.
        new_section_name_ = std::string(".z") + (original_name_ + 1);
        set_name(new_section_name_.c_str());
      } else {
        // Must be worked out before the flag is set. A flag that was already present is left out,
        // so clearing the placement does not remove it.
        added_flags_ = elf::SHF_COMPRESSED & ~flags();
        set_flags(flags() | elf::SHF_COMPRESSED);
        const bool big_endian = target.is_big_endian();
        if (target_size == 32) {
          store(header, 1, 4, big_endian);  // ELFCOMPRESS_ZLIB
          store(header + 4, uncompressed_size, 4, big_endian);
          store(header + 8, addralign(), 4, big_endian);
        } else {
          store(header, 1, 4, big_endian);
          store(header + 4, 0, 4, big_endian);  // ch_reserved
          store(header + 8, uncompressed_size, 8, big_endian);
          store(header + 16, addralign(), 8, big_endian);
        }
      }
    }
  }
  if (compressed_data_ == nullptr) warnings_.warn(_("not compressing section data: zlib error"));
  set_transformed_data_size(size);
}

void Output_compressed_section::do_clear_placement() {
  // The running size becomes the contents' again.
  Output_section::do_clear_placement();
  // A fixed size keeps what it was computed from.
  if (is_data_size_valid()) return;
  compressed_data_.reset();
  set_name(original_name_);
  set_flags(flags() & ~added_flags_);
  added_flags_ = 0;
  warnings_.end_pass();
}

void Output_compressed_section::do_write(Image_output_file* image) {
  const uint64_t size = data_size();
  unsigned char* view = image->get_output_view(offset(), size);
  const unsigned char* source =
      compressed_data_ != nullptr ? compressed_data_.get() : postprocessing_buffer();
  memcpy(view, source, size);
}

}  // namespace varn
