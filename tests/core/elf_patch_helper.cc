/*
 * Gives tests a published run state, paths to work in, and two ways to look at an ELF file.
 * Elf_image loads a file into memory, finds sections through its header table, and can be patched
 * and saved under a scratch path, leaving the source file as it was. The readelf functions run the
 * external tool and parse its text, which gives a view independent of the program under test. The
 * last two functions copy out decompressed section contents and compress data with zlib.
 */
#include "core/elf_patch_helper.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>

#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "core/compressed_output.h"
#include "core/diagnostics.h"
#include "core/parameters.h"
#include "options/options.h"
#include "support/run.h"

namespace varn_test {

varn::General_options& publish_run(const char* debug) {
  varn::invocation_name = "bund";
  // Both objects are static, so the published pointers stay valid after the return. A second call
  // reuses them and replaces the debug value; other options keep what a caller set through the
  // returned reference.
  static varn::Diagnostics diagnostics("bund");
  varn::Run_context::set_errors(&diagnostics);
  static varn::General_options options;
  options.debug.value = debug;
  varn::Run_context::set_options(&options);
  return options;
}

std::string input_fixture(const std::string& name) {
  return std::string(BUND_TEST_OUT_DIR) + "/inputs/" + name;
}

std::string scratch_path(const std::string& name) {
  std::string dir = std::string(BUND_TEST_OUT_DIR) + "/scratch";
  // The result is ignored because the directory usually exists already. One level is created, so
  // the output directory must be there.
  mkdir(dir.c_str(), 0777);
  // Tests of one binary may run in parallel processes.
  return dir + "/" + std::to_string(getpid()) + "-" + name;
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

Elf_image::Elf_image(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // An EXPECT does not stop the test: a file that cannot be opened leaves an empty image, whose
  // reads give 0.
  EXPECT_TRUE(in.good()) << path;
  bytes_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string Elf_image::save(const std::string& name) const {
  std::string path = scratch_path(name);
  write_file(path, std::string(bytes_.begin(), bytes_.end()));
  return path;
}

uint32_t Elf_image::u32(uint64_t offset) const {
  if (offset + 4 > bytes_.size()) return 0;
  // The top byte is cast first, since 0x80 or more shifted by 24 does not fit a signed int.
  return bytes_[offset] | (bytes_[offset + 1] << 8) | (bytes_[offset + 2] << 16) |
         (static_cast<uint32_t>(bytes_[offset + 3]) << 24);
}

uint16_t Elf_image::u16(uint64_t offset) const {
  if (offset + 2 > bytes_.size()) return 0;
  return static_cast<uint16_t>(bytes_[offset] | (bytes_[offset + 1] << 8));
}

void Elf_image::set_u32(uint64_t offset, uint32_t value) {
  // Unlike the reads, which give 0 past the end, at() throws there, so a misplaced patch cannot
  // pass unnoticed.
  for (int i = 0; i < 4; ++i) bytes_.at(offset + i) = static_cast<unsigned char>(value >> (8 * i));
}

void Elf_image::set_u16(uint64_t offset, uint16_t value) {
  bytes_.at(offset) = static_cast<unsigned char>(value);
  bytes_.at(offset + 1) = static_cast<unsigned char>(value >> 8);
}

std::string Elf_image::section_name(unsigned index) const {
  uint64_t names = field(shstrndx(), SH_OFFSET);
  uint64_t at = names + field(index, SH_NAME);
  std::string name;
  while (at < bytes_.size() && bytes_[at] != 0) name += static_cast<char>(bytes_[at++]);
  return name;
}

// Counts from 0: the && lowers nth on a matching name alone, so nth = 1 returns the second match.
unsigned Elf_image::find_section(const std::string& name, int nth) const {
  for (unsigned i = 1; i < shnum(); ++i)
    if (section_name(i) == name && nth-- == 0) return i;
  ADD_FAILURE() << "no section " << name;
  return 0;
}

unsigned Elf_image::find_any(const std::vector<std::string>& names) const {
  // Sections form the outer loop, so the lowest section index wins, not the earliest name in the
  // list.
  for (unsigned i = 1; i < shnum(); ++i)
    for (const std::string& name : names)
      if (section_name(i) == name) return i;
  ADD_FAILURE() << "no section " << names.front();
  return 0;
}

std::vector<unsigned char> Elf_image::section_bytes(unsigned index) const {
  // Copies the bytes as stored, without decompressing; the header's offset and size must lie
  // within the image.
  uint64_t start = field(index, SH_OFFSET);
  return std::vector<unsigned char>(bytes_.begin() + start,
                                    bytes_.begin() + start + field(index, SH_SIZE));
}

uint32_t Elf_image::append(const std::vector<unsigned char>& data) {
  // The old size is where the new data begins, ready to be put into a section header.
  uint32_t offset = static_cast<uint32_t>(bytes_.size());
  bytes_.insert(bytes_.end(), data.begin(), data.end());
  return offset;
}

std::vector<Readelf_section> readelf_sections(const std::string& path) {
  Run_result r = run_shell("readelf -S -W '" + path + "'");
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<Readelf_section> sections;
  // [Nr] Name Type Addr Off Size ES Flg Lk Inf Al; the flags may be absent.
  std::istringstream lines(r.out);
  std::string line;
  while (std::getline(lines, line)) {
    size_t open = line.find('[');
    size_t close = line.find(']');
    if (open == std::string::npos || close == std::string::npos || open > 4) continue;
    std::string number = line.substr(open + 1, close - open - 1);
    if (number.find_first_not_of(" 0123456789") != std::string::npos) continue;
    std::istringstream fields(line.substr(close + 1));
    std::vector<std::string> f;
    for (std::string word; fields >> word;) f.push_back(word);
    // Ten words with flags, nine without; f[4] is the size in both cases, as the flags come later,
    // at f[6].
    if (std::stoul(number) == 0 || (f.size() != 9 && f.size() != 10)) continue;
    sections.push_back({static_cast<unsigned>(std::stoul(number)), f[0], f[1],
                        std::stoull(f[4], nullptr, 16), f.size() == 10 ? f[6] : ""});
  }
  return sections;
}

std::vector<unsigned char> readelf_section_bytes(const std::string& path, unsigned index,
                                                 bool decompress) {
  Run_result r = run_shell(std::string("readelf ") + (decompress ? "-z " : "") + "-x " +
                           std::to_string(index) + " '" + path + "'");
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<unsigned char> bytes;
  std::istringstream lines(r.out);
  std::string line;
  // "  0xOOOOOOOO " then four groups of eight hex digits, then the text.
  while (std::getline(lines, line)) {
    if (line.compare(0, 4, "  0x") != 0 || line.size() < 13) continue;
    // Two spaces, ten characters of address and one space make 13; four groups of eight digits
    // with three spaces between them make 35.
    std::string hex = line.substr(13, 35);
    hex.erase(std::remove(hex.begin(), hex.end(), ' '), hex.end());
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
      bytes.push_back(static_cast<unsigned char>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

std::vector<unsigned char> inflated(varn::Object* object, unsigned shndx, bool* is_new) {
  uint64_t length = 0;
  const unsigned char* bytes = varn::section_contents_decompressed(object, shndx, &length, is_new);
  std::vector<unsigned char> copy(bytes, bytes + length);
  // The buffer belongs to this function only when is_new is set, and it is freed after the copy is
  // made.
  if (*is_new) delete[] bytes;
  return copy;
}

std::vector<unsigned char> zlib_compress(const unsigned char* data, size_t size) {
  // compressBound() gives the worst case; compress2() then stores the real length, to which the
  // vector is cut.
  uLongf length = compressBound(size);
  std::vector<unsigned char> out(length);
  EXPECT_EQ(compress2(out.data(), &length, data, size, 9), Z_OK);
  out.resize(length);
  return out;
}

}  // namespace varn_test
