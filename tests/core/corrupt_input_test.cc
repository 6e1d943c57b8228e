// Real objects patched into corrupt inputs: each ends in its own message and
// status, and nothing is read outside the file.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/compressed_output.h"
#include "core/elf_patch_helper.h"
#include "core/object.h"
#include "core/parameters.h"
#include "options/options.h"
#include "tool/bund_input.h"

namespace varn {
namespace {

using ::testing::ExitedWithCode;
using varn_test::Elf_image;
using varn_test::input_fixture;
using varn_test::publish_run;
using varn_test::SH_FLAGS;
using varn_test::SH_LINK;
using varn_test::SH_NAME;
using varn_test::SH_OFFSET;
using varn_test::SH_SIZE;

// What the package tool does with an input: every section's name, type,
// size and (decompressed) bytes.
void walk(Object* object) {
  // The results are dropped because the calls matter for the messages they draw. Indexes start at
  // 0, so the null section, which some patches change, is walked as well.
  for (unsigned i = 0; i < object->shnum(); ++i) {
    object->get_section_name(i);
    uint32_t type = object->get_section_type(i);
    object->get_section_size(i);
    // A section of this type has a size but no bytes in the file, so asking for its contents would
    // make no sense for that size.
    if (type == 8) continue;  // SHT_NOBITS
    uint64_t length;
    bool is_new;
    const unsigned char* bytes = section_contents_decompressed(object, i, &length, &is_new);
    volatile unsigned char sum = 0;
    // Every byte up to length is read, so a length larger than the buffer shows up as a bad read
    // under a sanitizer instead of passing unnoticed. The volatile sum keeps the compiler from
    // dropping the loop.
    for (uint64_t k = 0; k < length; ++k) sum = sum + bytes[k];
    // The flag decides ownership: a buffer made for the decompressed bytes belongs to the caller,
    // while other bytes are not the caller's to free.
    if (is_new) delete[] bytes;
  }
}

// Stores the value most significant byte first, the order of the size in a "ZLIB" header. For 1 <<
// 32 the shifts 56 to 0 give 00 00 00 01 00 00 00 00. The caller must make sure that eight bytes
// exist from at on, since nothing is checked or grown here.
void set_be64(std::vector<unsigned char>& bytes, size_t at, uint64_t value) {
  for (int i = 0; i < 8; ++i) bytes[at + i] = static_cast<unsigned char>(value >> (56 - 8 * i));
}

// One row of the table. The patch runs in the parent on the image in memory, before it is saved;
// the rest describes the child that reads the saved file. The pattern is searched in all of the
// child's standard error, so messages drawn by check count too. Without ^ and $ it may match just
// a part of the output.
struct Case {
  const char* name;
  const char* fixture;
  std::function<void(Elf_image&)> patch;
  int status;
  std::string pattern;
  // Runs in the child after the walk; false fails the case.
  std::function<bool(Object*, Elf_image&)> check = nullptr;
};

// The argument is itself a piece of a regular expression, so numbers that depend on the fixture
// can be given as [0-9]+. The closing $ demands that nothing is printed after the fatal error.
std::string map_fatal(const char* what) {
  return std::string("fatal error: .*: attempt to map ") + what +
         " exceeds size of file; the file may be corrupt\n$";
}

// The fixtures name the section differently, depending on the form of compression, so both names
// are tried. The search goes by name, so it has to come before a patch that damages that name.
unsigned info_section(Elf_image& image) {
  return image.find_any({".debug_info.dwo", ".zdebug_info.dwo"});
}

// Asks that the contents come back in a new buffer of exactly the expected size with nothing but
// zeros. With an expected size of 0 the loop has nothing to visit, and the test is that the buffer
// is new and empty.
bool zero_filled(Object* object, unsigned shndx, uint64_t expected_size) {
  bool is_new;
  std::vector<unsigned char> bytes = varn_test::inflated(object, shndx, &is_new);
  if (!is_new || bytes.size() != expected_size) return false;
  for (unsigned char b : bytes)
    if (b != 0) return false;
  return true;
}

// The plain numbers given to set_u16 are offsets in the 32-bit ELF header: 40 is e_ehsize, 46
// e_shentsize, 48 e_shnum and 50 e_shstrndx. Status 1 goes with a fatal error that stops the walk;
// status 0 means that the walk went on to its end in spite of any errors printed. A section header
// takes 40 bytes, which gives the sizes in the map messages: 0xffff headers make 65535 * 40 =
// 2621400 bytes.
const Case cases[] = {
    {"SectionOffsetPastTheEnd", "gcc.dwo",
     [](Elf_image& e) { e.set_field(info_section(e), SH_OFFSET, e.bytes().size() + 100); }, 1,
     map_fatal("[0-9]+ bytes at offset [0-9]+")},
    {"SectionSizePastTheEnd", "gcc.dwo",
     [](Elf_image& e) { e.set_field(info_section(e), SH_SIZE, 0x7fffffff); }, 1,
     map_fatal("2147483647 bytes at offset [0-9]+")},
    {"HugeSectionCount", "gcc.dwo", [](Elf_image& e) { e.set_u16(48, 0xffff); }, 1,
     map_fatal("2621400 bytes at offset [0-9]+")},
    {"HugeCountFromHeaderZero", "gcc.dwo",
     [](Elf_image& e) {
       // A count of zero in the header sends the reader to sh_size of section 0. The table then
       // needs 4294967295 * 40 = 171798691800 bytes, more than 32 bits can hold, so the exact
       // number in the message also shows that the product did not wrap.
       e.set_field(0, SH_SIZE, 0xffffffff);
       e.set_u16(48, 0);
     },
     1, map_fatal("171798691800 bytes at offset [0-9]+")},
    {"ExtendedCountAndNameIndex", "gcc.dwo",
     [](Elf_image& e) {
       // ELF keeps a count or name index that does not fit the header in section 0: sh_size has
       // the count when e_shnum is 0, and sh_link the index when e_shstrndx is 0xffff. The true
       // values are copied there before the header fields are overwritten, so the file still
       // describes the same sections.
       e.set_field(0, SH_SIZE, e.shnum());
       e.set_field(0, SH_LINK, e.shstrndx());
       e.set_u16(48, 0);
       e.set_u16(50, 0xffff);
     },
     0, "^$",
     [](Object* object, Elf_image& e) {
       // The count is compared with section 0, where the patch put it, as the header now holds 0.
       // A right name for section 1 shows that the name table was found through sh_link.
       return object->shnum() == e.field(0, SH_SIZE) &&
              object->get_section_name(1) == ".debug_types.dwo";
     }},
    {"ExtendedNameIndexLoweredBy256", "gcc.dwo",
     [](Elf_image& e) {
       // The index 0x10000 is 65536, and the message shows it lowered by 256, as 65280. That is
       // still past the last section, so the names come back empty.
       e.set_field(0, SH_LINK, 0x10000);
       e.set_u16(50, 0xffff);
     },
     0, "^bund: error: .*: bad shstrndx: 65280 >= [0-9]+\n",
     [](Object* object, Elf_image&) { return object->get_section_name(1).empty(); }},
    {"NameIndexOutsideTheTable", "gcc.dwo", [](Elf_image& e) { e.set_u16(50, 500); }, 0,
     "^bund: error: .*: bad shstrndx: 500 >= [0-9]+\n",
     [](Object* object, Elf_image&) { return object->get_section_name(1).empty(); }},
    {"NameTableOfTheWrongType", "gcc.dwo", [](Elf_image& e) { e.set_u16(50, 1); }, 0,
     "^bund: error: .*: section name section has wrong type: 1\n"},
    {"NameOffsetOutOfRange", "gcc.dwo", [](Elf_image& e) { e.set_field(1, SH_NAME, 0x7fffffff); },
     0,
     "^bund: error: .*: bad section name offset for section 1: 2147483647\n"
     "bund: error: .*: bad section name offset for section 1: 2147483647\n",
     [](Object* object, Elf_image&) { return object->get_section_name(1).empty(); }},
    {"NameWithoutTerminator", "gcc.dwo",
     [](Elf_image& e) {
       // Finds the section whose name starts furthest into the name table. Cutting the table
       // inside that name leaves it without its null byte.
       unsigned last = 1;
       for (unsigned i = 1; i < e.shnum(); ++i)
         if (e.field(i, SH_NAME) > e.field(last, SH_NAME)) last = i;
       // The table now ends three bytes after the start of the last name, so only three of its
       // characters remain inside.
       e.set_field(e.shstrndx(), SH_SIZE, e.field(last, SH_NAME) + 3);
     },
     0, "missing null terminator for name of section [0-9]+\n",
     [](Object* object, Elf_image& e) {
       unsigned last = 1;
       // The same search gives the same section as in the patch, because the patch changed the
       // size of the table and no name offset.
       for (unsigned i = 1; i < e.shnum(); ++i)
         if (e.field(i, SH_NAME) > e.field(last, SH_NAME)) last = i;
       // Exactly the three characters left in the table come back; a longer name would mean that
       // bytes past its end were read.
       return object->get_section_name(last).size() == 3;
     }},
    {"BadHeaderSizes", "gcc.dwo",
     [](Elf_image& e) {
       // Both sizes are reported but not believed: the right name in the check shows that the
       // headers were still read in steps of 40 bytes, not 48.
       e.set_u16(40, 64);
       e.set_u16(46, 48);
     },
     0,
     "^bund: error: .*: bad e_ehsize \\(64 != 52\\)\nbund: error: .*: bad e_shentsize \\(48 != "
     "40\\)\n$",
     [](Object* object, Elf_image&) { return object->get_section_name(1) == ".debug_types.dwo"; }},
    {"IndexesPastTheCount", "gcc.dwo", [](Elf_image&) {}, 0,
     "^bund: error: .*: section_type: bad shndx [0-9]+ >= [0-9]+\n"
     "bund: error: .*: section_size: bad shndx [0-9]+ >= [0-9]+\n"
     "bund: error: .*: section_contents: bad shndx [0-9]+ >= [0-9]+\n"
     "bund: error: .*: section_header_offset: bad shndx [0-9]+ >= [0-9]+\n$",
     [](Object* object, Elf_image&) {
       // The count itself is the first index out of range.
       unsigned n = object->shnum();
       // Starts at 1 so that a 0 afterwards proves that the call wrote it.
       uint64_t length = 1;
       // The pattern lists the messages in the order of these calls: type, size, contents, name.
       // Each && skips the later calls after a failure, so reordering them means reordering the
       // pattern.
       bool ok = object->get_section_type(n) == 0 && object->get_section_size(n) == 0;
       // Even without contents the pointer must not be null; only the length says that there is
       // nothing to read.
       ok = ok && object->get_section_contents(n, &length, false) != nullptr && length == 0;
       return ok && object->get_section_name(n).empty();
     }},
    {"CompressedSizeThatLies", "gcc_zlib.dwo",
     [](Elf_image& e) {
       unsigned i = info_section(e);
       // The section starts with a 32-bit ELF compression header: the type in bytes 0 to 3, the
       // decompressed size in bytes 4 to 7, the alignment in bytes 8 to 11. The next line raises
       // that size by 1000 and leaves the stream as it is.
       uint64_t at = e.field(i, SH_OFFSET) + 4;
       e.set_u32(at, e.u32(at) + 1000);
     },
     0, "^bund: error: .*: could not decompress section .debug_info.dwo\n$",
     // Empty, not the promised size that the stream did not give.
     [](Object* object, Elf_image& e) { return zero_filled(object, info_section(e), 0); }},
    {"TruncatedStream", "gcc_zlib.dwo",
     [](Elf_image& e) { e.set_field(info_section(e), SH_SIZE, 30); }, 0,
     "^bund: error: .*: could not decompress section .debug_info.dwo\n$"},
    {"ShorterThanItsCompressionHeader", "gcc_zlib.dwo",
     [](Elf_image& e) { e.set_field(info_section(e), SH_SIZE, 8); }, 0,
     "^bund: error: .*: could not decompress section .debug_info.dwo\n$",
     [](Object* object, Elf_image& e) { return zero_filled(object, info_section(e), 0); }},
    {"UnknownCompressionType", "gcc_zlib.dwo",
     [](Elf_image& e) { e.set_u32(e.field(info_section(e), SH_OFFSET), 2); }, 0,
     "^bund: error: .*: could not decompress section .debug_info.dwo\n$"},
    {"ZlibFormSizeThatLies", "gcc_zlib_gnu.dwo",
     [](Elf_image& e) {
       std::vector<unsigned char>& b = e.bytes();
       // After the four letters of "ZLIB" the size fills bytes 4 to 11, so byte 11 is its lowest.
       // Adding 5 there changes the promised size by a little, and even if the byte wraps past 255
       // the size is still a different one.
       size_t at = e.field(info_section(e), SH_OFFSET) + 11;
       b[at] = static_cast<unsigned char>(b[at] + 5);
     },
     0, "^bund: error: .*: could not decompress section .zdebug_info.dwo\n$"},
    {"ZlibFormWithoutItsMagic", "gcc_zlib_gnu.dwo",
     [](Elf_image& e) { e.bytes()[e.field(info_section(e), SH_OFFSET)] = 'X'; }, 1,
     "^bund: fatal error: .*: section .zdebug_info.dwo has an invalid ZLIB header\n$"},
    {"ZlibFormSizeOf4GiB", "gcc_zlib_gnu.dwo",
     [](Elf_image& e) { set_be64(e.bytes(), e.field(info_section(e), SH_OFFSET) + 4, 1ull << 32); },
     1, "^bund: fatal error: .*: section .zdebug_info.dwo has an invalid ZLIB header\n$"},
    {"ZlibFormShorterThanItsHeader", "gcc_zlib_gnu.dwo",
     [](Elf_image& e) { e.set_field(info_section(e), SH_SIZE, 8); }, 1,
     "^bund: fatal error: .*: section .zdebug_info.dwo has an invalid ZLIB header\n$"},
    {"TwoConcatenatedStreams", "gcc_zlib_gnu.dwo",
     [](Elf_image& e) {
       unsigned i = e.find_section(".zdebug_str.dwo");
       // The reference bytes come from readelf on the untouched fixture, independent of the reader
       // under test.
       std::vector<unsigned char> plain =
           varn_test::readelf_section_bytes(varn_test::input_fixture("gcc_zlib_gnu.dwo"), i, true);
       // The second part takes what the first leaves, so an odd size loses no byte.
       size_t half = plain.size() / 2;
       // Four letters and eight bytes for the size, filled in next with the total of both streams.
       // A reader that stops after the first stream would deliver only half of it.
       std::vector<unsigned char> payload = {'Z', 'L', 'I', 'B', 0, 0, 0, 0, 0, 0, 0, 0};
       set_be64(payload, 4, plain.size());
       for (auto part : {varn_test::zlib_compress(plain.data(), half),
                         varn_test::zlib_compress(plain.data() + half, plain.size() - half)})
         payload.insert(payload.end(), part.begin(), part.end());
       // The new payload goes to the end of the image and the header is pointed at it, so it need
       // not fit in the old place and overwrites no other section.
       e.set_field(i, SH_OFFSET, e.append(payload));
       e.set_field(i, SH_SIZE, payload.size());
     },
     0, "^$",
     [](Object* object, Elf_image& e) {
       unsigned i = e.find_section(".zdebug_str.dwo");
       bool is_new;
       return varn_test::inflated(object, i, &is_new) ==
                  varn_test::readelf_section_bytes(varn_test::input_fixture("gcc_zlib_gnu.dwo"), i,
                                                   true) &&
              is_new;
     }},
    {"AllocatedSectionsAreNeverInflated", "gcc_zlib_gnu.dwo",
     [](Elf_image& e) {
       unsigned i = info_section(e);
       // Flag 2 is SHF_ALLOC. The section keeps its name and its compressed bytes, so the flag
       // alone must keep it from being inflated.
       e.set_field(i, SH_FLAGS, e.field(i, SH_FLAGS) | 2);
     },
     0, "^$",
     [](Object* object, Elf_image& e) {
       bool is_new;
       std::vector<unsigned char> bytes = varn_test::inflated(object, info_section(e), &is_new);
       // The bytes must equal the raw ones in the image, and no new buffer may have been made.
       return !is_new && bytes == e.section_bytes(info_section(e));
     }},
    {"ZdebugWithoutUnderscoreIsInflatedOnDemand", "gcc_zlib_gnu.dwo",
     [](Elf_image& e) {
       unsigned i = info_section(e);
       // Puts a null byte over the underscore: in ".zdebug_info.dwo" the characters 0 to 6 are
       // ".zdebug" and character 7 is "_". The name now ends there, while the section itself is
       // unchanged.
       e.bytes()[e.field(e.shstrndx(), SH_OFFSET) + e.field(i, SH_NAME) + 7] = 0;
     },
     0, "^$",
     [](Object* object, Elf_image&) {
       // The patched image no longer has a section of the searched name, so the index is looked up
       // in a fresh copy. It fits both, as the patch moved no section.
       Elf_image original(varn_test::input_fixture("gcc_zlib_gnu.dwo"));
       unsigned i = info_section(original);
       bool is_new;
       std::vector<unsigned char> bytes = varn_test::inflated(object, i, &is_new);
       return object->get_section_name(i) == ".zdebug" && is_new &&
              bytes == varn_test::readelf_section_bytes(
                           varn_test::input_fixture("gcc_zlib_gnu.dwo"), i, true);
     }},
};

// GoogleTest finds this overload by the type's namespace and prints the name instead of the raw
// bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class Corrupt_input : public ::testing::TestWithParam<Case> {};

TEST_P(Corrupt_input, EndsInItsMessage) {
  const Case& c = GetParam();
  Elf_image image(input_fixture(c.fixture));
  c.patch(image);
  // The case name is part of the file name, so cases that run at the same time do not overwrite
  // each other's input.
  std::string path = image.save(std::string(c.name) + "-" + c.fixture);
  // The statement runs in a child process, so a fatal error ends only that child. A failed check
  // exits with 3, a status no row of the table expects, and so cannot pass for a result.
  EXPECT_EXIT(
      {
        publish_run();
        Package_input input(path.c_str());
        Object* object = make_object(&input, nullptr);
        walk(object);
        if (c.check != nullptr && !c.check(object, image)) exit(3);
        exit(0);
      },
      ExitedWithCode(c.status), c.pattern);
}

// The case names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Patched, Corrupt_input, ::testing::ValuesIn(cases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace varn
