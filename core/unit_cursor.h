// Reading the bytes of one DWARF unit without passing its end.
#pragma once

#include <cstdint>
#include <cstring>

#include "core/byte_order.h"
#include "core/dwarf_reader.h"

namespace varn {

// A bounded cursor over the bytes of one unit (of debugging information,
// or of macro information): every read is checked against the end, and a
// read past it leaves the cursor failed, with zeros and nulls read.
class Unit_cursor {
 public:
  Unit_cursor(const unsigned char* p, const unsigned char* end, bool big_endian)
      : p_(p), end_(end), big_endian_(big_endian) {}

  const unsigned char* position() const { return p_; }
  bool ok() const { return ok_; }

  bool has(uint64_t bytes) {
    if (ok_ && bytes <= static_cast<uint64_t>(end_ - p_)) return true;
    ok_ = false;
    return false;
  }

  // A fixed-size unsigned value of BYTES bytes (1 to 8); 0 after an overrun.
  uint64_t fixed(unsigned int bytes) {
    if (!has(bytes)) return 0;
    uint64_t value = 0;
    switch (bytes) {
      case 1:
        value = *p_;
        break;
      case 2:
        value = load_uint<uint16_t>(p_, big_endian_);
        break;
      case 4:
        value = load_uint<uint32_t>(p_, big_endian_);
        break;
      case 8:
        value = load_uint<uint64_t>(p_, big_endian_);
        break;
      default:
        for (unsigned int i = 0; i < bytes; ++i) {
          unsigned int shift = 8 * (big_endian_ ? bytes - 1 - i : i);
          value |= static_cast<uint64_t>(p_[i]) << shift;
        }
    }
    p_ += bytes;
    return value;
  }

  uint64_t uleb() {
    if (!ok_) return 0;
    // Most values fit in one byte.
    if (p_ < end_ && *p_ < 0x80) return *p_++;
    size_t length;
    uint64_t value = read_unsigned_leb128(p_, end_, &length);
    if (length == 0) {
      ok_ = false;
      return 0;
    }
    p_ += length;
    return value;
  }

  int64_t sleb() {
    if (!ok_) return 0;
    size_t length;
    int64_t value = read_signed_leb128(p_, end_, &length);
    if (length == 0) {
      ok_ = false;
      return 0;
    }
    p_ += length;
    return value;
  }

  // BYTES bytes in place; null after an overrun.
  const unsigned char* block(uint64_t bytes) {
    if (!has(bytes)) return nullptr;
    const unsigned char* start = p_;
    p_ += bytes;
    return start;
  }

  // A NUL-terminated string in place; null when no NUL comes before the end.
  const char* string() {
    if (!ok_) return nullptr;
    const void* nul = memchr(p_, 0, static_cast<size_t>(end_ - p_));
    if (nul == nullptr) {
      ok_ = false;
      return nullptr;
    }
    const char* start = reinterpret_cast<const char*>(p_);
    p_ = static_cast<const unsigned char*>(nul) + 1;
    return start;
  }

 private:
  const unsigned char* p_;
  const unsigned char* end_;
  bool big_endian_;
  bool ok_ = true;
};

}  // namespace varn
