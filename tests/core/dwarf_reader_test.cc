// The DWARF unit reader, attribute decoding, LEB128 and the relocation
// mapper, on objects built byte by byte.
#include "core/dwarf_reader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/diagnostics.h"
#include "core/object.h"
#include "core/parameters.h"
#include "core/reloc.h"
#include "core/target.h"
#include "options/options.h"
#include "support/elf_file.h"
#include "tool/bund_input.h"
#include "core/elf_patch_helper.h"

namespace varn {
namespace {

using ::testing::ExitedWithCode;
using varn_test::Elf_file;
using varn_test::Elf_section;

const std::string out_dir = BUND_TEST_OUT_DIR;

// LEB128 ----------------------------------------------------------------

uint64_t uleb(const std::vector<unsigned char>& bytes, size_t* length) {
  // The second pointer is the end of the data, so a truncated number is reported as such and
  // nothing past the vector is read.
  return read_unsigned_leb128(bytes.data(), bytes.data() + bytes.size(), length);
}

int64_t sleb(const std::vector<unsigned char>& bytes, size_t* length) {
  return read_signed_leb128(bytes.data(), bytes.data() + bytes.size(), length);
}

// Each byte gives its low seven bits, least significant group first: e5 8e 26 is 101 + (14 << 7) +
// (38 << 14) = 624485. A length of 0 means the bytes ran out, which sets {0x80} apart from {0x00}:
// both give the value 0.
TEST(Leb128, Decoding) {
  struct Case {
    std::vector<unsigned char> bytes;
    uint64_t value;
    size_t length;
  } unsigned_cases[] = {
      {{0x00}, 0, 1},
      {{0x7f}, 127, 1},
      {{0xe5, 0x8e, 0x26}, 624485, 3},
      {{0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01}, 1ull << 63, 10},
      // The tenth byte contributes only its lowest bit.
      {{0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x02}, 0, 10},
      {{0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01}, ~0ull, 10},
      // A tenth byte that continues takes an eleventh with it, which adds nothing.
      {{0x81, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x7f, 0x05}, 1, 11},
      // Running into the end is no value.
      {{0x80}, 0, 0},
      {{}, 0, 0},
      {{0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80}, 0, 0},
  };
  for (const Case& c : unsigned_cases) {
    // No case expects 99, so a decoder that returns without storing a length fails the comparison.
    size_t length = 99;
    EXPECT_EQ(uleb(c.bytes, &length), c.value) << c.bytes.size();
    EXPECT_EQ(length, c.length) << c.bytes.size();
  }
  // Bit 6 of the last byte is the sign: 0x3f is 63, while 0x40 is 64 - 128 = -64. That is why 127
  // needs the second byte in ff 00. In c0 bb 78 the groups add up to 1973696, and subtracting 1 <<
  // 21 gives -123456.
  struct Signed_case {
    std::vector<unsigned char> bytes;
    int64_t value;
    size_t length;
  } signed_cases[] = {
      {{0x7f}, -1, 1},
      {{0x3f}, 63, 1},
      {{0x40}, -64, 1},
      {{0x80, 0x7f}, -128, 2},
      {{0xff, 0x00}, 127, 2},
      {{0xc0, 0xbb, 0x78}, -123456, 3},
      {{0x80}, 0, 0},
      // Ten bytes are not sign-extended.
      {{0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x7f},
       static_cast<int64_t>(1ull << 63),
       10},
  };
  for (const Signed_case& c : signed_cases) {
    size_t length = 99;
    EXPECT_EQ(sleb(c.bytes, &length), c.value) << c.bytes.size();
    EXPECT_EQ(length, c.length) << c.bytes.size();
  }
}

// The code runs in a child process, so its call to exit leaves the test process alone. The pattern
// is anchored at both ends, so a second warning or other text on standard error fails the test.
TEST(Leb128DeathTest, ElevenContinuingBytesWarnOnce) {
  EXPECT_EXIT(
      {
        varn_test::publish_run();
        std::vector<unsigned char> bytes(10, 0x80);
        bytes.push_back(0x80);
        bytes.push_back(0x01);  // never consumed
        size_t length;
        uint64_t value = uleb(bytes, &length);
        exit(value == 0 && length == 11 ? 0 : 3);
      },
      ExitedWithCode(0),
      "^bund: warning: Unusually large LEB128 decoded, debug information may be corrupted\n$");
}

// Objects built by hand -------------------------------------------------

struct Bytes {
  std::string b;
  Bytes& u8(unsigned v) {
    b += static_cast<char>(v);
    return *this;
  }
  // Low byte first, so u16(0xbeef) appends ef be; u32 and u64 build on this and are little-endian
  // too.
  Bytes& u16(unsigned v) { return u8(v & 0xff).u8(v >> 8 & 0xff); }
  Bytes& u32(uint32_t v) { return u16(v & 0xffff).u16(v >> 16); }
  Bytes& u64(uint64_t v) {
    return u32(static_cast<uint32_t>(v)).u32(static_cast<uint32_t>(v >> 32));
  }
  // Testing v after the shift sets the continuation bit on each byte but the last, and the do loop
  // makes zero take one byte. For 300 the first byte is 0x2c | 0x80 = 0xac, v becomes 2, and 0x02
  // ends the number.
  Bytes& uleb(uint64_t v) {
    do {
      unsigned char byte = v & 0x7f;
      v >>= 7;
      u8(v != 0 ? byte | 0x80 : byte);
    } while (v != 0);
    return *this;
  }
  Bytes& str(const std::string& s) {
    b += s;
    b += '\0';
    return *this;
  }
  Bytes& raw(const std::string& s) {
    b += s;
    return *this;
  }
};

constexpr uint32_t DW_TAG_compile_unit = 0x11;
constexpr uint32_t DW_TAG_type_unit = 0x41;

// Abbreviations: 1 a unit with a name and a dwo_id (data8) and children;
// 2 a unit whose dwo_id is data2; 3 a type unit with a name; 4 every form
// of the attribute table in one DIE.
std::string abbreviations() {
  Bytes a;
  // The byte after the tag says whether children follow. Pairs of attribute and form come next,
  // and a pair of zeros closes the list.
  a.uleb(1).uleb(DW_TAG_compile_unit).u8(1);
  a.uleb(DW_AT_name).uleb(DW_FORM_string).uleb(DW_AT_GNU_dwo_id).uleb(DW_FORM_data8).u8(0).u8(0);
  a.uleb(2).uleb(DW_TAG_compile_unit).u8(0);
  a.uleb(DW_AT_GNU_dwo_id).uleb(DW_FORM_data2).u8(0).u8(0);
  a.uleb(3).uleb(DW_TAG_type_unit).u8(0);
  a.uleb(DW_AT_name).uleb(DW_FORM_strp).u8(0).u8(0);
  // Code 300 takes two LEB128 bytes, ac 02, and lies above 255, so looking it up tests more than
  // the small codes do.
  a.uleb(300).uleb(DW_TAG_compile_unit).u8(0);
  a.uleb(DW_AT_GNU_dwo_id).uleb(DW_FORM_udata).u8(0).u8(0);
  a.u8(0);
  return a.b;
}

// A version 4 compilation unit: header, then BODY (the first DIE onward).
std::string unit_v4(const std::string& body, uint32_t abbrev_offset = 0) {
  Bytes u;
  // The length does not count its own four bytes: it is 2 for the version, 4 for the abbreviation
  // offset, 1 for the address size, and the body. The first DIE therefore starts at offset 11 of
  // the unit.
  u.u32(static_cast<uint32_t>(2 + 4 + 1 + body.size())).u16(4).u32(abbrev_offset).u8(4);
  return u.b + body;
}

std::string cu_body(const std::string& name, uint64_t dwo_id) {
  Bytes d;
  // The values must follow the attribute order of abbreviation 1. The final 0 ends the list of
  // children that this abbreviation announces.
  d.uleb(1).str(name).u64(dwo_id).u8(0);
  return d.b;
}

struct Visit {
  bool type_unit;
  uint64_t offset, length, type_offset, signature, dwo_id;
  std::string name;
};

// The base class walks the section in read_units() and calls the handlers below, which copy what
// they are given into visits, so the results can be printed after the walk.
class Collector : public Dwarf_info_reader {
 public:
  Collector(bool types, Object* object, unsigned int shndx, unsigned int abbrev_shndx)
      : Dwarf_info_reader(types, object, nullptr, 0, shndx, 0, 0) {
    set_abbrev_shndx(abbrev_shndx);
  }
  std::vector<Visit> visits;

 protected:
  void handle_compilation_unit(uint64_t offset, uint64_t length, Dwarf_entry* die) override {
    uint64_t id = die->unsigned_attribute(DW_AT_GNU_dwo_id);
    visits.push_back({false, offset, length, 0, 0, id, die->name() ? die->name() : ""});
  }
  void handle_type_unit(uint64_t offset, uint64_t length, uint64_t type_offset, uint64_t signature,
                        Dwarf_entry* die) override {
    die->find_attribute(DW_AT_name);
    // The name's string offset goes into the dwo_id field, so a type unit prints it after "id": a
    // DW_FORM_strp of 0x77 comes out as id77.
    visits.push_back({true, offset, length, type_offset, signature, die->name_string_offset(), ""});
  }
};

// Writes an object with the given sections and reads section INFO_NAME of
// it; returns the visits as text, one line each.
std::string read_units_of(const std::vector<Elf_section>& sections, const std::string& info_name,
                          bool types, bool give_abbrev = true) {
  Elf_file file;
  file.sections = sections;
  std::string path = out_dir + "/dwarf-reader-" + std::to_string(getpid()) + ".o";
  varn_test::write_elf(path, file);
  Package_input input(path.c_str());
  Object* object = make_object(&input, nullptr);
  // Index 0 is the ELF null section, so the search starts at 1 and 0 can stand for not found. The
  // section to read must match exactly, while the abbreviations are the last section with "abbrev"
  // in its name.
  unsigned int info = 0, abbrev = 0;
  for (unsigned int i = 1; i < object->shnum(); ++i) {
    std::string name = object->get_section_name(i);
    if (name == info_name) info = i;
    if (name.find("abbrev") != std::string::npos) abbrev = i;
  }
  Collector reader(types, object, info, give_abbrev ? abbrev : 0);
  reader.read_units();
  std::string text;
  char line[200];
  for (const Visit& v : reader.visits) {
    snprintf(line, sizeof line, "%s %llu+%llu t%llu s%llx id%llx %s\n", v.type_unit ? "TU" : "CU",
             (unsigned long long)v.offset, (unsigned long long)v.length,
             (unsigned long long)v.type_offset, (unsigned long long)v.signature,
             (unsigned long long)v.dwo_id, v.name.c_str());
    text += line;
  }
  remove(path.c_str());
  return text;
}

Elf_section section(const std::string& name, const std::string& data) {
  Elf_section s;
  s.name = name;
  s.data = data;
  return s;
}

// Runs BODY in a child that prints what it read to standard output; the
// test compares that and standard error.
void expect_reading(const std::vector<Elf_section>& sections, const std::string& info_name,
                    bool types, const std::string& expected, const std::string& warnings,
                    bool give_abbrev = true) {
  // EXPECT_EXIT matches standard error, so the visits are printed there. They are written once
  // reading has ended, which is why the warnings come first in the pattern. Both texts are regular
  // expressions, so a literal plus sign needs escaping.
  EXPECT_EXIT(
      {
        varn_test::publish_run();
        std::string text = read_units_of(sections, info_name, types, give_abbrev);
        fprintf(stderr, "%s", text.c_str());
        exit(0);
      },
      ExitedWithCode(0), "^" + warnings + expected + "$");
}

// Offsets count from the start of the section and lengths include the length field. The units take
// 25, 14, 12 and 17 bytes; the third is not visited but still occupies its 12 bytes, so the fourth
// is expected at 25 + 14 + 12 = 51.
TEST(DwarfReaderDeathTest, CompilationUnits) {
  std::string u1 = unit_v4(cu_body("one", 0x1122334455667788));
  std::string u2 = unit_v4(Bytes().uleb(2).u16(0x4242).b);        // data2 is not unsigned
  std::string u3 = unit_v4(Bytes().uleb(0).b);                    // code 0: not visited
  std::string u4 = unit_v4(Bytes().uleb(300).uleb(0x1234567).b);  // a code above 255
  std::string info = u1 + u2 + u3 + u4;
  expect_reading({section(".debug_abbrev.dwo", abbreviations()), section(".debug_info.dwo", info)},
                 ".debug_info.dwo", false,
                 "CU 0\\+" + std::to_string(u1.size()) + " t0 s0 id1122334455667788 one\n" + "CU " +
                     std::to_string(u1.size()) + "\\+" + std::to_string(u2.size()) +
                     " t0 s0 id0 \n" + "CU " + std::to_string(u1.size() + u2.size() + u3.size()) +
                     "\\+" + std::to_string(u4.size()) + " t0 s0 id1234567 \n",
                 "");
}

// The three headers differ in size, so a field read at the wrong place shows up as a wrong type
// offset or signature. The string offset 0x77 is reported without being looked up.
TEST(DwarfReaderDeathTest, TypeUnitHeaders) {
  // Version 4 in .debug_types: signature and type offset after the header.
  Bytes v4;
  std::string die = Bytes().uleb(3).u32(0x77).b;
  // The length is 19 bytes of header plus a 5-byte DIE, which makes the unit 28 bytes with the
  // length field. The type offset 0x19 is expected back in decimal, as t25.
  v4.u32(static_cast<uint32_t>(2 + 4 + 1 + 8 + 4 + die.size()))
      .u16(4)
      .u32(0)
      .u8(4)
      .u64(0xfeedface00000001)
      .u32(0x19)
      .raw(die);
  // Version 5, unit type 6: unit type and address size before the
  // abbreviation offset.
  Bytes v5;
  v5.u32(static_cast<uint32_t>(2 + 1 + 1 + 4 + 8 + 4 + die.size()))
      .u16(5)
      .u8(DW_UT_split_type)
      .u8(4)
      .u32(0)
      .u64(0xfeedface00000002)
      .u32(0x1a)
      .raw(die);
  // 64-bit DWARF: 8-byte abbreviation, type and string offsets.
  std::string die64 = Bytes().uleb(3).u64(0x77).b;
  Bytes v64;
  // The value 0xffffffff announces that the real length follows in eight bytes. That length is 27
  // + 9 = 36, and with the 12 bytes in front of it the unit is 48 bytes long.
  v64.u32(0xffffffff)
      .u64(2 + 8 + 1 + 8 + 8 + die64.size())
      .u16(4)
      .u64(0)
      .u8(4)
      .u64(0xfeedface00000003)
      .u64(0x2b)
      .raw(die64);
  std::string info = v4.b + v5.b + v64.b;
  std::string o2 = std::to_string(v4.b.size());
  std::string o3 = std::to_string(v4.b.size() + v5.b.size());
  expect_reading({section(".debug_abbrev.dwo", abbreviations()), section(".debug_types.dwo", info)},
                 ".debug_types.dwo", true,
                 "TU 0\\+" + std::to_string(v4.b.size()) + " t25 sfeedface00000001 id77 \n" +
                     "TU " + o2 + "\\+" + std::to_string(v5.b.size()) +
                     " t26 sfeedface00000002 id77 \n" + "TU " + o3 + "\\+" +
                     std::to_string(v64.b.size()) + " t43 sfeedface00000003 id77 \n",
                 "");
}

// The reader gets 0 as the abbreviation index and has to find the section on its own, under its
// .zdebug_ name and with its contents compressed, while the units themselves are stored plain.
TEST(DwarfReaderDeathTest, AbbreviationsFoundByNameAndDecompressed) {
  std::string info = unit_v4(cu_body("z", 5));
  Elf_section abbrev = section(".zdebug_abbrev", varn_test::zlib_gnu_compressed(abbreviations()));
  expect_reading({abbrev, section(".debug_info", info)}, ".debug_info", false,
                 "CU 0\\+" + std::to_string(info.size()) + " t0 s0 id5 z\n", "",
                 /*give_abbrev=*/false);
  // Without any abbreviation section no unit is visited, silently.
  expect_reading({section(".debug_info", info)}, ".debug_info", false, "", "", false);
}

TEST(DwarfReaderDeathTest, TwoUnitsWithTheirOwnAbbreviations) {
  // The second table starts after the first; each unit finds its own code 1.
  std::string first = abbreviations();
  Bytes second;
  // Here code 1 has neither children nor a name, just a udata id. Read with the first table, the
  // same DIE would be taken for a string and an eight-byte id.
  second.uleb(1).uleb(DW_TAG_compile_unit).u8(0).uleb(DW_AT_GNU_dwo_id).uleb(DW_FORM_udata);
  second.u8(0).u8(0).u8(0);
  std::string u1 = unit_v4(cu_body("a", 1));
  std::string u2 = unit_v4(Bytes().uleb(1).uleb(99).b, static_cast<uint32_t>(first.size()));
  // Goes back to the table at offset 0, so a reader that held on to the second table would misread
  // this unit.
  std::string u3 = unit_v4(cu_body("c", 3));
  expect_reading(
      {section(".debug_abbrev.dwo", first + second.b), section(".debug_info.dwo", u1 + u2 + u3)},
      ".debug_info.dwo", false,
      "CU 0\\+[0-9]+ t0 s0 id1 a\nCU [0-9]+\\+[0-9]+ t0 s0 id63 \n"
      "CU [0-9]+\\+[0-9]+ t0 s0 id3 c\n",
      "");
}

// Corrupt units: each is reported and nothing outside the section is read.
TEST(DwarfReaderDeathTest, CorruptUnitsAreReported) {
  const std::string warning = "bund: warning: [^\n]*: corrupt debug info in .debug_info.dwo\n";
  std::string good = unit_v4(cu_body("ok", 7));
  std::string visited = "CU 0\\+" + std::to_string(good.size()) + " t0 s0 id7 ok\n";
  // Where the good unit comes first, it must still be visited; in the last case the damage comes
  // first, and reading goes on behind it because the bad unit's length is sound. The 64-bit length
  // 0x100000010 has the low half 16, exactly the 2 + 8 + 1 + 5 bytes that follow, so a reader that
  // dropped the high half would find a unit that fits. The short version 5 header has 7 bytes
  // after its length where 8 are needed.
  struct Case {
    const char* what;
    std::string info;
    std::string expected;
  } cases[] = {
      {"two trailing bytes", good + "xx", visited},
      {"a length past the section", good + Bytes().u32(1000).u16(4).u32(0).u8(4).b, visited},
      {"a 64-bit length with high bits",
       good + Bytes().u32(0xffffffff).u64(0x100000010ull).u16(4).u64(0).u8(4).raw("12345").b,
       visited},
      {"a 64-bit length field cut short", good + Bytes().u32(0xffffffff).u32(0).b, visited},
      {"a header too short for its fields", good + Bytes().u32(3).u16(4).u8(0).b, visited},
      {"a version 5 header one byte short",
       good + Bytes().u32(7).u16(5).u8(DW_UT_compile).u8(4).u16(0).u8(0).b, visited},
      {"an abbreviation offset past the section", good + unit_v4(cu_body("x", 1), 5000), visited},
      // The visitor still sees a unit whose first DIE cannot be read, but
      // gets none of its values.
      {"a name without its NUL", good + unit_v4(Bytes().uleb(1).raw("abc").b),
       visited + "CU [0-9]+\\+[0-9]+ t0 s0 id0 \n"},
      {"a dwo_id cut short", good + unit_v4(Bytes().uleb(1).str("n").u32(1).b),
       visited + "CU [0-9]+\\+[0-9]+ t0 s0 id0 n\n"},
      {"an abbreviation code cut short", unit_v4(Bytes().u8(0x81).b) + good,
       "CU [0-9]+\\+[0-9]+ t0 s0 id7 ok\n"},
  };
  for (const Case& c : cases) {
    expect_reading(
        {section(".debug_abbrev.dwo", abbreviations()), section(".debug_info.dwo", c.info)},
        ".debug_info.dwo", false, c.expected, warning);
  }
  // A section shorter than one length field.
  expect_reading({section(".debug_abbrev.dwo", abbreviations()), section(".debug_info.dwo", "abc")},
                 ".debug_info.dwo", false, "", warning);
}

// Reads a DIE with a value of every form; exits 0 when all match.
void read_every_form() {
  varn_test::publish_run();
  // One DIE with a value of each form, then a flag to check the end.
  Bytes a;
  a.uleb(1).uleb(DW_TAG_compile_unit).u8(1);
  // The position in this list fixes the attribute number, 0x3000 plus the index, as well as the
  // place of the value in the DIE and the index used in the checks. Inserting a form in the middle
  // shifts the later ones in those places too.
  uint32_t forms[] = {
      DW_FORM_addr,     DW_FORM_block2,       DW_FORM_block4,         DW_FORM_data2,
      DW_FORM_data4,    DW_FORM_data8,        DW_FORM_string,         DW_FORM_block,
      DW_FORM_block1,   DW_FORM_data1,        DW_FORM_flag,           DW_FORM_sdata,
      DW_FORM_strp,     DW_FORM_udata,        DW_FORM_ref_addr,       DW_FORM_ref1,
      DW_FORM_ref2,     DW_FORM_ref4,         DW_FORM_ref8,           DW_FORM_ref_udata,
      DW_FORM_indirect, DW_FORM_sec_offset,   DW_FORM_exprloc,        DW_FORM_flag_present,
      DW_FORM_strx,     DW_FORM_ref_sig8,     DW_FORM_implicit_const, DW_FORM_strx3,
      DW_FORM_data16,   DW_FORM_GNU_str_index};
  uint32_t attr = 0x3000;
  for (uint32_t form : forms) {
    a.uleb(attr++).uleb(form);
    // This form keeps its value in the abbreviation. 0x7e has bit 6 set, so it stands for 126 -
    // 128 = -2.
    if (form == DW_FORM_implicit_const) a.u8(0x7e);  // sleb -2
  }
  // The sibling comes last, so reading its 0x1234 correctly depends on the forms before it having
  // consumed the right number of bytes.
  a.uleb(DW_AT_sibling).uleb(DW_FORM_ref4).u8(0).u8(0).u8(0);
  Bytes d;
  // DW_FORM_flag_present and DW_FORM_implicit_const have no line here, as neither takes up bytes
  // in the DIE.
  d.uleb(1);
  d.u32(0x1000);                          // addr
  d.u16(2).raw("bb");                     // block2
  d.u32(1).raw("c");                      // block4
  d.u16(0xbeef);                          // data2
  d.u32(0xdeadbeef);                      // data4
  d.u64(0x0102030405060708);              // data8
  d.str("inline");                        // string
  d.uleb(3).raw("ddd");                   // block
  d.u8(1).raw("e");                       // block1
  d.u8(0x99);                             // data1
  d.u8(1);                                // flag
  d.u8(0x7f);                             // sdata -1
  d.u32(0x40);                            // strp
  d.uleb(300);                            // udata
  d.u32(0x50);                            // ref_addr (version 4: offset size)
  d.u8(1).u16(2).u32(4).u64(8).uleb(16);  // ref1 .. ref_udata
  // The DIE names the real form first and then gives its value; the check expects the attribute to
  // report DW_FORM_data1.
  d.uleb(DW_FORM_data1).u8(0x55);         // indirect
  d.u32(0x60);                            // sec_offset
  d.uleb(2).raw("ff");                    // exprloc
  d.uleb(9);                              // strx
  d.u64(0xabcdef);                        // ref_sig8
  d.u8(1).u8(2).u8(3);                    // strx3
  d.raw(std::string(16, 'q'));            // data16
  d.uleb(7);                              // GNU_str_index
  d.u32(0x1234);                          // sibling
  d.u8(0);
  std::string info = unit_v4(d.b);
  Elf_file file;
  // This order gives the abbreviations index 1 and the units index 2, the numbers passed to the
  // reader further down.
  file.sections = {section(".debug_abbrev.dwo", a.b), section(".debug_info.dwo", info)};
  std::string path = out_dir + "/dwarf-forms-" + std::to_string(getpid()) + ".o";
  varn_test::write_elf(path, file);
  Package_input input(path.c_str());
  Object* object = make_object(&input, nullptr);
  struct Checker : Dwarf_info_reader {
    using Dwarf_info_reader::Dwarf_info_reader;
    // Starts false, so a unit that is never visited fails the test just as a wrong value does.
    bool ok = false;
    void handle_compilation_unit(uint64_t, uint64_t, Dwarf_entry* die) override {
      auto value = [die](uint32_t attr) { return die->find_attribute(attr)->val.uintval; };
      auto form = [die](uint32_t attr) { return die->find_attribute(attr)->form; };
      uint32_t a = 0x3000;
      // Block forms report their length in aux, and so does DW_FORM_data16 with 16. The bytes 1,
      // 2, 3 of DW_FORM_strx3 make 0x030201, low byte first. The data2 and the sibling's ref4 hold
      // values, yet unsigned_attribute() must answer 0 for both.
      ok = value(a) == 0x1000 && die->find_attribute(a + 1)->aux == 2 &&
           memcmp(die->find_attribute(a + 1)->val.blockval, "bb", 2) == 0 &&
           die->find_attribute(a + 2)->aux == 1 && value(a + 3) == 0xbeef &&
           value(a + 4) == 0xdeadbeef && value(a + 5) == 0x0102030405060708 &&
           strcmp(die->find_attribute(a + 6)->val.stringval, "inline") == 0 &&
           die->find_attribute(a + 7)->aux == 3 && die->find_attribute(a + 8)->aux == 1 &&
           value(a + 9) == 0x99 && value(a + 10) == 1 &&
           die->find_attribute(a + 11)->val.intval == -1 && value(a + 12) == 0x40 &&
           value(a + 13) == 300 && value(a + 14) == 0x50 && value(a + 15) == 1 &&
           value(a + 16) == 2 && value(a + 17) == 4 && value(a + 18) == 8 && value(a + 19) == 16 &&
           value(a + 20) == 0x55 && form(a + 20) == DW_FORM_data1 && value(a + 21) == 0x60 &&
           die->find_attribute(a + 22)->aux == 2 && value(a + 23) == 1 && value(a + 24) == 9 &&
           value(a + 25) == 0xabcdef && die->find_attribute(a + 26)->val.intval == -2 &&
           value(a + 27) == 0x030201 && die->find_attribute(a + 28)->aux == 16 &&
           value(a + 29) == 7 && die->sibling_offset() == 0x1234 && die->child_offset() != 0 &&
           // The unsigned query takes only the constant forms.
           die->unsigned_attribute(a + 5) == 0x0102030405060708 &&
           die->unsigned_attribute(a + 3) == 0 && die->unsigned_attribute(a + 13) == 300 &&
           die->unsigned_attribute(a + 25) == 0xabcdef && die->unsigned_attribute(a + 23) == 1 &&
           die->unsigned_attribute(DW_AT_sibling) == 0;
    }
  } reader(false, object, nullptr, 0, 2, 0, 0);
  reader.set_abbrev_shndx(1);
  reader.read_units();
  exit(reader.ok ? 0 : 3);
}

TEST(DwarfReaderDeathTest, AttributeForms) {
  EXPECT_EXIT(read_every_form(), ExitedWithCode(0), "^$");
}

// Relocation mapper ------------------------------------------------------

const Target_info test_target_info = {32, false, 3, 4, false, 0x1000, 0x1000, 0xff02, 0xff03};

// A target for tests only: the program itself never records one.
class Test_target : public Sized_target<32, false> {
 public:
  Test_target() : Sized_target<32, false>(&test_target_info) {}

 protected:
  std::string do_code_fill(size_t length) const override { return std::string(length, '\0'); }
  Output_section* do_make_output_section(const char*, uint32_t, uint64_t) override {
    return nullptr;
  }
  // 32-bit ELF keeps the symbol index in the upper 24 bits of r_info and the type in the low 8, so
  // 2 << 8 | 1 gives symbol 2.
  unsigned int do_reloc_symbol_index(uint64_t r_info, unsigned int) const override {
    return static_cast<unsigned int>(r_info >> 8);
  }
};

// Queries mappers over relocation sections; exits 0 when all answer right.
void query_relocations() {
  varn_test::publish_run();
  // Static storage keeps the target alive until the process exits, as Run_context is given its
  // address.
  static Test_target target;
  Run_context::set_target(&target);
  // Symbols: 0 null, 1 in section 2 with value 0x10, 2 absolute.
  Bytes symtab;
  symtab.raw(std::string(16, '\0'));
  // A 32-bit symbol is 16 bytes: name, value, size, info, other and section index. The mappers get
  // this table from memory; it is not written to the file.
  symtab.u32(0).u32(0x10).u32(0).u8(0).u8(0).u16(2);
  symtab.u32(0).u32(0x20).u32(0).u8(0).u8(0).u16(0xfff1);
  Bytes rel;
  rel.u32(4).u32(1 << 8 | 1).u32(8).u32(1 << 8 | 1).u32(12).u32(2 << 8 | 1);
  Bytes rela;
  rela.u32(4).u32(1 << 8 | 1).u32(5);
  Elf_file file;
  Elf_section rel_section = section(".rel.debug_info", rel.b);
  rel_section.type = SHT_REL;
  Elf_section rela_section = section(".rela.debug_info", rela.b);
  rela_section.type = SHT_RELA;
  // 20 bytes are two entries of 8 and a remainder of 4, which initialize() must refuse.
  Elf_section bad = section(".rel.bad", std::string(20, '\0'));
  bad.type = SHT_REL;
  // In this order the sections get the indexes 1, 2 and 3 that are passed to initialize() below.
  file.sections = {rel_section, rela_section, bad};
  std::string path = out_dir + "/reloc-" + std::to_string(getpid()) + ".o";
  varn_test::write_elf(path, file);
  Package_input input(path.c_str());
  Object* object = make_object(&input, nullptr);
  const unsigned char* syms = reinterpret_cast<const unsigned char*>(symtab.b.data());

  Sized_elf_reloc_mapper<32, false> none(object, syms, symtab.b.size());
  uint64_t target_offset = 0;
  // Section index 0 stands for no relocations: initializing succeeds and a lookup finds nothing.
  bool ok = none.initialize(0, SHT_REL) && none.get_reloc_target(4, &target_offset) == 0;

  Sized_elf_reloc_mapper<32, false> mapper(object, syms, symtab.b.size());
  ok = ok && mapper.initialize(1, SHT_REL);
  // The result is the symbol's section, 2, and target_offset receives its value, 0x10. The queries
  // on this mapper share one cursor, so their order matters: asking for 6 after 8 finds nothing
  // and leaves the entry at 12 in place.
  ok = ok && mapper.get_reloc_target(4, &target_offset) == 2 && target_offset == 0x10;
  ok = ok && mapper.get_reloc_target(8, &target_offset) == 2;
  ok = ok && mapper.get_reloc_target(6, &target_offset) == 0;   // the cursor is past 6
  ok = ok && mapper.get_reloc_target(12, &target_offset) == 0;  // absolute: no section
  ok = ok && mapper.next_offset() == 12;
  // An offset beyond the last entry uses up the rest, after which next_offset() answers with the
  // largest 64-bit value.
  ok = ok && mapper.get_reloc_target(~0ull, &target_offset) == 0;
  ok = ok && mapper.next_offset() == ~0ull;

  Sized_elf_reloc_mapper<32, false> with_addend(object, syms, symtab.b.size());
  // A RELA entry has its own addend, which is added to the symbol's value: 0x10 + 5 = 0x15.
  ok = ok && with_addend.initialize(2, SHT_RELA) &&
       with_addend.get_reloc_target(4, &target_offset) == 2 && target_offset == 0x15;

  Sized_elf_reloc_mapper<32, false> refused(object, syms, symtab.b.size());
  ok = ok && !refused.initialize(3, SHT_REL);
  remove(path.c_str());
  exit(ok ? 0 : 3);
}

TEST(RelocMapperDeathTest, FindsRelocationsInOrder) {
  // The pattern has room for one error, from the section refused last, so the lookups before it
  // have to be silent. The exit status tells whether they answered right.
  EXPECT_EXIT(query_relocations(), ExitedWithCode(0),
              "^bund: error: [^\n]*: reloc section size 20 is not a multiple of reloc size 8\n\n$");
}

}  // namespace
}  // namespace varn
