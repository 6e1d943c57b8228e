// Reading inputs ahead on a second thread: what it hands over, what it
// leaves to the main thread, and the strings it finds.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/stringpool.h"
#include "support/elf_file.h"
#include "tool/bund_input.h"
#include "tool/package_helper.h"

namespace varn {
namespace {

using varn_test::read_bytes;
using varn_test::write_bytes;

// The bytes of the section NAME of a package-format ELF file.
std::string section_bytes(const std::string& file, const std::string& name) {
  std::vector<varn_test::Header> headers = varn_test::headers_of(file);
  const varn_test::Header* h = varn_test::header(headers, name);
  return h == nullptr ? std::string() : file.substr(h->offset, h->size);
}

TEST(ReadAhead, HandsOverReadableFilesAndLeavesTheRest) {
  std::string dir = varn_test::scratch_directory("read-ahead");
  std::string dwo = std::string(BUND_TEST_OUT_DIR) + "/pkg/types/pkg_shapes.dwo";
  std::string good = read_bytes(dwo);
  ASSERT_FALSE(good.empty());
  // Section headers past the end: the bytes are handed over, the strings
  // are left to the main thread, which reports the damage.
  std::string broken = good;
  uint32_t past_end = static_cast<uint32_t>(broken.size());
  memcpy(&broken[32], &past_end, 4);
  write_bytes(dir + "/broken.dwo", broken);
  write_bytes(dir + "/empty.dwo", "");
  mkdir((dir + "/directory.dwo").c_str(), 0755);

  std::vector<std::string> names = {dwo, dir + "/missing.dwo", dir + "/empty.dwo",
                                    dir + "/directory.dwo", dir + "/broken.dwo"};
  // More inputs than the read-ahead holds at once, so that slots are reused.
  for (int i = 0; i < 6; ++i) names.push_back(dwo);
  Read_ahead ahead(names);

  std::string strings_section = section_bytes(good, ".debug_str.dwo");
  ASSERT_FALSE(strings_section.empty());
  Section_string_list expected;
  ASSERT_TRUE(find_section_strings(strings_section.data(), strings_section.size(), &expected));
  ASSERT_GT(expected.size(), 10u);

  for (size_t i = 0; i < names.size(); ++i) {
    const Read_ahead_file* file = ahead.take(i);
    if (i >= 1 && i <= 3) {
      EXPECT_EQ(file, nullptr) << names[i];
      continue;
    }
    ASSERT_NE(file, nullptr) << names[i];
    const std::string& bytes = i == 4 ? broken : good;
    ASSERT_EQ(std::string(reinterpret_cast<const char*>(file->bytes), file->size), bytes) << i;
    if (i == 4) {
      EXPECT_EQ(file->string_section_size, 0u);
      continue;
    }
    EXPECT_EQ(file->string_section_size, strings_section.size());
    EXPECT_EQ(good.substr(file->string_section_offset, file->string_section_size), strings_section);
    ASSERT_EQ(file->strings.size(), expected.size());
    for (size_t s = 0; s < expected.size(); ++s) {
      EXPECT_EQ(file->strings[s].offset, expected[s].offset);
      EXPECT_EQ(file->strings[s].length, expected[s].length);
      EXPECT_EQ(file->strings[s].hash, expected[s].hash);
    }
  }
  EXPECT_EQ(ahead.take(names.size()), nullptr);
}

TEST(ReadAhead, StringsOfASectionWithTheirHashes) {
  static const char section[] = "abc\0\0de\0";
  Section_string_list strings;
  ASSERT_TRUE(find_section_strings(section, sizeof section - 1, &strings));
  ASSERT_EQ(strings.size(), 3u);
  const uint32_t offsets[] = {0, 4, 5}, lengths[] = {3, 0, 2};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(strings[i].offset, offsets[i]);
    EXPECT_EQ(strings[i].length, lengths[i]);
    size_t length;
    EXPECT_EQ(strings[i].hash, Stringpool::string_hash_to_nul(
                                   section + offsets[i], section + sizeof section - 1, &length));
  }
}

// Stopping before every input was taken ends the thread cleanly.
TEST(ReadAhead, StopsEarly) {
  std::string dwo = std::string(BUND_TEST_OUT_DIR) + "/pkg/plain/pkg_main.dwo";
  Read_ahead ahead(std::vector<std::string>(20, dwo));
  EXPECT_NE(ahead.take(0), nullptr);
}

}  // namespace
}  // namespace varn
