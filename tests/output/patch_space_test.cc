// The patch space of a section in full incremental mode, for any fraction
// the option record can hold, set directly rather than parsed.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>

#include "core/elf_constants.h"
#include "output/output.h"
#include "support/link_run.h"
#include "support/test_target.h"

namespace varn {
namespace {

// Finalizes a section under a range of patch fractions and compares the size, the patch space and
// the error text. Each case gets its own target and linked run, where one lambda sets the options
// and the other sizes the section and prints two numbers. A bad fraction is reported without
// ending the run: the size stays as it was and the patch space is 0.
TEST(PatchSpace, EveryFractionGivesACountOrAnError) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  constexpr uint64_t max = ~uint64_t{0};
  struct Case {
    // For -0.0001 of 1000 bytes the product is -0.1, which truncation would turn into an
    // acceptable 0, so the sign has to be tested before converting. NaN compares false with every
    // bound, so a range test must reject it explicitly or by its form.
    double fraction;
    // With max - 10 only 10 more bytes fit in 64 bits: 1e-18 of it is about 18, and rounding it up
    // to 16 would wrap to 0.
    uint64_t size;
    uint64_t align;
    // Patch space includes the alignment padding: 1000 + 100 is 1100, rounded up to 1104, which
    // leaves 104. The largest space accepted here is 4294967295; one more is an error.
    const char* out;  // final size and patch space
    const char* err;
  } cases[] = {
      {0.1, 1000, 16, "1104 104", ""},
      {0, 1000, 16, "1008 8", ""},
      {1, 1000, 16, "2000 1000", ""},
      {4294967295.0, 1, 0, "4294967296 4294967295", ""},
      {-0.001, 1000, 16, "1000 0",
       "bund: error: patch space of section .text out of range: -0.001 times 0x3e8 bytes\n"},
      // However small: a share of a size is never below none of it.
      {-0.0001, 1000, 16, "1000 0",
       "bund: error: patch space of section .text out of range: -0.0001 times 0x3e8 bytes\n"},
      {-0.5, 1000, 16, "1000 0",
       "bund: error: patch space of section .text out of range: -0.5 times 0x3e8 bytes\n"},
      {1e10, 1000, 16, "1000 0",
       "bund: error: patch space of section .text out of range: 1e+10 times 0x3e8 bytes\n"},
      {4294967296.0, 1, 0, "1 0",
       "bund: error: patch space of section .text out of range: 4.29497e+09 times 0x1 bytes\n"},
      {std::nan(""), 1000, 16, "1000 0",
       "bund: error: patch space of section .text out of range: nan times 0x3e8 bytes\n"},
      {inf, 1000, 16, "1000 0",
       "bund: error: patch space of section .text out of range: inf times 0x3e8 bytes\n"},
      {-inf, 1000, 16, "1000 0",
       "bund: error: patch space of section .text out of range: -inf times 0x3e8 bytes\n"},
      // A size that the patch space, or its alignment, would carry past
      // 64 bits.
      {1e-18, max - 10, 0, "18446744073709551605 0",
       "bund: error: patch space of section .text out of range: 1e-18 times "
       "0xfffffffffffffff5 bytes\n"},
      {0, max - 10, 16, "18446744073709551605 0",
       "bund: error: patch space of section .text out of range: 0 times 0xfffffffffffffff5 "
       "bytes\n"},
  };
  for (const Case& c : cases) {
    varn_test::Test_target target;
    auto result = varn_test::run_linked(
        [&](General_options& options) {
          options.incremental_mode = 2;
          options.incremental_patch.value = c.fraction;
        },
        [&] {
          Output_section text(".text", elf::SHF_ALLOC);
          // This is a running size, not a final one, so finalizing can still add the patch space
          // to it.
          text.set_current_data_size_for_child(c.size);
          text.set_addralign(c.align);
          text.set_has_patch_space();
          text.set_address(0);
          text.set_file_offset(0);
          text.finalize_data_size();
          // The casts match %llu whatever type uint64_t is on the platform.
          printf("%llu %llu", static_cast<unsigned long long>(text.data_size()),
                 static_cast<unsigned long long>(text.patch_space()));
          exit(0);
        },
        &target);
    // Status 0 holds for the error cases too, and the fraction in the message tells which case
    // failed.
    EXPECT_EQ(result.status, 0) << c.fraction << " " << result.err;
    EXPECT_EQ(result.out, c.out) << c.fraction;
    EXPECT_EQ(result.err, c.err) << c.fraction;
  }
}

}  // namespace
}  // namespace varn
