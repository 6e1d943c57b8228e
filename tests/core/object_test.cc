// Input objects made from real split-DWARF objects, checked against the
// independent reader; refusals; patched corrupt inputs.
#include "core/object.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/compressed_output.h"
#include "core/dirsearch.h"
#include "core/elf_patch_helper.h"
#include "core/parameters.h"
#include "options/options.h"
#include "support/run.h"
#include "tool/bund_input.h"
#include "tool/bund_output.h"

namespace varn {
namespace {

using ::testing::ExitedWithCode;
using varn_test::Elf_image;
using varn_test::input_fixture;
using varn_test::publish_run;

uint32_t type_code(const std::string& readelf_type) {
  static const std::pair<const char*, uint32_t> codes[] = {
      {"NULL", 0},   {"PROGBITS", 1}, {"SYMTAB", 2},
      {"STRTAB", 3}, {"RELA", 4},     {"NOBITS", 8},
      {"REL", 9},    {"GROUP", 17},   {"LLVM_ADDRSIG", 0x6fff4c03}};
  for (const auto& c : codes)
    if (readelf_type == c.first) return c.second;
  // All ones means that the table lacks the name. The caller then skips the type comparison
  // instead of failing.
  return ~0u;
}

class Real_object : public ::testing::TestWithParam<const char*> {};

TEST_P(Real_object, SectionsMatchTheIndependentReader) {
  std::string path = input_fixture(GetParam());
  std::vector<varn_test::Readelf_section> expected = varn_test::readelf_sections(path);
  ASSERT_GE(expected.size(), 4u);

  Package_input input(path.c_str());
  Sized_relobj_dwo<32, false>* object = make_object(&input, nullptr);
  ASSERT_EQ(input.object(), object);
  ASSERT_NE(input.input_file(), nullptr);
  EXPECT_EQ(object->e_machine(), 3);  // EM_386
  EXPECT_EQ(object->elf_class_bits(), 32);
  EXPECT_FALSE(object->data_is_big_endian());
  // The readelf list leaves out the null section at index 0, so the object has one section more
  // than the list.
  ASSERT_EQ(object->shnum(), expected.size() + 1);

  int compressed = 0;
  for (const auto& section : expected) {
    SCOPED_TRACE(section.name);
    unsigned i = section.index;
    EXPECT_EQ(object->get_section_name(i), section.name);
    EXPECT_EQ(object->get_section_size(i), section.size);
    if (type_code(section.type) != ~0u) {
      EXPECT_EQ(object->get_section_type(i), type_code(section.type));
    }
    // A NOBITS section has a size but no bytes in the file, so there is nothing to compare.
    if (section.type == "NOBITS") continue;
    bool is_new = false;
    std::vector<unsigned char> bytes = varn_test::inflated(object, i, &is_new);
    EXPECT_EQ(bytes, varn_test::readelf_section_bytes(path, i, true));
    // Compression shows in one of two ways: the C flag in readelf's listing, or a name that starts
    // with the 8 characters .zdebug_. A new buffer is expected exactly when the section is
    // compressed.
    bool is_compressed =
        section.flags.find('C') != std::string::npos || section.name.compare(0, 8, ".zdebug_") == 0;
    EXPECT_EQ(is_new, is_compressed);
    compressed += is_compressed;
    // The stored bytes are the file's, compressed or not.
    uint64_t stored_length = 0;
    // The expected size comes from the section header, so for a compressed section it is the
    // compressed length. readelf is accordingly asked not to inflate.
    const unsigned char* stored = object->get_section_contents(i, &stored_length, false);
    EXPECT_EQ(stored_length, section.size);
    EXPECT_EQ(std::vector<unsigned char>(stored, stored + stored_length),
              varn_test::readelf_section_bytes(path, i, false));
  }
  std::string name = GetParam();
  // This also matches the zlib_gnu names. The comparison below works both ways: a zlib fixture
  // without any compressed section fails, and so does a plain fixture with one.
  bool expect_compressed = name.find("zlib") != std::string::npos;
  EXPECT_EQ(compressed > 0, expect_compressed);
  EXPECT_EQ(object->compressed_sections() != nullptr, expect_compressed);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, Real_object,
                         ::testing::Values("gcc.dwo", "gcc.o", "gcc_zlib.dwo", "gcc_zlib.o",
                                           "gcc_zlib_gnu.dwo", "gcc_zlib_gnu.o", "clang.dwo",
                                           "clang.o", "clang_zlib.dwo", "clang_zlib.o"),
                         [](const auto& info) {
                           // Googletest does not accept a dot in a parameter name, so gcc.dwo
                           // becomes gcc_dwo.
                           std::string name = info.param;
                           for (char& c : name)
                             if (c == '.') c = '_';
                           return name;
                         });

TEST(Object, TypeUnitsComeInSeveralSections) {
  for (const char* name : {"gcc.dwo", "gcc_zlib.dwo", "gcc_zlib_gnu.dwo"}) {
    Package_input input(input_fixture(name).c_str());
    Object* object = make_object(&input, nullptr);
    int types = 0;
    for (unsigned i = 1; i < object->shnum(); ++i) {
      std::string section = object->get_section_name(i);
      // Several sections carry the same name, so they are counted by index and not looked up by
      // name. Each match adds 1, and the second spelling covers the .zdebug_ form of compression.
      types += section == ".debug_types.dwo" || section == ".zdebug_types.dwo";
    }
    EXPECT_GE(types, 3) << name;
  }
}

TEST(Object, EmptySectionsGiveAnEmptyNonNullView) {
  Package_input input(input_fixture("gcc.dwo").c_str());
  Object* object = make_object(&input, nullptr);
  // The 99 makes a length that was never written show up. Section 0, asked for below, is the null
  // section and has no bytes.
  uint64_t length = 99;
  const unsigned char* bytes = object->get_section_contents(0, &length, true);
  EXPECT_NE(bytes, nullptr);
  EXPECT_EQ(length, 0u);
}

TEST(Object, TheFirstObjectInitialisesThePackage) {
  std::string package = varn_test::scratch_path("first.bund");
  Bund_output_file output(package.c_str());
  {
    // The input is destroyed before the output is examined, so the record must hold values of its
    // own.
    Package_input input(input_fixture("gcc.dwo").c_str());
    make_object(&input, &output);
  }
  EXPECT_EQ(output.elf_size(), 32);
  EXPECT_EQ(output.machine(), 3);
  // An ELF32 header takes 52 bytes, so the next free offset lies directly behind it. No section is
  // added in this test, which is why the closed file is 52 bytes long as well.
  EXPECT_EQ(output.next_file_offset(), 52u);
  // The file is made, but it takes the output name only when it is closed.
  struct stat s;
  EXPECT_NE(stat(package.c_str(), &s), 0);
  // A second object leaves the record alone.
  Package_input second(input_fixture("clang.dwo").c_str());
  make_object(&second, &output);
  EXPECT_EQ(output.next_file_offset(), 52u);
  output.close();
  ASSERT_EQ(stat(package.c_str(), &s), 0);
  EXPECT_EQ(s.st_size, 52);
}

TEST(Object, ReleasingTheInputClosesItsDescriptor) {
  std::string path = input_fixture("gcc.dwo");
  int descriptor;
  {
    Package_input input(path.c_str());
    make_object(&input, nullptr);
    descriptor = input.input_file()->file().descriptor();
    // A descriptor of -1 would let the fcntl check below pass for the wrong reason, so the test
    // stops here.
    ASSERT_GE(descriptor, 0);
    EXPECT_EQ(input.input_file()->file().object_count(), 1);
  }
  // This has to come straight after the scope. The system hands out the lowest free number, so
  // opening another file first could make this descriptor valid again.
  EXPECT_EQ(fcntl(descriptor, F_GETFD), -1);
  EXPECT_EQ(errno, EBADF);
}

// Refusals end the run with status 1 before any object exists.
TEST(ObjectDeathTest, InputsThatAreNotElf32LittleEndianAreRefused) {
  std::string elf32 = input_fixture("gcc.dwo");
  Elf_image image(elf32);
  // The lengths used below stop at different stages. 0 and 3 are shorter than the 4-byte magic, 10
  // has the magic but not the 16-byte identification, and 40 has the identification but not the
  // whole 52-byte header.
  auto prefix = [&](size_t n) {
    std::string path = varn_test::scratch_path("prefix" + std::to_string(n));
    varn_test::write_file(path, std::string(image.bytes().begin(), image.bytes().begin() + n));
    return path;
  };
  // Bytes 4, 5 and 6 of an ELF file are its class, data encoding and version. Byte and value both
  // go into the file name because all the patched files are written before the first case runs,
  // and equal names would overwrite each other.
  auto patched = [&](int byte, unsigned char value) {
    Elf_image copy(elf32);
    copy.bytes()[byte] = value;
    return copy.save("ident" + std::to_string(byte) + "-" + std::to_string(value));
  };
  std::string text = varn_test::scratch_path("text");
  varn_test::write_file(text, "this is not an object file\n");
  struct Case {
    std::string path;
    std::string message;
  } cases[] = {
      {input_fixture("elf64.o"), "only 32-bit little-endian ELF files are supported"},
      {input_fixture("elf64.dwo"), "only 32-bit little-endian ELF files are supported"},
      {input_fixture("big_endian.o"), "only 32-bit little-endian ELF files are supported"},
      {input_fixture("big_endian.dwo"), "only 32-bit little-endian ELF files are supported"},
      {text, "not an ELF object file"},
      {prefix(0), "not an ELF object file"},
      {prefix(3), "not an ELF object file"},
      {prefix(10), "ELF file too short"},
      {prefix(40), "ELF file too short"},
      {patched(6, 0), "invalid ELF version 0"},
      {patched(6, 7), "unsupported ELF version 7"},
      {patched(4, 0), "invalid ELF class 0"},
      {patched(4, 3), "unsupported ELF class 3"},
      {patched(5, 0), "invalid ELF data encoding"},
      {patched(5, 9), "unsupported ELF data encoding 9"},
  };
  for (const Case& c : cases) {
    EXPECT_EXIT(
        {
          publish_run();
          Package_input input(c.path.c_str());
          make_object(&input, nullptr);
          exit(0);
        },
        ExitedWithCode(1), "^bund: fatal error: " + c.path + ": " + c.message + "\n$")
        << c.path;
  }
}

TEST(ObjectDeathTest, IdentificationIsCheckedVersionThenClassThenData) {
  Elf_image image(input_fixture("gcc.dwo"));
  // All three bytes are bad, so the one message that appears shows which check comes first: the
  // version.
  image.bytes()[4] = 0;
  image.bytes()[5] = 0;
  image.bytes()[6] = 0;
  std::string path = image.save("all-bad");
  EXPECT_EXIT(
      {
        publish_run();
        Package_input input(path.c_str());
        make_object(&input, nullptr);
      },
      ExitedWithCode(1), "invalid ELF version 0\n$");
}

TEST(ObjectDeathTest, AMissingInputCannotBeOpened) {
  // scratch_path only names the file, and nothing writes it. The failed open reports an ordinary
  // error, which does not end the run. The fatal error that follows it gives status 1.
  std::string path = varn_test::scratch_path("missing.dwo");
  EXPECT_EXIT(
      {
        publish_run();
        Package_input input(path.c_str());
        make_object(&input, nullptr);
      },
      ExitedWithCode(1),
      "^bund: error: cannot open " + path +
          ": No such file or directory\nbund: fatal error: " + path + ": can't open\n$");
}

}  // namespace
}  // namespace varn
