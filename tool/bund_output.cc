#include "tool/bund_output.h"

#include <cerrno>
#include <cstring>

#include "core/diagnostics.h"
#include "core/varn.h"

namespace varn {

namespace {

constexpr size_t elf_header_size = 52;

}  // namespace

Bund_output_file::Bund_output_file(const char* name) : name_(name) {}

Bund_output_file::~Bund_output_file() = default;

void Bund_output_file::initialize_from_input(uint16_t machine) {
  machine_ = machine;
  elf_size_ = 32;
  big_endian_ = false;
  next_file_offset_ = elf_header_size;
  file_ = fopen(name_.c_str(), "wb");
  if (file_ == nullptr) report_fatal(_("%s: %s"), name_.c_str(), strerror(errno));
  static const char zeros[elf_header_size] = {};
  if (fwrite(zeros, 1, elf_header_size, file_) != elf_header_size)
    report_fatal(_("%s: %s"), name_.c_str(), strerror(errno));
}

}  // namespace varn
