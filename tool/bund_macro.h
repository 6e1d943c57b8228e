// Macro information of split units, rewritten into a form that readers of
// a package take.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace varn {

// What a unit's macro entries name strings through: the unit's table of
// string offsets and the string section its entries point into, read in
// the input's byte order.
struct Macro_strings {
  std::span<const unsigned char> offsets;
  std::span<const unsigned char> strings;
  bool big_endian = false;
};

// Why a macro unit cannot be carried; OFFSET is where in the unit.
struct Macro_fault {
  enum Kind {
    cut_short,       // an entry runs past the end of the bytes
    version,         // VALUE: a header version other than 4
    flags,           // VALUE: header flags beyond the offset size and line offset
    opcode,          // VALUE: an opcode the rewriter does not know
    string_index,    // VALUE: an index past the LIMIT entries of the string offsets
    string_offset,   // VALUE: a string offset at or past the LIMIT bytes of the strings
    unopened_file,   // an end of file that closes no file
    trailing_bytes,  // bytes after the unit's end
    too_large,       // the rewritten unit would not fit in the package format
  };
  Kind kind = cut_short;
  uint64_t offset = 0;
  uint64_t value = 0;
  uint64_t limit = 0;
};

// FAULT as the end of a message, with its offset counted from BASE.
std::string macro_fault_text(const Macro_fault& fault, uint64_t base);

// A rewritten macro unit: bytes from the allocation routines, which end
// the run when memory runs out; freed with it.
class Macro_unit_bytes {
 public:
  Macro_unit_bytes() = default;
  ~Macro_unit_bytes();
  Macro_unit_bytes(const Macro_unit_bytes&) = delete;
  Macro_unit_bytes& operator=(const Macro_unit_bytes&) = delete;

  const unsigned char* data() const { return data_; }
  uint64_t size() const { return size_; }
  void append(const void* bytes, uint64_t length);

 private:
  unsigned char* data_ = nullptr;
  uint64_t size_ = 0;
  uint64_t capacity_ = 0;
};

// Rewrites the one macro unit that fills UNIT (a version 4 unit of the GNU
// opcodes, as compilers write for split units) into *OUT, so that a
// package's readers take it: an entry that names its string by an index
// into the unit's string offsets gets the string itself, and every include
// is dropped, since in a split object nothing says which section it meant
// and the package carries none but the unit's own.  Everything else is
// kept as it is, the header too.  Returns false with *FAULT when the unit
// holds what cannot be read whole.
bool rewrite_macro_unit(std::span<const unsigned char> unit, const Macro_strings& strings,
                        Macro_unit_bytes* out, Macro_fault* fault);

}  // namespace varn
