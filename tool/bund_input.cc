#include "tool/bund_input.h"

#include <cstdint>
#include <cstring>
#include <new>

#include "core/compressed_output.h"
#include "core/diagnostics.h"
#include "core/dirsearch.h"
#include "core/object.h"

namespace varn {

namespace {

constexpr uint32_t SHT_PROGBITS = 1;

}  // namespace

unsigned char* Input_buffer::get(uint64_t size) {
  if (size > size_) {
    data_.reset();
    data_.reset(size <= SIZE_MAX ? new (std::nothrow) unsigned char[size] : nullptr);
    if (data_ == nullptr) report_out_of_memory();
    size_ = size;
  }
  return data_.get();
}

Package_input::~Package_input() {
  // The object reads through the handle, so it goes first.
  delete object_;
  delete input_file_;
}

Section_contents::Section_contents(Object* object, unsigned int shndx) {
  if (shndx != 0) bytes_ = section_contents_decompressed(object, shndx, &length_, &owned_);
}

unsigned char* Section_contents::release_copy() {
  unsigned char* result;
  if (owned_) {
    result = const_cast<unsigned char*>(bytes_);
    owned_ = false;
  } else {
    result = new unsigned char[length_ == 0 ? 1 : length_];
    if (length_ != 0) memcpy(result, bytes_, length_);
  }
  return result;
}

bool debug_section_suffix(Sized_relobj_dwo<32, false>* object, unsigned int shndx,
                          std::string_view* suffix) {
  if (object->get_section_type(shndx) != SHT_PROGBITS) return false;
  std::string_view name = object->section_name_in_place(shndx);
  if (name.starts_with(".debug_"))
    *suffix = name.substr(7);
  else if (name.starts_with(".zdebug_"))
    *suffix = name.substr(8);
  else
    return false;
  return true;
}

}  // namespace varn
