/*
 * Checks the conversion of a raw file into a 32-bit little-endian ELF relocatable object by
 * comparing it byte for byte with an image written out separately. A test first makes a scratch
 * directory holding data/NAME, then opens that file in a child process, which hands back the
 * converted image or its messages through standard output, standard error and the exit status. The
 * expected image is computed from the contents and a symbol prefix alone, so it shares no code
 * with the converter.
 */
#include "core/binary.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "core/dirsearch.h"
#include "core/elf_patch_helper.h"
#include "core/object.h"
#include "core/token.h"
#include "options/inputs.h"
#include "options/options.h"
#include "support/elf_file.h"
#include "support/link_run.h"
#include "support/run.h"
#include "tool/bund_input.h"

namespace varn {
namespace {

using varn_test::Run_result;

varn_test::Info_target target_32(&varn_test::info_target_32);

// A directory holding data/NAME with CONTENTS; returns the directory.
std::string make_binary_input(const std::string& name, const std::string& contents) {
  // The name depends only on the length of the contents, so "x", "t" and "w" all ask for binary-1.
  // Their file names differ, and the results of mkdir are ignored, so a directory that is already
  // there is used again.
  std::string dir = varn_test::scratch_path("binary-" + std::to_string(contents.size()));
  mkdir(dir.c_str(), 0777);
  mkdir((dir + "/data").c_str(), 0777);
  varn_test::write_file(dir + "/data/" + name, contents);
  return dir;
}

// Opens PATH (relative to DIR) as a raw binary input in a child with the
// test target (unless TARGET says otherwise) and writes the image to
// standard output.
Run_result open_binary(const std::string& dir, const std::string& path,
                       const varn_test::Option_setup& setup = {}, Target* target = &target_32) {
  return varn_test::run_linked(
      setup,
      [&] {
        // Changing directory lets PATH stay relative, which keeps the scratch location out of the
        // symbols and messages: data/in.bin yields _binary_data_in_bin wherever DIR is.
        if (chdir(dir.c_str()) != 0) return;
        Input_file_settings settings(default_option_set);
        settings.input_format = 1;
        Input_file_spec spec(path, 0, "", false, settings);
        Input_file_handle handle(&spec);
        int index = 0;
        // A plain failure to open is reported through this text, because the child still ends with
        // status 0. Fatal errors end the child inside open and do not get here.
        if (!handle.open(nullptr, all_ones_task(), &index)) {
          printf("not opened");
          return;
        }
        // After a successful open, the view and size are those of the converted image, not of the
        // file on disk: five input bytes come back as 433.
        const File_read::View* view = handle.file().whole_file_view();
        fwrite(view->data(), 1, handle.file().filesize(), stdout);
        fflush(stdout);
        handle.file().unlock(all_ones_task());
      },
      target);
}

// Appends the low byte first whatever the byte order of the host, so 0x1234 becomes 34 12.
void put16(std::string* b, uint16_t v) {
  *b += static_cast<char>(v);
  *b += static_cast<char>(v >> 8);
}
void put32(std::string* b, uint32_t v) {
  put16(b, static_cast<uint16_t>(v));
  put16(b, static_cast<uint16_t>(v >> 16));
}

// The image written out from the layout rules, for N bytes CONTENTS under
// the symbol prefix PREFIX.
std::string expected_image(const std::string& contents, const std::string& prefix) {
  uint32_t n = static_cast<uint32_t>(contents.size());
  // The contents rounded up to a multiple of four, which aligns the symbol table: 5 gives 8, while
  // 0 and 8 stay as they are.
  uint32_t a = (n + 3) & ~3u;
  std::string strtab = std::string(1, '\0') + prefix + "_start" + '\0' + prefix + "_end" + '\0' +
                       prefix + "_size" + '\0';
  // The explicit length keeps the embedded NULs, at which a plain conversion of the literal would
  // stop. The names start at 1, 7, 15 and 23, the offsets used in the section headers below.
  std::string shstrtab = std::string("\0.data\0.symtab\0.strtab\0.shstrtab\0", 33);
  uint32_t s = static_cast<uint32_t>(strtab.size());
  uint32_t h = static_cast<uint32_t>(shstrtab.size());

  // The literal is split because E is a hexadecimal digit and would otherwise be read as part of
  // the \x7f escape.
  std::string b(
      "\x7f"
      "ELF\x01\x01\x01",
      7);
  b.append(9, '\0');
  put16(&b, 1);   // ET_REL
  put16(&b, 3);   // the test target's machine
  put32(&b, 1);   // version
  put32(&b, 0);   // entry
  put32(&b, 0);   // phoff
  put32(&b, 52);  // shoff
  put32(&b, 0);   // flags
  // From here on: the ELF header size, no program headers (entry size and count), the section
  // header size, five sections, and section 4 as the table of section names.
  put16(&b, 52);
  put16(&b, 0);
  put16(&b, 0);
  put16(&b, 40);
  put16(&b, 5);
  put16(&b, 4);
  // Offsets add up from the 52-byte ELF header and five 40-byte section headers, so the contents
  // start at 252. The four 16-byte symbols follow at 252 + a and the strings at 316 + a; for
  // "hello" these are 260 and 324. The symbol table links to section 3 for its names, and its info
  // of 1 is the index of the first global symbol.
  struct Header {
    uint32_t name, type, flags, offset, size, link, info, align, entsize;
  } headers[] = {
      {0, 0, 0, 0, 0, 0, 0, 0, 0},
      {1, 1, 3, 252, n, 0, 0, 1, 0},
      {7, 2, 0, 252 + a, 64, 3, 1, 4, 16},
      {15, 3, 0, 316 + a, s, 0, 0, 1, 0},
      {23, 3, 0, 316 + a + s, h, 0, 0, 1, 0},
  };
  // The literal zero is the section address, which Header leaves out because no section has one.
  for (const Header& x : headers)
    for (uint32_t field :
         {x.name, x.type, x.flags, 0u, x.offset, x.size, x.link, x.info, x.align, x.entsize})
      put32(&b, field);
  b += contents;
  b.append(a - n, '\0');
  // Steps over the leading NUL, the prefix and the 7 bytes of "_start" with its NUL; the 5 below
  // is "_end" with its own. For the 19-byte prefix _binary_data_in_bin the three names start at 1,
  // 27 and 51.
  uint32_t end_name = static_cast<uint32_t>(1 + prefix.size() + 7);
  uint32_t size_name = static_cast<uint32_t>(end_name + prefix.size() + 5);
  // Info 0x10 is a global symbol without a type. Start and end lie in section 1, but the size
  // symbol is absolute (0xfff1), so relocating the section does not change its value.
  struct Symbol {
    uint32_t name, value, size;
    uint8_t info;
    uint16_t shndx;
  } symbols[] = {
      {0, 0, 0, 0, 0},
      {1, 0, n, 0x10, 1},
      {end_name, n, 0, 0x10, 1},
      {size_name, n, 0, 0x10, 0xfff1},
  };
  for (const Symbol& x : symbols) {
    put32(&b, x.name);
    put32(&b, x.value);
    put32(&b, x.size);
    b += static_cast<char>(x.info);
    b += '\0';
    put16(&b, x.shndx);
  }
  return b + strtab + shstrtab;
}

TEST(RawBinary, FiveByteFile) {
  std::string dir = make_binary_input("in.bin", "hello");
  Run_result result = open_binary(dir, "data/in.bin");
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  std::string expected = expected_image("hello", "_binary_data_in_bin");
  // The lengths must agree before the loop indexes both strings; the loop then reports the first
  // differing offset instead of dumping binary data.
  ASSERT_EQ(result.out.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i)
    ASSERT_EQ(result.out[i], expected[i]) << "byte " << i;
  // The symbol table sits after the three padding bytes.
  EXPECT_EQ(varn_test::get32(result.out, 52 + 2 * 40 + 16), 260u);

  // An independent reader sees the same file.
  std::string image = varn_test::scratch_path("in.bin.o");
  varn_test::write_file(image, result.out);
  Run_result readelf = varn_test::run_program({"readelf", "-h", "-S", "-s", "-W", image});
  ASSERT_EQ(readelf.status, 0) << readelf.err;
  EXPECT_EQ(readelf.err, "");
  // The section columns are hexadecimal: 0000fc is 252, 000104 is 260 and 000040 is the 64 bytes
  // of symbols.
  for (const char* text :
       {"REL (Relocatable file)", "Intel 80386", "ELF32", "little endian",
        " .data             PROGBITS        00000000 0000fc 000005 00  WA  0   0  1",
        " .symtab           SYMTAB          00000000 000104 000040 10      3   1  4",
        "     1: 00000000     5 NOTYPE  GLOBAL DEFAULT    1 _binary_data_in_bin_start",
        "     2: 00000005     0 NOTYPE  GLOBAL DEFAULT    1 _binary_data_in_bin_end",
        "     3: 00000005     0 NOTYPE  GLOBAL DEFAULT  ABS _binary_data_in_bin_size"})
    EXPECT_NE(readelf.out.find(text), std::string::npos) << text << "\n" << readelf.out;

  // Our own object reader takes it too.
  Package_input input(image.c_str());
  Object* object = make_object(&input, nullptr);
  ASSERT_EQ(object->shnum(), 5u);
  const char* names[] = {"", ".data", ".symtab", ".strtab", ".shstrtab"};
  for (unsigned i = 0; i < 5; ++i) EXPECT_EQ(object->get_section_name(i), names[i]);
  uint64_t length = 0;
  const unsigned char* bytes = object->get_section_contents(1, &length, false);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), length), "hello");
}

// With no contents there is no padding either, so .data and .symtab both start at 252 and all
// three symbols have the value 0.
TEST(RawBinary, EmptyFile) {
  std::string dir = make_binary_input("empty", "");
  Run_result result = open_binary(dir, "data/empty");
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, expected_image("", "_binary_data_empty"));
}

// Every byte of the path that is not an ASCII letter or digit becomes one underscore. The accented
// letter is two bytes in UTF-8, so with the following space or dot it gives three.
TEST(RawBinary, SymbolNames) {
  EXPECT_EQ(Binary_to_elf::symbol_prefix("data/in.bin"), "_binary_data_in_bin");
  EXPECT_EQ(Binary_to_elf::symbol_prefix("/abs/Path-9.x"), "_binary__abs_Path_9_x");
  EXPECT_EQ(Binary_to_elf::symbol_prefix("caf\xc3\xa9 b.dat"), "_binary_caf___b_dat");
  std::string dir = make_binary_input("caf\xc3\xa9.bin", "abcdefgh");
  Run_result result = open_binary(dir, "data/caf\xc3\xa9.bin");
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, expected_image("abcdefgh", "_binary_data_caf___bin"));
}

TEST(RawBinary, FileThatCannotBeOpened) {
  // This file is never opened; making it ensures that the data directory exists, so the open fails
  // on the missing name itself.
  std::string dir = make_binary_input("present", "x");
  Run_result result = open_binary(dir, "data/missing");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "not opened");
  EXPECT_EQ(result.err,
            "bund: error: cannot open data/missing: No such file or directory:\n"
            "bund: error: cannot open data/missing: No such file or directory\n");
}

TEST(RawBinary, TargetChoice) {
  std::string dir = make_binary_input("t.bin", "t");
  struct Case {
    varn_test::Option_setup setup;
    const char* err;
  } cases[] = {
      {{},
       "bund: fatal error: data/t.bin: no output target is configured, so binary input "
       "cannot be converted\n"},
      {[](General_options& o) {
         o.oformat.value = "elf32-i386";
         o.oformat.was_given = true;
       },
       "bund: error: unrecognized output format elf32-i386\n"
       "bund: fatal error: data/t.bin: no output target is configured, so binary input cannot "
       "be converted\n"},
      {[](General_options& o) {
         o.m.value = "elf_i386";
         o.m.was_given = true;
         o.endianness_choice = 1;
       },
       "bund: error: unrecognized emulation elf_i386\n"
       "bund: fatal error: no supported target for -EB/-EL option\n"},
  };
  for (const Case& c : cases) {
    // The null target leaves the choice to the options set by the case, and each case must end in
    // a fatal error before any image is written.
    Run_result result = open_binary(dir, "data/t.bin", c.setup, nullptr);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, c.err);
  }
  // Runs without the setup of run_linked, so the invocation name has to be set here and the path
  // is absolute. The open then stops at an internal check instead of a message for the user.
  Run_result unpublished = varn_test::run_in_child([&] {
    invocation_name = "bund";
    Input_file_settings settings(default_option_set);
    settings.input_format = 1;
    Input_file_spec spec(dir + "/data/t.bin", 0, "", false, settings);
    Input_file_handle handle(&spec);
    int index = 0;
    handle.open(nullptr, all_ones_task(), &index);
  });
  EXPECT_EQ(unpublished.status, 1);
  EXPECT_EQ(unpublished.err,
            "bund: internal error in parameters_force_valid_target, at core/parameters.cc:327\n");
}

TEST(RawBinary, OnlyThirtyTwoBitLittleEndian) {
  static const Target_info big32 = {32, true, 20, 4, false, 0x1000, 0x1000, 0, 0};
  static const Target_info little64 = {64, false, 62, 8, false, 0x1000, 0x1000, 0, 0};
  static const Target_info big64 = {64, true, 43, 8, false, 0x1000, 0x1000, 0, 0};
  static const Target_info odd = {16, false, 1, 2, false, 0x1000, 0x1000, 0, 0};
  static varn_test::Info_target targets[] = {
      varn_test::Info_target(&big32), varn_test::Info_target(&little64),
      varn_test::Info_target(&big64), varn_test::Info_target(&odd)};
  // Entry i belongs to targets[i], so both arrays must keep the same order. The text includes
  // source positions and has to follow when those checks move in core/binary.cc.
  const char* lines[] = {"convert, at core/binary.cc:91", "convert, at core/binary.cc:102",
                         "convert, at core/binary.cc:110", "convert, at core/binary.cc:115"};
  std::string dir = make_binary_input("w.bin", "w");
  for (int i = 0; i < 4; ++i) {
    Run_result result = open_binary(dir, "data/w.bin", {}, &targets[i]);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, std::string("bund: internal error in ") + lines[i] + "\n");
  }
}

}  // namespace
}  // namespace varn
