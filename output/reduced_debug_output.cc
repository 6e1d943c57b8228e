// Reduced .debug_abbrev and .debug_info output sections.
#include "output/reduced_debug_output.h"

#include <cstring>

#include "core/diagnostics.h"
#include "core/parameters.h"
#include "core/target.h"

namespace varn {

namespace {

constexpr Check_site keep_unreduced_site{"output/reduced_debug_output.cc", 300, "keep_unreduced"};

constexpr uint64_t tag_compile_unit = 0x11;

bool target_is_big_endian() { return Run_context::target().is_big_endian(); }

// Reads the SIZE-byte value at *P in the target byte order and advances *P.
uint64_t read_target(const unsigned char** p, int size) {
  bool big_endian = target_is_big_endian();
  uint64_t value = 0;
  for (int i = 0; i < size; ++i) {
    int shift = big_endian ? 8 * (size - 1 - i) : 8 * i;
    value |= static_cast<uint64_t>((*p)[i]) << shift;
  }
  *p += size;
  return value;
}

uint16_t read_target_u16(const unsigned char** p) {
  return static_cast<uint16_t>(read_target(p, 2));
}
uint32_t read_target_u32(const unsigned char** p) {
  return static_cast<uint32_t>(read_target(p, 4));
}

// Appends VALUE as SIZE bytes in the target byte order.
void append_target(std::vector<unsigned char>* out, uint64_t value, int size) {
  bool big_endian = target_is_big_endian();
  for (int i = 0; i < size; ++i) {
    int shift = big_endian ? 8 * (size - 1 - i) : 8 * i;
    out->push_back(static_cast<unsigned char>(value >> shift));
  }
}

void append_u16(std::vector<unsigned char>* out, uint16_t value) { append_target(out, value, 2); }
void append_u32(std::vector<unsigned char>* out, uint32_t value) { append_target(out, value, 4); }
void append_zero_word32(std::vector<unsigned char>* out) { out->insert(out->end(), 4, 0); }

void write_uleb128(std::vector<unsigned char>* out, uint64_t value) {
  do {
    unsigned char byte = value & 0x7f;
    value >>= 7;
    if (value != 0) byte |= 0x80;
    out->push_back(byte);
  } while (value != 0);
}

size_t uleb128_length(uint64_t value) {
  size_t length = 1;
  while ((value >>= 7) != 0) ++length;
  return length;
}

// Reads a LEB128 value at *P, which must end before END; false when it
// runs into END.  Ten bytes contribute at most; an eleventh is taken
// without contributing, and one that continues even then stops the read
// with a warning through WARNINGS.
bool read_leb128(const unsigned char** p, const unsigned char* end, uint64_t* value,
                 Section_warnings* warnings) {
  uint64_t result = 0;
  int count = 0;
  for (;;) {
    if (*p >= end) return false;
    unsigned char byte = *(*p)++;
    ++count;
    if (count <= 10) result |= static_cast<uint64_t>(byte & 0x7f) << (7 * (count - 1));
    if ((byte & 0x80) == 0) break;
    if (count == 11) {
      warnings->warn(_("Unusually large LEB128 decoded, debug information may be corrupted"));
      break;
    }
  }
  *value = result;
  return true;
}

// Moves *P past COUNT bytes, which must lie before END.
bool skip_bytes(const unsigned char** p, const unsigned char* end, uint64_t count) {
  if (count > static_cast<uint64_t>(end - *p)) return false;
  *p += count;
  return true;
}

// Moves *P past a block whose SIZE-byte length comes first.
bool skip_block(const unsigned char** p, const unsigned char* end, int size) {
  if (end - *p < size) return false;
  return skip_bytes(p, end, read_target(p, size));
}

// Finds the end of the entry at ENTRY whose attributes and forms are the
// pairs at ATTRIBUTES (up to ATTRIBUTES_END); the entry must end before
// SECTION_END.
bool scan_die_end(const unsigned char* entry, const unsigned char* attributes,
                  const unsigned char* attributes_end, const unsigned char** entry_end,
                  const unsigned char* section_end, unsigned int address_size,
                  bool offsets_are_64_bit, Section_warnings* warnings) {
  const unsigned char* p = entry;
  const unsigned char* a = attributes;
  for (;;) {
    uint64_t attribute, form;
    if (!read_leb128(&a, attributes_end, &attribute, warnings) ||
        !read_leb128(&a, attributes_end, &form, warnings))
      return false;
    if (attribute == 0 && form == 0) {
      *entry_end = p;
      return true;
    }
    if (p >= section_end) return false;
    bool ok;
    uint64_t value;
    switch (form) {
      case 0x01:  // addr
      case 0x10:  // ref_addr
        ok = skip_bytes(&p, section_end, address_size);
        break;
      case 0x03:  // block2
        ok = skip_block(&p, section_end, 2);
        break;
      case 0x04:  // block4
        ok = skip_block(&p, section_end, 4);
        break;
      case 0x05:  // data2
      case 0x12:  // ref2
        ok = skip_bytes(&p, section_end, 2);
        break;
      case 0x06:  // data4
      case 0x13:  // ref4
        ok = skip_bytes(&p, section_end, 4);
        break;
      case 0x07:  // data8
      case 0x14:  // ref8
      case 0x20:  // ref_sig8
        ok = skip_bytes(&p, section_end, 8);
        break;
      case 0x08: {  // string
        const void* nul = memchr(p, 0, static_cast<size_t>(section_end - p));
        ok = nul != nullptr;
        if (ok) p = static_cast<const unsigned char*>(nul) + 1;
        break;
      }
      case 0x09:  // block
      case 0x18:  // exprloc
        ok = read_leb128(&p, section_end, &value, warnings) && skip_bytes(&p, section_end, value);
        break;
      case 0x0a:  // block1
        ok = skip_block(&p, section_end, 1);
        break;
      case 0x0b:  // data1
      case 0x0c:  // flag
      case 0x11:  // ref1
        ok = skip_bytes(&p, section_end, 1);
        break;
      case 0x0d:  // sdata
      case 0x0f:  // udata
      case 0x15:  // ref_udata
        ok = read_leb128(&p, section_end, &value, warnings);
        break;
      case 0x0e:  // strp
      case 0x17:  // sec_offset
        ok = skip_bytes(&p, section_end, offsets_are_64_bit ? 8 : 4);
        break;
      case 0x19:  // flag_present
        ok = true;
        break;
      default:
        ok = false;
        break;
    }
    if (!ok) return false;
  }
}

}  // namespace

// Output_reduced_debug_abbrev_section

void Output_reduced_debug_abbrev_section::fail(const char* message) {
  warnings_.warn(message);
  failed_ = true;
}

void Output_reduced_debug_abbrev_section::keep_unreduced() {
  // A table already sized as reduced can no longer change.
  VARN_CHECK(!is_data_size_valid(), keep_unreduced_site);
  // The units may have failed before they asked for a number.
  if (!sized_ && !failed_) assemble();
  failed_ = true;
}

// The buffer covers the running size once written (it grows to it).
const unsigned char* Output_reduced_debug_abbrev_section::assemble() {
  write_to_postprocessing_buffer();
  return postprocessing_buffer() + current_data_size_for_child();
}

void Output_reduced_debug_abbrev_section::set_final_data_size() {
  if (is_data_size_valid()) return;
  if (info_ != nullptr) info_->finalize_data_size();
  reduce();
  set_transformed_data_size(failed_ ? current_data_size_for_child() : data_.size());
}

void Output_reduced_debug_abbrev_section::do_clear_placement() {
  // The running size becomes the unreduced tables' again.
  Output_section::do_clear_placement();
  // A fixed size keeps the table it was computed from.
  if (is_data_size_valid()) return;
  data_.clear();
  mapping_.clear();
  sized_ = false;
  count_ = 0;
  failed_ = false;
  warnings_.end_pass();
}

void Output_reduced_debug_abbrev_section::reduce() {
  if (sized_ || failed_) return;
  const unsigned char* end = assemble();
  const unsigned char* buffer = postprocessing_buffer();

  const char* beyond_end =
      _("Debug abbreviations extend beyond .debug_abbrev section; "
        "failed to reduce debug abbreviations");
  const unsigned char* p = buffer;
  while (p < end) {
    uint64_t table_offset = static_cast<uint64_t>(p - buffer);
    for (;;) {
      if (p >= end) {
        fail(
            "Debug abbreviations extend beyond .debug_abbrev section; failed to reduce debug "
            "abbreviations");
        return;
      }
      const unsigned char* number_start = p;
      uint64_t number, tag;
      if (!read_leb128(&p, end, &number, &warnings_)) return fail(beyond_end);
      if (number == 0) {
        // A zero written in more bytes than one ends no table.
        if (p - number_start != 1) return fail(beyond_end);
        break;
      }
      if (!read_leb128(&p, end, &tag, &warnings_) || p >= end) return fail(beyond_end);
      ++p;  // the children flag
      const unsigned char* attributes = p;
      const unsigned char* q = attributes;
      while (q + 1 < end && (q[0] != 0 || q[1] != 0)) ++q;
      if (q + 1 >= end) return fail(beyond_end);
      p = q + 2;
      if (tag == tag_compile_unit) {
        ++count_;
        write_uleb128(&data_, count_);
        write_uleb128(&data_, tag_compile_unit);
        data_.push_back(0);  // no children
        mapping_[{table_offset, number}] = Kept{count_, data_.size()};
        data_.insert(data_.end(), attributes, p);
      }
    }
  }
  data_.push_back(0);
  sized_ = true;
}

bool Output_reduced_debug_abbrev_section::lookup_kept_abbreviation(
    uint64_t table_offset, uint64_t old_number, uint64_t* new_number,
    const unsigned char** attributes, const unsigned char** attributes_end) {
  reduce();
  if (failed_) return false;
  auto found = mapping_.find({table_offset, old_number});
  if (found == mapping_.end()) return false;
  *new_number = found->second.new_number;
  *attributes = data_.data() + found->second.data_offset;
  *attributes_end = data_.data() + data_.size();
  return true;
}

void Output_reduced_debug_abbrev_section::do_write(Image_output_file* image) {
  uint64_t size = data_size();
  unsigned char* view = image->get_output_view(offset(), size);
  if (size != 0) memcpy(view, failed_ ? postprocessing_buffer() : data_.data(), size);
}

// Output_reduced_debug_info_section

void Output_reduced_debug_info_section::fail(const char* message) {
  warnings_.warn(message);
  failed_ = true;
  set_transformed_data_size(current_data_size_for_child());
  if (abbreviations_ != nullptr) abbreviations_->keep_unreduced();
}

void Output_reduced_debug_info_section::set_final_data_size() {
  // The abbreviation section may have sized this one already.
  if (failed_ || is_data_size_valid()) return;
  write_to_postprocessing_buffer();
  unsigned char* buffer = postprocessing_buffer();
  const unsigned char* end = buffer + current_data_size_for_child();

  const char* beyond_end =
      _("Debug info extends beyond .debug_info section; failed to reduce debug info");
  const char* invalid_die = _("Invalid DIE in debug info; failed to reduce debug info");
  const unsigned char* cur = buffer;
  while (cur < end) {
    if (end - cur < 4) return fail(beyond_end);
    uint32_t length = read_target_u32(&cur);
    // 64-bit units are not reduced.
    if (length == 0xffffffff)
      return fail(_("Extremely large compile unit in debug info; failed to reduce debug info"));
    uint64_t left = static_cast<uint64_t>(end - cur);
    const unsigned char* next = length < left ? cur + length : end;
    if (left <= 7) return fail(beyond_end);

    uint16_t version = read_target_u16(&cur);
    uint32_t abbrev_offset = read_target_u32(&cur);
    unsigned int address_size = *cur++;
    uint64_t number;
    if (!read_leb128(&cur, end, &number, &warnings_)) return fail(invalid_die);

    // A unit whose first entry's abbreviation was not kept cannot be
    // reduced.
    uint64_t new_number;
    const unsigned char* attributes;
    const unsigned char* attributes_end;
    if (abbreviations_ == nullptr ||
        !abbreviations_->lookup_kept_abbreviation(abbrev_offset, number, &new_number, &attributes,
                                                  &attributes_end))
      return fail(invalid_die);

    const unsigned char* entry_end;
    if (!scan_die_end(cur, attributes, attributes_end, &entry_end, end, address_size, false,
                      &warnings_))
      return fail(invalid_die);
    uint64_t entry_size = static_cast<uint64_t>(entry_end - cur);

    append_u32(&data_, static_cast<uint32_t>(7 + uleb128_length(new_number) + entry_size));
    append_u16(&data_, version);
    append_zero_word32(&data_);
    data_.push_back(static_cast<unsigned char>(address_size));
    write_uleb128(&data_, new_number);
    data_.insert(data_.end(), cur, entry_end);
    cur = next;
  }
  set_transformed_data_size(data_.size());
}

void Output_reduced_debug_info_section::do_clear_placement() {
  // The running size becomes the unreduced units' again.
  Output_section::do_clear_placement();
  // A fixed size keeps the units it was computed from.
  if (is_data_size_valid()) return;
  data_.clear();
  failed_ = false;
  warnings_.end_pass();
}

void Output_reduced_debug_info_section::do_write(Image_output_file* image) {
  uint64_t size = data_size();
  unsigned char* view = image->get_output_view(offset(), size);
  if (size != 0) memcpy(view, failed_ ? postprocessing_buffer() : data_.data(), size);
}

}  // namespace varn
