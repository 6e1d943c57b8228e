// Inflating compressed sections: concatenated streams and the two header
// forms, apart from any object.
#include "core/compressed_output.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/elf_patch_helper.h"

namespace varn {
namespace {

using ::testing::ExitedWithCode;
using Bytes = std::vector<unsigned char>;

// A literal passed here is cut at its first NUL, since it becomes a std::string first:
// "ZLIB\0\0\0" gives four bytes.
Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Makes one complete zlib stream, so joining several results gives the concatenated input under
// test.
Bytes compressed(const std::string& s) {
  Bytes plain = text(s);
  return varn_test::zlib_compress(plain.data(), plain.size());
}

Bytes join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// The magic is followed by the uncompressed size as eight bytes, highest first, 12 bytes in all. A
// size of 11 is written as seven zero bytes and 0x0b.
Bytes zlib_header(uint64_t size) {
  Bytes h = text("ZLIB");
  for (int i = 7; i >= 0; --i) h.push_back(static_cast<unsigned char>(size >> (8 * i)));
  return h;
}

Bytes le32(uint32_t v) {
  return {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
          static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
}

Bytes be32(uint32_t v) {
  return {static_cast<unsigned char>(v >> 24), static_cast<unsigned char>(v >> 16),
          static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)};
}

// The low word goes first, so 11 becomes 0b followed by seven zero bytes.
Bytes le64(uint64_t v) { return join({le32(static_cast<uint32_t>(v)), le32(v >> 32)}); }

// Success needs both sides to come out even: the streams use up the input and fill the buffer
// exactly. "first|" and "second" give 6 + 6 = 12 bytes and pass, while "xy" fills its two bytes
// but fails because "junk" is left over.
TEST(InflateConcatenated, FillsTheBufferStreamByStream) {
  struct Case {
    const char* what;
    Bytes in;
    size_t out_size;
    bool ok;
    std::string result;
  } cases[] = {
      {"one stream", compressed("hello, world"), 12, true, "hello, world"},
      {"two streams back to back", join({compressed("first|"), compressed("second")}), 12, true,
       "first|second"},
      {"three streams", join({compressed("a"), compressed("bc"), compressed("def")}), 6, true,
       "abcdef"},
      {"fewer bytes than expected", compressed("short"), 6, false, ""},
      {"more bytes than expected", compressed("too long"), 4, false, ""},
      {"a stream that ends early",
       [] {
         // The expected size of 25 is the full length of the text, so the missing half of the
         // stream is the only reason to fail.
         Bytes b = compressed("truncated stream contents");
         b.resize(b.size() / 2);
         return b;
       }(),
       25, false, ""},
      {"garbage after the stream", join({compressed("xy"), text("junk")}), 2, false, ""},
      {"empty input, nothing expected", {}, 0, true, ""},
      {"empty input, bytes expected", {}, 3, false, ""},
      {"not a stream", text("this is not zlib"), 5, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The extra byte is a guard that must still be 0xee afterwards, in failing cases too. It also
    // keeps the buffer non-empty when nothing is expected.
    Bytes out(c.out_size + 1, 0xee);
    bool ok = inflate_concatenated(c.in.data(), c.in.size(), out.data(), c.out_size);
    EXPECT_EQ(ok, c.ok);
    if (c.ok) {
      EXPECT_EQ(std::string(out.begin(), out.begin() + c.out_size), c.result);
    }
    EXPECT_EQ(out[c.out_size], 0xee) << "wrote past the buffer";
  }
}

TEST(DecompressInputSection, ReadsBothHeaderForms) {
  // Two streams of 6 and 5 bytes, which explains the 11 in the headers and the output size.
  Bytes payload = join({compressed("debug "), compressed("bytes")});
  // The compressed flag selects the ELF header; without it the section must start with the ZLIB
  // form. The ELF32 header is three words (type, size, alignment), 12 bytes. The ELF64 one is 24
  // bytes, with a reserved word after the type and 8-byte size and alignment, so the 16 bytes of
  // its short case are not enough. In the last case the flag sits above the low 32 bits and does
  // not count.
  struct Case {
    const char* what;
    Bytes section;
    int elf_class;
    bool big_endian;
    uint64_t flags;
    bool ok;
  } cases[] = {
      {"ZLIB form", join({zlib_header(11), payload}), 32, false, 0, true},
      {"ZLIB form without its magic", join({text("ZLIX"), Bytes(8, 0), payload}), 32, false, 0,
       false},
      {"ZLIB form shorter than its header", text("ZLIB\0\0\0"), 32, false, 0, false},
      {"ELF32 header", join({le32(1), le32(11), le32(1), payload}), 32, false, shf_compressed,
       true},
      {"ELF32 header, big-endian", join({be32(1), be32(11), be32(1), payload}), 32, true,
       shf_compressed, true},
      {"ELF32 header of another type", join({le32(2), le32(11), le32(1), payload}), 32, false,
       shf_compressed, false},
      {"ELF32 header cut short", le32(1), 32, false, shf_compressed, false},
      {"ELF64 header", join({le32(1), le32(0), le64(11), le64(1), payload}), 64, false,
       shf_compressed, true},
      {"ELF64 header, big-endian", join({be32(1), be32(0), le64(11), le64(1), payload}), 64, true,
       shf_compressed, false},
      {"ELF64 header cut short", join({le32(1), le32(0), le64(11)}), 64, false, shf_compressed,
       false},
      {"the flag in the high word only", join({zlib_header(11), payload}), 32, false,
       shf_compressed << 32, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes out(11);
    bool ok = decompress_input_section(c.section.data(), c.section.size(), out.data(), 11,
                                       c.elf_class, c.big_endian, c.flags);
    EXPECT_EQ(ok, c.ok);
    if (c.ok) {
      EXPECT_EQ(std::string(out.begin(), out.end()), "debug bytes");
    }
  }
}

// Malformed sections above return false, but arguments that contradict each other end the process.
// The first call offers 8 bytes for a header that says 5; the second has a matching size but a
// class that is neither 32 nor 64.
TEST(DecompressInputSectionDeathTest, BrokenInvariantsAreInternalErrors) {
  Bytes section = join({zlib_header(5), compressed("abcde")});
  Bytes out(8);
  // Each call runs in a child process, so the exit does not end the test program. The closing $
  // requires the message to be the last thing on standard error.
  EXPECT_EXIT(decompress_input_section(section.data(), section.size(), out.data(), 8, 32, false, 0),
              ExitedWithCode(1),
              "internal error in decompress_input_section, at core/compressed_output.cc:203\n$");
  EXPECT_EXIT(decompress_input_section(section.data(), section.size(), out.data(), 5, 16, false,
                                       shf_compressed),
              ExitedWithCode(1),
              "internal error in decompress_input_section, at core/compressed_output.cc:184\n$");
}

}  // namespace
}  // namespace varn
