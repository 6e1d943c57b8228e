// What the output tests share: an image in memory and a data piece whose
// size becomes final only when the section asks for it.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "output/output.h"

namespace varn_test {

// An image of SIZE bytes, all 0xee so that untouched bytes show.
class Image {
 public:
  explicit Image(size_t size) : bytes_(size, 0xee), file_(bytes_.data(), size) {}

  varn::Image_output_file* file() { return &file_; }
  std::string bytes(size_t offset, size_t length) const {
    return std::string(reinterpret_cast<const char*>(bytes_.data()) + offset, length);
  }
  std::string all() const { return bytes(0, bytes_.size()); }

 private:
  std::vector<unsigned char> bytes_;
  varn::Image_output_file file_;
};

// A piece of FINAL_SIZE bytes of the letter FILL, whose size is not known
// when it is made; PROVISIONAL_SIZE is what it estimates before that.
class Late_piece : public varn::Output_section_data {
 public:
  Late_piece(uint64_t final_size, uint64_t addralign, char fill = 'p',
             uint64_t provisional_size = 0)
      : Output_section_data(addralign),
        final_size_(final_size),
        provisional_size_(provisional_size),
        fill_(fill) {}

  void set_final_data_size() override {
    if (final_size_ != ~uint64_t{0}) set_data_size(final_size_);
  }
  int attached_calls = 0;

 protected:
  void do_write(varn::Image_output_file* image) override {
    memset(image->get_output_view(offset(), data_size()), fill_, data_size());
  }
  void do_write_to_buffer(unsigned char* buffer) override { memset(buffer, fill_, data_size()); }
  void do_compute_provisional_size() override {
    set_current_data_size_for_child(provisional_size_);
  }
  void do_attached_to_section(varn::Output_section*) override { ++attached_calls; }

 private:
  uint64_t final_size_;  // all ones: never sets one
  uint64_t provisional_size_;
  char fill_;
};

// A piece that keeps every default slot but the write.
class Plain_piece : public varn::Output_section_data {
 public:
  explicit Plain_piece(uint64_t addralign = 4) : Output_section_data(addralign) {}

 protected:
  void do_write(varn::Image_output_file*) override {}
};

inline std::string internal_error(const char* function, const char* file, int line) {
  return "internal error in " + std::string(function) + ", at " + file + ":" +
         std::to_string(line) + "\n";
}

}  // namespace varn_test
