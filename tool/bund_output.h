// The package being built: its file, identity, sections and indexes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace varn {

class Bund_output_file {
 public:
  explicit Bund_output_file(const char* name);
  ~Bund_output_file();
  Bund_output_file(const Bund_output_file&) = delete;
  Bund_output_file& operator=(const Bund_output_file&) = delete;

  const char* name() const { return name_.c_str(); }
  uint16_t machine() const { return machine_; }
  // ELF class in bits: 0 until the first input initialises the record.
  int elf_size() const { return elf_size_; }
  bool big_endian() const { return big_endian_; }
  uint64_t next_file_offset() const { return next_file_offset_; }

  // Takes the package's identity from the first input and creates the file,
  // reserving its first 52 bytes for the ELF header, which is written last.
  void initialize_from_input(uint16_t machine);

 private:
  std::string name_;
  uint16_t machine_ = 0;
  int elf_size_ = 0;
  bool big_endian_ = false;
  FILE* file_ = nullptr;
  uint64_t next_file_offset_ = 0;
};

}  // namespace varn
