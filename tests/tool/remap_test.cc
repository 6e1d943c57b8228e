// Remapping an input's string offsets through its (input, output) pairs.
#include <gtest/gtest.h>

#include "tool/bund_input.h"

namespace varn {
namespace {

TEST(RemapStrOffset, ThroughThePairs) {
  Package_input input("unused.dwo");
  EXPECT_EQ(remap_str_offset(&input, 5), 0u);  // no pairs at all
  // Strings "abc" at 0 and "de" at 4 went to 100 and 7; the section is 7 long.
  input.string_offset_pairs() = {{0, 100}, {4, 7}, {7, 0}};
  struct Case {
    uint32_t in, out;
  } cases[] = {
      {0, 100}, {4, 7}, {2, 102},  // into the middle of a string: as far into its copy
      {5, 8},   {7, 0},            // the section's length meets the closing pair
      {9, 2},                      // past it: the distance from the end
  };
  for (const Case& c : cases) EXPECT_EQ(remap_str_offset(&input, c.in), c.out) << c.in;
  // "ab", five NUL bytes (empty strings, the run taking one pair) and "c":
  // every offset in the run names the pooled empty string.
  input.string_offset_pairs() = {{0, 100}, {3, 50}, {8, 7}, {10, 0}};
  input.empty_string_runs() = {1};
  const Case run_cases[] = {{3, 50}, {4, 50}, {7, 50}, {1, 101}, {8, 7}, {9, 8}, {10, 0}};
  for (const Case& c : run_cases) EXPECT_EQ(remap_str_offset(&input, c.in), c.out) << c.in;
  input.empty_string_runs().clear();
  // An input without strings has only the closing pair: offsets map to themselves.
  input.string_offset_pairs() = {{0, 0}};
  EXPECT_EQ(remap_str_offset(&input, 0), 0u);
  EXPECT_EQ(remap_str_offset(&input, 12), 12u);
}

}  // namespace
}  // namespace varn
