// Reading and writing fixed-size integers in a chosen byte order, from and
// to bytes of any alignment.
#pragma once

#include <cstdint>

namespace varn {

template <typename T>
inline T load_uint(const unsigned char* p, bool big_endian) {
  T value = 0;
  if (big_endian) {
    for (unsigned i = 0; i < sizeof(T); ++i) value = static_cast<T>(value << 8 | p[i]);
  } else {
    for (unsigned i = sizeof(T); i-- > 0;) value = static_cast<T>(value << 8 | p[i]);
  }
  return value;
}

template <typename T>
inline void store_uint(unsigned char* p, T value, bool big_endian) {
  for (unsigned i = 0; i < sizeof(T); ++i) {
    unsigned char byte = static_cast<unsigned char>(value >> (8 * i));
    p[big_endian ? sizeof(T) - 1 - i : i] = byte;
  }
}

inline uint16_t load_le16(const unsigned char* p) { return load_uint<uint16_t>(p, false); }
inline uint32_t load_le32(const unsigned char* p) { return load_uint<uint32_t>(p, false); }
inline uint64_t load_le64(const unsigned char* p) { return load_uint<uint64_t>(p, false); }

}  // namespace varn
