#include "util/alloc.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace varn {
namespace {

TEST(Alloc, ZeroBytesGiveAUsableBlock) {
  char* block = static_cast<char*>(alloc_or_die(0));
  block[0] = 'x';
  free(block);
  char* grown = static_cast<char*>(realloc_or_die(nullptr, 0));
  grown[0] = 'y';
  grown = static_cast<char*>(realloc_or_die(grown, 100));
  grown[99] = 'z';
  EXPECT_EQ(grown[0], 'y');
  free(grown);
}

TEST(Alloc, StrdupCopiesTheTerminator) {
  char* copy = strdup_or_die("abc");
  EXPECT_STREQ(copy, "abc");
  free(copy);
}

TEST(AllocDeathTest, FailureReportsTheSizeAndExits1) {
  EXPECT_EXIT(report_allocation_failure(123), ::testing::ExitedWithCode(1),
              "^\nout of memory allocating 123 bytes after a total of [0-9]+ bytes\n$");
  // A request no allocator can meet ends the same way.
  EXPECT_EXIT(alloc_or_die(SIZE_MAX / 2), ::testing::ExitedWithCode(1),
              "out of memory allocating [0-9]+ bytes after a total of");
  EXPECT_EXIT(realloc_or_die(nullptr, SIZE_MAX / 2), ::testing::ExitedWithCode(1),
              "out of memory allocating [0-9]+ bytes");
}

}  // namespace
}  // namespace varn
