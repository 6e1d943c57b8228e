/*
 * Checks the character class table, first at sample bytes, then by totals over all 256 entries.
 */
#include "util/char_class.h"

#include <gtest/gtest.h>

namespace varn {
namespace {

TEST(CharClassTable, EntriesOfRepresentativeBytes) {
  struct Case {
    unsigned char c;
    uint16_t bits;
  } cases[] = {
      {0x00, 0x802}, {'\t', 0x843}, {'\n', 0x442}, {'\r', 0x442}, {'\v', 0x842}, {'\f', 0x842},
      {' ', 0x851},  {'0', 0x114},  {'9', 0x114},  {'a', 0x318},  {'f', 0x318},  {'g', 0x218},
      {'z', 0x218},  {'A', 0x390},  {'G', 0x290},  {'_', 0x230},  {'!', 0x030},  {'~', 0x030},
      {0x7f, 0x002}, {0x1f, 0x002}, {0x80, 0},     {0xff, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(char_class_table[c.c], c.bits) << "byte " << int(c.c);
}

TEST(CharClassTable, ClassesCoverExactlyTheirCharacters) {
  int punctuation = 0, printable = 0;
  for (int c = 0; c < 256; ++c) {
    uint16_t bits = char_class_table[static_cast<unsigned char>(c)];
    if (bits & char_punctuation) ++punctuation;
    if (bits & char_printable) ++printable;
    // The bound of 128 keeps bytes that isalnum might accept in some locales out of the expected
    // set.
    EXPECT_EQ((bits & char_alnum) != 0, isalnum(c) && c < 128) << c;
  }
  // Bytes 0x20 to 0x7e make 95 printable ones; without the space, 10 digits and 52 letters, 32
  // remain.
  EXPECT_EQ(punctuation, 32);
  EXPECT_EQ(printable, 95);
}

}  // namespace
}  // namespace varn
