// Reading and writing fixed-size integers in a chosen byte order, from and
// to bytes of any alignment.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace varn {

// VALUE with its bytes in the other order.
template <typename T>
inline T swap_bytes(T value) {
  static_assert(sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4 || sizeof(T) == 8);
  if constexpr (sizeof(T) == 2)
    return static_cast<T>(__builtin_bswap16(static_cast<uint16_t>(value)));
  else if constexpr (sizeof(T) == 4)
    return static_cast<T>(__builtin_bswap32(static_cast<uint32_t>(value)));
  else if constexpr (sizeof(T) == 8)
    return static_cast<T>(__builtin_bswap64(static_cast<uint64_t>(value)));
  else
    return value;
}

// One unaligned load or store, and a byte swap when the order is not the
// machine's own.
template <typename T>
inline T load_uint(const unsigned char* p, bool big_endian) {
  T value;
  memcpy(&value, p, sizeof(T));
  if (big_endian != (std::endian::native == std::endian::big)) value = swap_bytes(value);
  return value;
}

template <typename T>
inline void store_uint(unsigned char* p, T value, bool big_endian) {
  if (big_endian != (std::endian::native == std::endian::big)) value = swap_bytes(value);
  memcpy(p, &value, sizeof(T));
}

inline uint16_t load_le16(const unsigned char* p) { return load_uint<uint16_t>(p, false); }
inline uint32_t load_le32(const unsigned char* p) { return load_uint<uint32_t>(p, false); }
inline uint64_t load_le64(const unsigned char* p) { return load_uint<uint64_t>(p, false); }

}  // namespace varn
