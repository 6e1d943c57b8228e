// Compressed debug output sections: both header forms, the level, the name
// change, and the result read back by zlib, by our own input side and by an
// independent reader.
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "core/compressed_output.h"
#include "core/elf_constants.h"
#include "core/object.h"
#include "core/target.h"
#include "output/compressed_output.h"
#include "output/layout.h"
#include "output/output.h"
#include "output/output_support.h"
#include "script/layout_run.h"
#include "script/script.h"
#include "script/script_text.h"
#include "script/symtab.h"
#include "support/elf_file.h"
#include "support/link_run.h"
#include "support/run.h"
#include "support/test_target.h"
#include "tool/bund_input.h"

namespace varn {
namespace {

using varn_test::Elf_file;
using varn_test::Elf_section;
using varn_test::internal_error;

// Text that compresses, differently at different levels.
std::string sample_text(size_t length) {
  // A fixed seed gives the same text for the same length on every call, so a child can rebuild it
  // for comparison. The upper bits pick the word because the low bits of such a generator repeat
  // quickly. The last word is cut to reach the exact length.
  std::string text;
  uint32_t state = 12345;
  while (text.size() < length) {
    state = state * 1103515245 + 12345;
    static const char* const words[] = {"alpha ", "beta ", "gamma ", "delta ", "x", "yy"};
    text += words[(state >> 16) % 6];
  }
  text.resize(length);
  return text;
}

uint32_t big32(const std::string& b, size_t offset) {
  uint32_t v = 0;
  // Without the cast a byte of 0x80 or more could be sign-extended and set the upper bits. The
  // bytes 00 00 03 e8 give 1000.
  for (size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<unsigned char>(b[offset + i]);
  return v;
}

uint64_t big64(const std::string& b, size_t offset) {
  return static_cast<uint64_t>(big32(b, offset)) << 32 | big32(b, offset + 4);
}

std::string inflated(const std::string& stream, size_t expected_size) {
  // The 16 spare bytes let a stream that inflates to slightly more than expected show up in the
  // result, and give zlib a buffer even when the expected size is 0.
  std::string out(expected_size + 16, '\0');
  uLongf length = out.size();
  EXPECT_EQ(uncompress(reinterpret_cast<Bytef*>(&out[0]), &length,
                       reinterpret_cast<const Bytef*>(stream.data()), stream.size()),
            Z_OK);
  out.resize(length);
  return out;
}

// The reference stream. Comparing it byte for byte with a section works only with the same zlib
// and the same level. compressBound gives the worst-case size, and length comes back as the real
// one.
std::string deflated(const std::string& data, int level) {
  std::string out(compressBound(data.size()), '\0');
  uLongf length = out.size();
  compress2(reinterpret_cast<Bytef*>(&out[0]), &length, reinterpret_cast<const Bytef*>(data.data()),
            data.size(), level);
  out.resize(length);
  return out;
}

// A 64-bit big-endian target, for the 24-byte header.
const Target_info big_target_info = {64, true, 43, 8, false, 0x2000, 0x2000, 0xff02, 0xff03};
class Big_target : public Target {
 public:
  explicit Big_target(const Target_info* info = &big_target_info) : Target(info) {}

 protected:
  std::string do_code_fill(size_t length) const override { return std::string(length, '\0'); }
  Output_section* do_make_output_section(const char* name, uint32_t, uint64_t flags) override {
    return new Output_section(name, flags);
  }
};

// What a child wrote: the section as it ended each layout pass (the first
// pass first), read back from an ELF file of one section per pass.
struct Result {
  varn_test::Run_result run;
  Elf_section section;
  std::vector<Elf_section> passes;
};

// Where a child of this (parent) process writes its sections.
std::string passes_path() {
  return std::string(BUND_TEST_OUT_DIR) + "/compressed-" + std::to_string(getpid()) + ".o";
}

// In the child: PASSES layout passes of SECTION, whose buffer is made: each
// sizes and writes it, with the placement reset between them; the name,
// flags and bytes it ended each pass with become one section of the ELF
// file at PATH.
void write_passes(Output_section* section, int passes, const std::string& path) {
  Elf_file file;
  for (int pass = 0; pass < passes; ++pass) {
    if (pass > 0) section->reset_placement();
    section->set_file_offset(0);
    section->finalize_data_size();
    varn_test::Image image(section->data_size());
    section->write(image.file());
    Elf_section out;
    out.name = section->name();
    out.flags = static_cast<uint32_t>(section->flags());
    out.align = static_cast<uint32_t>(section->addralign());
    out.data = image.all();
    file.sections.push_back(out);
  }
  varn_test::write_elf(path, file);
}

// In the parent: what the child of RUN wrote at PATH through write_passes.
Result read_passes(const varn_test::Run_result& run, const std::string& path) {
  Result result;
  result.run = run;
  Elf_file file;
  if (run.status == 0 && varn_test::read_elf(path, &file) && file.sections.size() > 1) {
    // Without the section-name table.
    file.sections.erase(file.sections.begin() + (file.shstrndx - 1));
    result.passes = file.sections;
    result.section = file.sections[0];
  }
  remove(path.c_str());
  return result;
}

// A section made for a NOLOAD statement NAME holding CONTENTS after a piece
// that asks for ALIGN, and then LATE, attached once the postprocessing
// buffer is made; in a child, under the options of SETUP, through PASSES
// layout passes.
Result compress(const varn_test::Option_setup& setup, const char* name, const std::string& contents,
                uint64_t align = 1, Target* target = nullptr, const std::string& late = "",
                int passes = 1) {
  varn_test::Test_target test_target;
  const std::string path = passes_path();
  auto run = varn_test::run_linked(
      setup,
      [&] {
        Script_state state;
        Output_layout layout(&state);
        std::string statement = name;
        Output_section* section = layout.make_output_section_for_script(statement.c_str(), 0, true);
        varn_test::Late_piece aligner(0, align);
        aligner.set_data_size(0);
        // Like the pieces of a script's statements, its size outlives a
        // placement reset.
        aligner.fix_data_size();
        section->attach_section_data(&aligner);
        Output_data_const data(contents);
        section->attach_section_data(&data);
        section->create_postprocessing_buffer();
        Output_data_const late_data(late);
        if (!late.empty()) section->attach_section_data(&late_data);
        write_passes(section, passes, path);
        exit(0);
      },
      target != nullptr ? target : &test_target);
  return read_passes(run, path);
}

// Writes the values directly, without parsing. The pointer in kind is captured as it is, so the
// text has to live until the options are used; the callers pass literals.
varn_test::Option_setup with_kind(const char* kind, int optimize = 0) {
  return [=](General_options& options) {
    options.compress_debug_sections.value = kind;
    options.optimize.value = optimize;
  };
}

TEST(CompressedOutput, ZlibGnuForm) {
  const std::string text = sample_text(1000);
  Result r = compress(with_kind("zlib-gnu"), ".debug_str", text);
  ASSERT_EQ(r.run.status, 0) << r.run.err;
  EXPECT_EQ(r.run.err, "");
  EXPECT_EQ(r.section.name, ".zdebug_str");
  EXPECT_EQ(r.section.flags & elf::SHF_COMPRESSED, 0u);
  const std::string& bytes = r.section.data;
  // The header is "ZLIB" and the uncompressed size as eight big-endian bytes: 0x03e8 is 1000. The
  // explicit length 12 is needed because the text contains zero bytes.
  EXPECT_EQ(bytes.substr(0, 12), std::string("ZLIB\0\0\0\0\0\0\x03\xe8", 12));
  EXPECT_EQ(bytes.substr(12), deflated(text, 1));
  EXPECT_EQ(inflated(bytes.substr(12), 1000), text);
}

TEST(CompressedOutput, ElfFormForBothNames) {
  const std::string text = sample_text(1000);
  Result zlib = compress(with_kind("zlib"), ".debug_info", text, 8);
  Result gabi = compress(with_kind("zlib-gabi"), ".debug_info", text, 8);
  ASSERT_EQ(zlib.run.status, 0) << zlib.run.err;
  ASSERT_EQ(gabi.run.status, 0) << gabi.run.err;
  EXPECT_EQ(zlib.section.data, gabi.section.data);
  EXPECT_EQ(zlib.section.name, ".debug_info");
  EXPECT_EQ(zlib.section.flags & elf::SHF_COMPRESSED, elf::SHF_COMPRESSED);
  const std::string& bytes = zlib.section.data;
  EXPECT_EQ(varn_test::get32(bytes, 0), 1u);  // ch_type
  // Size and alignment follow the type, four bytes each: 1000 bytes of text, and 8 from the
  // aligning piece. The stream starts after these 12 bytes.
  EXPECT_EQ(varn_test::get32(bytes, 4), 1000u);
  EXPECT_EQ(varn_test::get32(bytes, 8), 8u);
  EXPECT_EQ(inflated(bytes.substr(12), 1000), text);
}

TEST(CompressedOutput, LevelFollowsTheOptimizeOption) {
  const std::string text = sample_text(20000);
  // If both levels gave the same stream, the loop below could not tell them apart.
  ASSERT_NE(deflated(text, 1), deflated(text, 9));
  for (int optimize : {-1, 0, 1, 2}) {
    Result r = compress(with_kind("zlib", optimize), ".debug_line", text);
    ASSERT_EQ(r.run.status, 0) << r.run.err;
    // Values -1 and 0 select level 1, while 1 and 2 select level 9.
    EXPECT_EQ(r.section.data.substr(12), deflated(text, optimize <= 0 ? 1 : 9)) << optimize;
  }
}

// Empty contents still give a header with size 0 and a stream that inflates to nothing. The name
// ".debug" has nothing after the prefix and becomes ".zdebug".
TEST(CompressedOutput, EmptySectionAndShortName) {
  Result empty = compress(with_kind("zlib-gnu"), ".debug", "");
  ASSERT_EQ(empty.run.status, 0) << empty.run.err;
  EXPECT_EQ(empty.section.name, ".zdebug");
  EXPECT_EQ(empty.section.data.substr(0, 12), std::string("ZLIB\0\0\0\0\0\0\0\0", 12));
  EXPECT_EQ(inflated(empty.section.data.substr(12), 0), "");
}

TEST(CompressedOutput, SixtyFourBitBigEndianHeader) {
  const std::string text = sample_text(300);
  Big_target target;
  Result r = compress(with_kind("zlib"), ".debug_abbrev", text, 16, &target);
  ASSERT_EQ(r.run.status, 0) << r.run.err;
  const std::string& bytes = r.section.data;
  EXPECT_EQ(big32(bytes, 0), 1u);
  // The 64-bit header has four reserved bytes after the type, which puts the size at offset 8, the
  // alignment at 16 and the stream at 24.
  EXPECT_EQ(big32(bytes, 4), 0u);
  EXPECT_EQ(big64(bytes, 8), 300u);
  EXPECT_EQ(big64(bytes, 16), 16u);
  EXPECT_EQ(inflated(bytes.substr(24), 300), text);
  // The "ZLIB" form has the same 12-byte header on every target.
  Big_target other;
  Result gnu = compress(with_kind("zlib-gnu"), ".debug_abbrev", text, 16, &other);
  ASSERT_EQ(gnu.run.status, 0) << gnu.run.err;
  EXPECT_EQ(gnu.section.data.substr(0, 12), std::string("ZLIB\0\0\0\0\0\0\x01\x2c", 12));
}

// A piece attached after the buffer was made (as a data statement may be)
// grows the buffer: the whole contents are compressed, nothing is written
// past the buffer (the sanitizer build checks that).
TEST(CompressedOutput, APieceAttachedAfterTheBufferIsMadeIsCompressedToo) {
  // These are 11 characters, so with the 4000 late ones the header must say 4011, counting both
  // pieces.
  const std::string first = "0123456789a";
  const std::string late = sample_text(4000);
  for (const char* kind : {"zlib", "zlib-gnu"}) {
    Result r = compress(with_kind(kind), ".debug_str", first, 1, nullptr, late);
    ASSERT_EQ(r.run.status, 0) << kind << "\n" << r.run.err;
    EXPECT_EQ(r.run.err, "") << kind;
    const std::string& bytes = r.section.data;
    // Both size fields start at offset 4, but the ELF form has four bytes there and the "ZLIB"
    // form eight in big-endian order.
    if (std::string(kind) == "zlib")
      EXPECT_EQ(varn_test::get32(bytes, 4), 4011u);
    else
      EXPECT_EQ(big64(bytes, 4), 4011u);
    EXPECT_EQ(inflated(bytes.substr(12), 4011), first + late) << kind;
  }
}

TEST(CompressedOutput, FailuresAreInternalErrors) {
  // A size of 16 bits fits neither the 32-bit nor the 64-bit header, so finalizing the section
  // fails.
  const Target_info odd_info = {16, false, 3, 2, false, 0x1000, 0x1000, 0xff02, 0xff03};
  Big_target odd(&odd_info);
  Result r = compress(with_kind("zlib"), ".debug_str", "abc", 1, &odd);
  EXPECT_EQ(r.run.status, 1);
  EXPECT_EQ(r.run.err,
            "bund: " + internal_error("set_final_data_size", "output/compressed_output.cc", 247));

  varn_test::Test_target target;
  // Leaves out create_postprocessing_buffer, which has to come before finalize_data_size for a
  // section that is to be compressed. The expected texts carry source positions and change when
  // those checks move.
  auto no_buffer = varn_test::run_linked(
      with_kind("zlib"),
      [] {
        Script_state state;
        Output_layout layout(&state);
        Output_section* section = layout.make_output_section_for_script(".debug_str", 0, true);
        section->set_file_offset(0);
        section->finalize_data_size();
      },
      &target);
  EXPECT_EQ(no_buffer.status, 1);
  EXPECT_EQ(no_buffer.err,
            "bund: " + internal_error("postprocessing_buffer", "output/output.h", 3608));
}

// The written sections read back through our own input side, which inflates
// both forms, and through readelf.
TEST(CompressedOutput, ReadBackByTheInputSideAndByReadelf) {
  const std::string text = sample_text(1500);
  Result gnu = compress(with_kind("zlib-gnu"), ".debug_str", text);
  Result elf = compress(with_kind("zlib"), ".debug_info", text, 4);
  ASSERT_EQ(gnu.run.status, 0) << gnu.run.err;
  ASSERT_EQ(elf.run.status, 0) << elf.run.err;
  Elf_file file;
  // Index 0 of an ELF section table is the null section, so these two become 1 and 2, the numbers
  // used below.
  file.sections = {gnu.section, elf.section};
  std::string path =
      std::string(BUND_TEST_OUT_DIR) + "/compressed-both-" + std::to_string(getpid()) + ".o";
  varn_test::write_elf(path, file);

  auto ours = varn_test::run_linked([&] {
    Package_input input(path.c_str());
    Object* object = make_object(&input, nullptr);
    for (unsigned int shndx : {1u, 2u}) {
      uint64_t length = 0;
      bool is_new = false;
      const unsigned char* bytes = section_contents_decompressed(object, shndx, &length, &is_new);
      if (std::string(reinterpret_cast<const char*>(bytes), length) != sample_text(1500))
        exit(static_cast<int>(10 + shndx));
      // A true is_new means that the bytes are a new buffer which the caller has to free.
      if (is_new) delete[] bytes;
    }
    exit(0);
  });
  EXPECT_EQ(ours.status, 0) << ours.err;

  // The -z flag makes readelf decompress the section before -x dumps it. The first six characters
  // of the text fit in the first row of the dump, so no row break splits them.
  auto dump = varn_test::run_program({"readelf", "-z", "-x", ".debug_info", path});
  EXPECT_EQ(dump.status, 0) << dump.err;
  EXPECT_NE(dump.out.find("0x00000000 "), std::string::npos) << dump.out;
  // The dump shows the start of the inflated text.
  EXPECT_NE(dump.out.find(text.substr(0, 6)), std::string::npos) << dump.out;
  auto headers = varn_test::run_program({"readelf", "-S", "-W", path});
  EXPECT_NE(headers.out.find(".zdebug_str"), std::string::npos) << headers.out;
  remove(path.c_str());
}

// Bytes that do not compress.
std::string noise(size_t length) {
  std::string bytes;
  uint32_t state = 2463534242u;
  while (bytes.size() < length) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    bytes += static_cast<char>(state >> 24);
  }
  return bytes;
}

// A new layout pass resets the placement and sizes the section again: every
// pass compresses the whole contents and names the section from its own
// name, so each writes exactly the bytes of the first.  The contents range
// from far larger than what they compress to, through sizes where contents
// and compressed form are about equal, to contents that grow.
TEST(CompressedOutput, EveryPassWritesTheBytesOfTheFirst) {
  struct Contents {
    std::string what;
    std::string bytes;
  };
  std::vector<Contents> contents = {
      {"5000 bytes of text", sample_text(5000)},
      {"40 bytes of noise", noise(40)},
      {"empty", ""},
  };
  // Noise then zeros, cut to the sizes whose compressed form (with its
  // 12-byte header) is one byte shorter, as long, and one byte longer.
  const std::string source = noise(40) + std::string(400, '\0');
  for (int difference : {-1, 0, 1}) {
    size_t size = 0;
    while (size < source.size() &&
           static_cast<int>(12 + deflated(source.substr(0, size), 1).size()) !=
               static_cast<int>(size) + difference)
      ++size;
    ASSERT_LT(size, source.size()) << difference;
    contents.push_back({std::to_string(size) + " bytes compressing to " +
                            std::to_string(static_cast<int>(size) + difference),
                        source.substr(0, size)});
  }
  for (const char* kind : {"zlib", "zlib-gabi", "zlib-gnu"}) {
    const bool gnu = std::string(kind) == "zlib-gnu";
    for (const Contents& c : contents) {
      SCOPED_TRACE(std::string(kind) + ", " + c.what);
      Result r = compress(with_kind(kind), ".debug_str", c.bytes, 1, nullptr, "", 3);
      ASSERT_EQ(r.run.status, 0) << r.run.err;
      EXPECT_EQ(r.run.err, "");
      ASSERT_EQ(r.passes.size(), 3u);
      for (size_t pass = 0; pass < r.passes.size(); ++pass) {
        SCOPED_TRACE("pass " + std::to_string(pass + 1));
        const Elf_section& section = r.passes[pass];
        EXPECT_EQ(section.name, gnu ? ".zdebug_str" : ".debug_str");
        EXPECT_EQ(section.flags, gnu ? 0u : elf::SHF_COMPRESSED);
        EXPECT_TRUE(section.data == r.passes[0].data)
            << section.data.size() << " bytes, the first pass " << r.passes[0].data.size();
        ASSERT_GE(section.data.size(), 12u);
        EXPECT_EQ(gnu ? big64(section.data, 4) : varn_test::get32(section.data, 4), c.bytes.size());
        const std::string back = inflated(section.data.substr(12), c.bytes.size());
        EXPECT_TRUE(back == c.bytes) << "inflates to " << back.size() << " bytes";
      }
    }
  }
}

// Left uncompressed (a kind the writer has no form for, as after a zlib
// failure), every pass writes the contents under the section's own name;
// the warning is given once, in the first pass.
TEST(CompressedOutput, EveryPassOfAnUncompressedSectionWritesItsContents) {
  const std::string text = sample_text(300);
  Result r = compress(with_kind("other"), ".debug_str", text, 1, nullptr, "", 3);
  ASSERT_EQ(r.run.status, 0) << r.run.err;
  EXPECT_EQ(r.run.err, "bund: warning: not compressing section data: zlib error\n");
  ASSERT_EQ(r.passes.size(), 3u);
  for (const Elf_section& section : r.passes) {
    EXPECT_EQ(section.name, ".debug_str");
    EXPECT_EQ(section.flags, 0u);
    EXPECT_EQ(section.data, text);
  }
}

// The data statements of a NOLOAD debug statement whose section is
// compressed write into the buffer that is compressed: a zero fill its
// zeros, as BYTE and LONG write their values and a gap with a fill pattern
// its bytes; a second pass writes the same.
TEST(CompressedOutput, DataStatementsOfACompressedStatement) {
  const std::string zeros(16, '\0');
  struct Case {
    const char* what;
    const char* statement;
    std::string contents;
  } cases[] = {
      {"zero fill alone", ".debug_x (NOLOAD) : { . = . + 16; }", zeros},
      {"zero fill between BYTE and LONG",
       ".debug_x (NOLOAD) : { BYTE(0x11) . = . + 16; LONG(0x12345678) . = . + 3; }",
       "\x11" + zeros + "\x78\x56\x34\x12" + zeros.substr(0, 3)},
      {"zero fill after SHORT and QUAD",
       ".debug_x (NOLOAD) : { SHORT(0xbeef) QUAD(0x05060708) . = . + 5; }",
       "\xef\xbe\x08\x07\x06\x05" + zeros.substr(0, 9)},
      {"a gap with a fill pattern", ".debug_x (NOLOAD) : { . = . + 6; BYTE(1) } =0xaabbccdd",
       "\xaa\xbb\xcc\xdd\xaa\xbb\x01"},
  };
  for (const char* kind : {"zlib", "zlib-gnu"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(kind) + ", " + c.what);
      varn_test::Test_target target;
      const std::string path = passes_path();
      Result r = read_passes(
          varn_test::run_linked(
              with_kind(kind),
              [&] {
                Link_command_line command_line;
                Script_state& state = command_line.script_state();
                std::string script = std::string("SECTIONS {\n  ") + c.statement + "\n}\n";
                if (varn_test::parse_text(script, &state, &command_line).result != 0) exit(3);
                state.version_script_info().finalize();
                Link_symbol_table symtab(&state.version_script_info());
                Output_layout layout(&state);
                varn_test::lay_out(&state, &symtab, &layout, {});
                if (layout.sections().size() != 1) exit(4);
                Output_section* section = layout.sections()[0];
                section->create_postprocessing_buffer();
                write_passes(section, 2, path);
                exit(0);
              },
              &target),
          path);
      ASSERT_EQ(r.run.status, 0) << r.run.err;
      EXPECT_EQ(r.run.err, "");
      ASSERT_EQ(r.passes.size(), 2u);
      for (const Elf_section& section : r.passes) {
        ASSERT_GE(section.data.size(), 12u);
        EXPECT_EQ(inflated(section.data.substr(12), c.contents.size()), c.contents);
      }
      EXPECT_EQ(r.passes[1].data, r.passes[0].data);
    }
  }
}

}  // namespace
}  // namespace varn
