#include "util/alloc.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/varn.h"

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

// The report of every exhausted memory, which names the program.
TEST(AllocDeathTest, FailureEndsInTheOutOfMemoryReport) {
  invocation_name = "bund";
  EXPECT_EXIT(report_allocation_failure(123), ::testing::ExitedWithCode(1),
              "^bund: out of memory\n$");
  // A request no allocator can meet ends the same way (after the
  // sanitizer's warning, in its build).
  EXPECT_EXIT(alloc_or_die(SIZE_MAX / 2), ::testing::ExitedWithCode(1), "bund: out of memory\n$");
  EXPECT_EXIT(realloc_or_die(nullptr, SIZE_MAX / 2), ::testing::ExitedWithCode(1),
              "bund: out of memory\n$");
}

}  // namespace
}  // namespace varn
