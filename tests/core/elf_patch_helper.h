// Test support for the input-object tests: the compiled fixtures, an ELF32
// image that tests patch into corrupt inputs, and the independent reader's
// view of a file (readelf), computed at test time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace varn {
class General_options;
class Object;
}  // namespace varn

namespace varn_test {

// Publishes a diagnostics record named "bund" and an option record whose
// debug text is DEBUG; only ever in a child process.
varn::General_options& publish_run(const char* debug = "");

// A fixture compiled at build time from tests/data/inputs.
std::string input_fixture(const std::string& name);
// A fresh path for a file that a test writes.
std::string scratch_path(const std::string& name);
void write_file(const std::string& path, const std::string& bytes);

// Section header fields (ELF32), as byte offsets into a header.
enum Shdr_field : unsigned {
  SH_NAME = 0,
  SH_TYPE = 4,
  SH_FLAGS = 8,
  SH_OFFSET = 16,
  SH_SIZE = 20,
  SH_LINK = 24,
  SH_ADDRALIGN = 32,
};

// An ELF32 little-endian file in memory.
class Elf_image {
 public:
  explicit Elf_image(const std::string& path);

  std::vector<unsigned char>& bytes() { return bytes_; }
  // Writes the image to a scratch file and returns its path.
  std::string save(const std::string& name) const;

  uint32_t u32(uint64_t offset) const;
  uint16_t u16(uint64_t offset) const;
  void set_u32(uint64_t offset, uint32_t value);
  void set_u16(uint64_t offset, uint16_t value);

  uint32_t shoff() const { return u32(32); }
  unsigned shnum() const { return u16(48); }
  unsigned shstrndx() const { return u16(50); }
  uint64_t header(unsigned index) const { return shoff() + 40ull * index; }
  uint32_t field(unsigned index, Shdr_field f) const { return u32(header(index) + f); }
  void set_field(unsigned index, Shdr_field f, uint32_t value) {
    set_u32(header(index) + f, value);
  }

  std::string section_name(unsigned index) const;
  // The index of the NTH section named NAME; fails the test when absent.
  unsigned find_section(const std::string& name, int nth = 0) const;
  // The first section whose name is one of NAMES.
  unsigned find_any(const std::vector<std::string>& names) const;
  std::vector<unsigned char> section_bytes(unsigned index) const;
  // Appends DATA at the end of the file; returns its offset.
  uint32_t append(const std::vector<unsigned char>& data);

 private:
  std::vector<unsigned char> bytes_;
};

// One row of `readelf -S -W`.
struct Readelf_section {
  unsigned index;
  std::string name;
  std::string type;
  uint64_t size;
  std::string flags;
};

std::vector<Readelf_section> readelf_sections(const std::string& path);
// A section's bytes as `readelf -x` dumps them (-z inflates compressed ones).
std::vector<unsigned char> readelf_section_bytes(const std::string& path, unsigned index,
                                                 bool decompress);

// A copy of section SHNDX's bytes from section_contents_decompressed, whose
// buffer is freed when it was new; *IS_NEW tells which it was.
std::vector<unsigned char> inflated(varn::Object* object, unsigned shndx, bool* is_new);

// zlib's compress2 of DATA.
std::vector<unsigned char> zlib_compress(const unsigned char* data, size_t size);

}  // namespace varn_test
