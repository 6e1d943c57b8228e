// One input of the package tool: a split-DWARF object, a package, the
// executable of -e or the package being verified.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace varn {

class Input_file_handle;
template <int size, bool big_endian>
class Sized_relobj_dwo;

// Where one input section landed in its package section; size 0 = not copied.
struct Section_bounds {
  uint32_t offset;
  uint32_t size;
};

struct String_offset_pair {
  uint32_t input_offset;
  uint32_t output_offset;
};

class Package_input {
 public:
  explicit Package_input(const char* name) : name_(name) {}
  // Deletes the object, then the file handle, which releases the descriptor.
  ~Package_input();
  Package_input(const Package_input&) = delete;
  Package_input& operator=(const Package_input&) = delete;

  const char* name() const { return name_.c_str(); }
  Sized_relobj_dwo<32, false>* object() const { return object_; }
  void set_object(Sized_relobj_dwo<32, false>* object) { object_ = object; }
  Input_file_handle* input_file() const { return input_file_; }
  void set_input_file(Input_file_handle* input_file) { input_file_ = input_file; }

  std::vector<Section_bounds>& section_bounds() { return section_bounds_; }
  std::vector<String_offset_pair>& string_offset_pairs() { return string_offset_pairs_; }

 private:
  std::string name_;
  Sized_relobj_dwo<32, false>* object_ = nullptr;
  Input_file_handle* input_file_ = nullptr;
  std::vector<Section_bounds> section_bounds_;
  std::vector<String_offset_pair> string_offset_pairs_;
};

}  // namespace varn
