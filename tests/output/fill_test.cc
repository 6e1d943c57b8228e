// The hole fillers of .debug_line, .debug_info and .debug_types: their bytes,
// their limits, and that a DWARF reader walks over a filled hole.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/dwarf_reader.h"
#include "core/object.h"
#include "output/output.h"
#include "output/output_support.h"
#include "support/elf_file.h"
#include "support/link_run.h"
#include "support/run.h"
#include "tool/bund_input.h"

namespace varn {
namespace {

using ::testing::ExitedWithCode;
using varn_test::Image;
using varn_test::internal_error;

std::string filled(const Output_fill& filler, uint32_t length) {
  Image image(length + 4);
  filler.write(image.file(), 2, length);
  std::string all = image.all();
  // The bytes around the hole stay untouched.
  EXPECT_EQ(all.substr(0, 2), "\xee\xee");
  EXPECT_EQ(all.substr(length + 2), "\xee\xee");
  return all.substr(2, length);
}

const std::string opcode_lengths("\x00\x01\x01\x01\x01\x00\x00\x00\x01\x00\x00\x01", 12);

TEST(HoleFiller, LineTableHeaders) {
  Output_fill_debug_line little(false);
  EXPECT_EQ(little.minimum_hole_size(), 29);
  // The smallest hole is exactly the header, with nothing after it.
  EXPECT_EQ(filled(little, 29), std::string("\x19\x00\x00\x00\x03\x00\x13\x00\x00\x00", 10) +
                                    std::string("\x01\x00\x00\x05\x0d", 5) + opcode_lengths +
                                    std::string(2, '\0'));
  Output_fill_debug_line big(true);
  EXPECT_EQ(filled(big, 40), std::string("\x00\x00\x00\x24\x00\x03\x00\x00\x00\x1e", 10) +
                                 std::string("\x01\x00\x00\x05\x0d", 5) + opcode_lengths +
                                 std::string(2, '\0') + std::string(11, '\x07'));
}

TEST(HoleFiller, EmptyUnits) {
  Output_fill_debug_info info(false, false);
  EXPECT_EQ(info.minimum_hole_size(), 11);
  EXPECT_EQ(filled(info, 11), std::string("\x07\x00\x00\x00\x04\x00\x00\x00\x00\x00\x04", 11));
  EXPECT_EQ(filled(info, 16),
            std::string("\x0c\x00\x00\x00\x04\x00\x00\x00\x00\x00\x04", 11) + std::string(5, '\0'));
  Output_fill_debug_info types(true, true);
  EXPECT_EQ(types.minimum_hole_size(), 23);
  // A type unit's hole: the same bytes, signature and type offset zero.
  EXPECT_EQ(filled(types, 23), std::string("\x00\x00\x00\x13\x00\x04\x00\x00\x00\x00\x04", 11) +
                                   std::string(12, '\0'));
}

TEST(HoleFillerDeathTest, RefusesSmallHolesAndHolesPastTheImage) {
  EXPECT_EXIT(Output_fill_debug_line(false).write(Image(64).file(), 0, 28), ExitedWithCode(1),
              internal_error("do_write", "output/output.cc", 2074));
  EXPECT_EXIT(Output_fill_debug_info(false, false).write(Image(64).file(), 0, 10),
              ExitedWithCode(1), internal_error("do_write", "output/output.cc", 2017));
  EXPECT_EXIT(Output_fill_debug_info(false, true).write(Image(64).file(), 0, 22), ExitedWithCode(1),
              internal_error("do_write", "output/output.cc", 2017));
  // Nothing is written before the view check fails.
  EXPECT_EXIT(
      {
        Image image(40);
        Output_fill_debug_line(false).write(image.file(), 20, 29);
      },
      ExitedWithCode(1), internal_error("get_output_view", "output/output.h", 110));
}

// A version 4 compilation unit whose one entry names the unit NAME, and its
// abbreviation table (1: DW_TAG_compile_unit, no children, DW_AT_name as a
// string).
std::string compile_unit(const std::string& name) {
  std::string body = std::string("\x04\x00\x00\x00\x00\x00\x04\x01", 8) + name + '\0';
  std::string unit;
  varn_test::append32(&unit, static_cast<uint32_t>(body.size()));
  return unit + body;
}
const std::string abbreviations("\x01\x11\x00\x03\x08\x00\x00\x00", 8);

varn_test::Elf_section debug_section(const std::string& name, const std::string& data) {
  varn_test::Elf_section section;
  section.name = name;
  section.data = data;
  return section;
}

// An object whose .debug_info is a 20-byte filled hole followed by a real
// unit, and whose .debug_line is a 40-byte filled hole followed by a
// 29-byte one.
std::string write_filled_object() {
  std::string info = filled(Output_fill_debug_info(false, false), 20) + compile_unit("x.c");
  std::string line =
      filled(Output_fill_debug_line(false), 40) + filled(Output_fill_debug_line(false), 29);
  varn_test::Elf_file file;
  file.sections = {debug_section(".debug_info", info),
                   debug_section(".debug_abbrev", abbreviations),
                   debug_section(".debug_line", line)};
  std::string path =
      std::string(BUND_TEST_OUT_DIR) + "/filled-holes-" + std::to_string(getpid()) + ".o";
  varn_test::write_elf(path, file);
  return path;
}

class Unit_collector : public Dwarf_info_reader {
 public:
  Unit_collector(Object* object, unsigned int shndx, unsigned int abbrev_shndx)
      : Dwarf_info_reader(false, object, nullptr, 0, shndx, 0, 0) {
    set_abbrev_shndx(abbrev_shndx);
  }
  std::string visits;

 protected:
  void handle_compilation_unit(uint64_t offset, uint64_t length, Dwarf_entry* die) override {
    die->find_attribute(DW_AT_name);
    visits += std::to_string(offset) + "+" + std::to_string(length) + " " +
              (die->name() != nullptr ? die->name() : "") + "\n";
  }
};

TEST(HoleFiller, OurReaderSkipsAFilledUnit) {
  std::string path = write_filled_object();
  auto result = varn_test::run_linked([&] {
    Package_input input(path.c_str());
    Object* object = make_object(&input, nullptr);
    Unit_collector reader(object, 1, 2);
    reader.read_units();
    printf("%s", reader.visits.c_str());
    exit(0);
  });
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  // The hole's unit has no entry, so only the real unit after it is visited.
  EXPECT_EQ(result.out, "20+16 x.c\n");
  remove(path.c_str());
}

TEST(HoleFiller, AnIndependentReaderWalksOverFilledHoles) {
  std::string path = write_filled_object();
  auto info = varn_test::run_program({"llvm-dwarfdump", "--debug-info", path});
  EXPECT_EQ(info.status, 0) << info.err;
  EXPECT_NE(info.out.find("0x00000000: Compile Unit: length = 0x00000010, format = DWARF32, "
                          "version = 0x0004, abbr_offset = 0x0000, addr_size = 0x04 (next unit "
                          "at 0x00000014)"),
            std::string::npos)
      << info.out;
  EXPECT_NE(info.out.find("0x00000014: Compile Unit: length = 0x0000000c"), std::string::npos)
      << info.out;
  EXPECT_NE(info.out.find("DW_AT_name\t(\"x.c\")"), std::string::npos) << info.out;

  auto line = varn_test::run_program({"llvm-dwarfdump", "--debug-line", path});
  EXPECT_EQ(line.status, 0) << line.err;
  for (const char* text :
       {"debug_line[0x00000000]", "total_length: 0x00000024", "prologue_length: 0x0000001e",
        "debug_line[0x00000028]", "total_length: 0x00000019", "prologue_length: 0x00000013",
        "opcode_base: 13"})
    EXPECT_NE(line.out.find(text), std::string::npos) << text << "\n" << line.out;
  remove(path.c_str());
}

}  // namespace
}  // namespace varn
