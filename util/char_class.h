// One table of character-class bits, shared by argument splitting, the
// demanglers and the name mangling of raw binary inputs.
#pragma once

#include <cstdint>

namespace varn {

// Each basic class is a single bit, so one table entry can hold several and masks combine with |;
// char_alpha, for instance, is 0x088.
enum Char_class : uint16_t {
  char_blank = 0x001,
  char_control = 0x002,
  char_digit = 0x004,
  char_lower = 0x008,
  char_printable = 0x010,
  char_punctuation = 0x020,
  char_space = 0x040,
  char_upper = 0x080,
  char_xdigit = 0x100,
  char_identifier = 0x200,
  char_vertical_space = 0x400,
  char_nonvertical_space = 0x800,
  char_alpha = char_lower | char_upper,
  char_alnum = char_lower | char_upper | char_digit,
};

namespace char_class_detail {

// Compares against fixed ASCII ranges, so the result does not depend on the locale. For 'a' the
// bits are lower, printable, xdigit and identifier: 0x318.
constexpr uint16_t classify(int c) {
  uint16_t bits = 0;
  bool digit = c >= '0' && c <= '9';
  bool lower = c >= 'a' && c <= 'z';
  bool upper = c >= 'A' && c <= 'Z';
  if (c == ' ' || c == '\t') bits |= char_blank;
  if (c < 0x20 || c == 0x7f) bits |= char_control;
  if (digit) bits |= char_digit;
  if (lower) bits |= char_lower;
  if (c >= 0x20 && c <= 0x7e) bits |= char_printable;
  if (c > 0x20 && c <= 0x7e && !digit && !lower && !upper) bits |= char_punctuation;
  if (c == ' ' || (c >= '\t' && c <= '\r')) bits |= char_space;
  if (upper) bits |= char_upper;
  if (digit || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')) bits |= char_xdigit;
  // Digits are left out, so a caller that accepts them must add char_digit to the mask.
  if (lower || upper || c == '_') bits |= char_identifier;
  if (c == '\n' || c == '\r') bits |= char_vertical_space;
  // NUL counts here but not in char_space, so a skip over char_space stops at the end of a string.
  if (c == 0 || c == '\t' || c == '\v' || c == '\f' || c == ' ') bits |= char_nonvertical_space;
  return bits;
}

// The constexpr constructor lets the table below be computed at compile time, so lookups need no
// setup at run time.
struct Table {
  uint16_t entries[256];
  constexpr Table() : entries{} {
    // Bytes 0x80 and above carry no class.
    for (int c = 0; c < 0x80; ++c) entries[c] = classify(c);
  }
  constexpr uint16_t operator[](unsigned char c) const { return entries[c]; }
};

}  // namespace char_class_detail

// Indexed by an unsigned byte value.
inline constexpr char_class_detail::Table char_class_table;

// True when at least one of the bits matches, not necessarily all, which is what combined masks
// such as char_alnum rely on.
inline bool char_has_class(unsigned char c, uint16_t bits) {
  return (char_class_table[c] & bits) != 0;
}
// A byte of 0x80 or above, negative where char is signed, becomes an index from 128 to 255 and so
// has no class.
inline bool char_is_digit(char c) {
  return char_has_class(static_cast<unsigned char>(c), char_digit);
}
inline bool char_is_lower(char c) {
  return char_has_class(static_cast<unsigned char>(c), char_lower);
}
inline bool char_is_upper(char c) {
  return char_has_class(static_cast<unsigned char>(c), char_upper);
}
inline bool char_is_alpha(char c) {
  return char_has_class(static_cast<unsigned char>(c), char_alpha);
}
inline bool char_is_alnum(char c) {
  return char_has_class(static_cast<unsigned char>(c), char_alnum);
}
inline bool char_is_xdigit(char c) {
  return char_has_class(static_cast<unsigned char>(c), char_xdigit);
}
inline bool char_is_space(char c) {
  return char_has_class(static_cast<unsigned char>(c), char_space);
}
inline bool char_is_print(char c) {
  return char_has_class(static_cast<unsigned char>(c), char_printable);
}

}  // namespace varn
