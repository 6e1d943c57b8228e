// Reading inputs ahead on a second thread: what it hands over, what it
// leaves to the main thread, and the strings it finds.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include <cstring>
#include <string>
#include <vector>

#include "core/stringpool.h"
#include "support/address_space.h"
#include "support/elf_file.h"
#include "tool/bund_input.h"
#include "tool/package_helper.h"

namespace varn {
namespace {

using varn_test::read_bytes;
using varn_test::write_bytes;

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
  // A FIFO that no one writes, which the thread must not wait at: a pipe
  // is the main thread's to open and read.
  ASSERT_EQ(mkfifo((dir + "/fifo.dwo").c_str(), 0644), 0);

  std::vector<std::string> names = {dwo,
                                    dir + "/missing.dwo",
                                    dir + "/empty.dwo",
                                    dir + "/directory.dwo",
                                    dir + "/fifo.dwo",
                                    dir + "/broken.dwo"};
  // More inputs than the read-ahead holds at once, so that slots are reused.
  for (int i = 0; i < 6; ++i) names.push_back(dwo);
  Read_ahead ahead(names);

  std::string strings_section = varn_test::section_bytes(good, ".debug_str.dwo");
  ASSERT_FALSE(strings_section.empty());
  Section_string_list expected;
  ASSERT_TRUE(find_section_strings(strings_section.data(), strings_section.size(), &expected));
  ASSERT_GT(expected.size(), 10u);

  for (size_t i = 0; i < names.size(); ++i) {
    const Read_ahead_file* file = ahead.take(i);
    if (i >= 1 && i <= 4) {
      EXPECT_EQ(file, nullptr) << names[i];
      continue;
    }
    ASSERT_NE(file, nullptr) << names[i];
    const std::string& bytes = i == 5 ? broken : good;
    ASSERT_EQ(std::string(reinterpret_cast<const char*>(file->bytes), file->size), bytes) << i;
    if (i == 5) {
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

// A run of NUL bytes is a run of empty strings, which takes one entry: the
// next string starts where the run ends.
TEST(ReadAhead, ARunOfEmptyStringsTakesOneEntry) {
  static const char section[] = "abc\0\0\0\0de\0\0";
  Section_string_list strings;
  ASSERT_TRUE(find_section_strings(section, sizeof section - 1, &strings));
  ASSERT_EQ(strings.size(), 4u);
  const uint32_t offsets[] = {0, 4, 7, 10}, lengths[] = {3, 0, 2, 0};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(strings[i].offset, offsets[i]) << i;
    EXPECT_EQ(strings[i].length, lengths[i]) << i;
  }
  // Millions of them, and eight-byte steps over the run that meet its end
  // at every place in a word.
  for (size_t run : {size_t{1} << 22, size_t{13}, size_t{16}, size_t{17}}) {
    std::string bytes = "x" + std::string(run + 1, '\0') + "yz";
    bytes += '\0';
    ASSERT_TRUE(find_section_strings(bytes.data(), bytes.size(), &strings));
    ASSERT_EQ(strings.size(), 3u) << run;
    EXPECT_EQ(strings[1].offset, 2u);
    EXPECT_EQ(strings[2].offset, run + 2) << run;
    EXPECT_EQ(strings[2].length, 2u);
  }
}

// The exit status of a read-ahead of DWO six times over under an address
// space limit that leaves no room for another thread's stack: 0 when every
// input is left to the main thread.
int read_ahead_without_room(const std::string& dwo) {
  std::vector<std::string> names(6, dwo);
  if (!varn_test::limit_address_space_beyond_mapped(32 << 10)) return 2;
  Read_ahead ahead(names);
  for (size_t i = 0; i < names.size(); ++i)
    if (ahead.take(i) != nullptr) return 1;
  return 0;
}

// Where the thread cannot start, every input is left to the main thread.
// In a process of its own, started afresh: a thread stack kept from an
// earlier thread would let it start.
TEST(ReadAheadDeathTest, WithoutTheThreadNothingIsReadAhead) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than any limit leaves";
#endif
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  std::string dwo = std::string(BUND_TEST_OUT_DIR) + "/pkg/plain/pkg_main.dwo";
  EXPECT_EXIT(exit(read_ahead_without_room(dwo)), ::testing::ExitedWithCode(0), "");
}

// Stopping before every input was taken ends the thread cleanly.
TEST(ReadAhead, StopsEarly) {
  std::string dwo = std::string(BUND_TEST_OUT_DIR) + "/pkg/plain/pkg_main.dwo";
  Read_ahead ahead(std::vector<std::string>(20, dwo));
  EXPECT_NE(ahead.take(0), nullptr);
}

}  // namespace
}  // namespace varn
