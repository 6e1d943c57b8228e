// Raw binary input: a file whose bytes are to be linked as data becomes a
// small ELF32 relocatable image in memory, with the bytes in .data and the
// symbols _binary_NAME_start, _binary_NAME_end and _binary_NAME_size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace varn {

class Task;

class Binary_to_elf {
 public:
  // FILENAME is the path the file was found under; it names the symbols.
  // MACHINE is the target's e_machine.
  Binary_to_elf(uint16_t machine, const std::string& filename)
      : machine_(machine), filename_(filename) {}
  ~Binary_to_elf();
  Binary_to_elf(const Binary_to_elf&) = delete;
  Binary_to_elf& operator=(const Binary_to_elf&) = delete;

  // Reads the file for TASK and builds the image for the target in the run
  // context (32-bit little-endian only); false, after an error report, when
  // the file cannot be opened.
  bool convert(const Task* task);

  // The image; it stays allocated for the rest of the process once taken.
  const unsigned char* converted_data() const { return data_; }
  uint64_t converted_size() const { return size_; }
  const unsigned char* release_converted_data() {
    const unsigned char* data = data_;
    data_ = nullptr;
    return data;
  }

  // "_binary_" and FILENAME with every byte that is not an ASCII letter or
  // digit written "_".
  static std::string symbol_prefix(const std::string& filename);

 private:
  bool sized_convert(const Task* task);

  uint16_t machine_;
  std::string filename_;
  unsigned char* data_ = nullptr;
  uint64_t size_ = 0;
};

}  // namespace varn
