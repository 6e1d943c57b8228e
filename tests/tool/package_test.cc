// Packages built by the tool from real split-DWARF objects, checked with
// independent readers: readelf, llvm-dwarfdump and the debugger.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "support/elf_file.h"
#include "support/run.h"
#include "tool/bund.h"
#include "tool/package_helper.h"
#include "tool/tool_helper.h"

namespace {

using varn_test::dump;
using varn_test::Elf_file;
using varn_test::first_difference;
using varn_test::get16;
using varn_test::get32;
using varn_test::get64;
using varn_test::Header;
using varn_test::header;
using varn_test::headers_of;
using varn_test::hex_value;
using varn_test::index_signatures;
using varn_test::lines_of;
using varn_test::read_bytes;
using varn_test::run_program;
using varn_test::scratch_directory;
using varn_test::units_of;

const std::string bund = BUND_PATH;
const std::string fixtures = std::string(BUND_TEST_OUT_DIR) + "/pkg/";
const std::vector<std::string> sources = {"pkg_main", "pkg_shapes", "pkg_names"};

std::string scratch(const std::string& name) { return scratch_directory("package-test/" + name); }

// readelf's complaints, less the one it makes about an index without units.
std::string readelf_complaints(const std::string& err) {
  std::string rest;
  for (const std::string& line : lines_of(err))
    if (line.find("is too small to contain a CU/TU header") == std::string::npos)
      rest += line + "\n";
  return rest;
}

std::vector<std::string> dwo_files(const std::string& variant) {
  std::vector<std::string> files;
  for (const std::string& s : sources) files.push_back(fixtures + variant + "/" + s + ".dwo");
  return files;
}

varn_test::Run_result run_bund(const std::string& output, const std::vector<std::string>& inputs) {
  std::vector<std::string> argv = {bund, "-o", output};
  argv.insert(argv.end(), inputs.begin(), inputs.end());
  return run_program(argv);
}

struct Variant {
  const char* name;
  bool verify;  // whether the variant's own .dwo files verify
  // Whether units name types through declarations that the reader resolves
  // by signature: in a package it does not look up the type units of a
  // version 2 index that way, so such names are left out of the comparison.
  bool names_through_type_units;
};

class PackageVariant : public ::testing::TestWithParam<Variant> {};

// For each variant of the sample program: a package of its three objects
// holds every unit once, under its signature, with the same contents.
TEST_P(PackageVariant, IndexesAndUnitsMatchTheObjects) {
  const Variant& v = GetParam();
  std::string dir = scratch(std::string("variant-") + v.name);
  std::string package = dir + "/p.bund";
  std::vector<std::string> inputs = dwo_files(v.name);
  auto r = run_bund(package, inputs);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");

  // What the objects hold.
  std::vector<std::string> cu_keys;
  std::set<std::string> tu_keys;
  std::map<std::string, std::string> expected;
  for (const std::string& input : inputs) {
    auto units = units_of(dump({"--show-form", "--debug-info", "--debug-types", input}),
                          v.names_through_type_units);
    for (const auto& [key, body] : units) {
      if (key[0] == 'C') cu_keys.push_back(key);
      if (key[0] == 'T') tu_keys.insert(key);
      expected.emplace(key, body);  // the first input with a signature supplies it
    }
  }
  ASSERT_EQ(cu_keys.size(), inputs.size());

  // Both indexes as two readers see them.
  auto readelf = run_program({"readelf", "--debug-dump=cu_index", package});
  EXPECT_EQ(readelf_complaints(readelf.err), "");
  EXPECT_NE(readelf.out.find("Contents of the .debug_cu_index section:"), std::string::npos);
  if (!tu_keys.empty()) {
    EXPECT_EQ(readelf.status, 0);
    EXPECT_NE(readelf.out.find("Contents of the .debug_tu_index section:"), std::string::npos);
  }
  for (const std::string& key : cu_keys) {
    char id[32];
    snprintf(id, sizeof id, "0x%llx", (unsigned long long)hex_value(key.substr(3)));
    EXPECT_NE(readelf.out.find(id), std::string::npos) << id;
  }

  std::string index = dump({"--debug-cu-index", "--debug-tu-index", package});
  std::multiset<std::string> cu_index, tu_index;
  for (uint64_t s : index_signatures(index, ".debug_cu_index")) {
    char key[32];
    snprintf(key, sizeof key, "CU %016llx", (unsigned long long)s);
    cu_index.insert(key);
  }
  for (uint64_t s : index_signatures(index, ".debug_tu_index")) {
    char key[32];
    snprintf(key, sizeof key, "TU %016llx", (unsigned long long)s);
    tu_index.insert(key);
  }
  EXPECT_EQ(cu_index, std::multiset<std::string>(cu_keys.begin(), cu_keys.end()));
  EXPECT_EQ(tu_index, std::multiset<std::string>(tu_keys.begin(), tu_keys.end()));

  // Every unit reads the same in the package as in its object: names and
  // strings through the merged string table, locations and lines through
  // the rebased contributions.
  auto units = units_of(dump({"--show-form", "--debug-info", "--debug-types", package}),
                        v.names_through_type_units);
  EXPECT_EQ(units.size(), expected.size());
  for (const auto& [key, body] : expected) {
    auto found = units.find(key);
    ASSERT_NE(found, units.end()) << key;
    EXPECT_EQ(first_difference(found->second, body), "") << key;
  }

  if (v.verify) {
    for (const std::string& input : inputs) {
      auto own = run_program({"timeout", "120", "llvm-dwarfdump", "--verify", input});
      ASSERT_EQ(own.status, 0) << input << own.out.substr(0, 2000);
    }
    auto verify = run_program({"timeout", "120", "llvm-dwarfdump", "--verify", package});
    EXPECT_EQ(verify.status, 0) << verify.out.substr(0, 4000);
    EXPECT_NE(verify.out.find("No errors."), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(Compilers, PackageVariant,
                         ::testing::Values(Variant{"plain", true, false},
                                           Variant{"types", true, true}, Variant{"o2", false, true},
                                           Variant{"zlib", true, true},
                                           Variant{"zlib-gnu", true, false},
                                           Variant{"clang", true, false},
                                           Variant{"clang-types", true, true}),
                         [](const auto& info) {
                           std::string name = info.param.name;
                           for (char& c : name)
                             if (c == '-') c = '_';
                           return name;
                         });

TEST(Package, CompressedObjectsReallyAreCompressed) {
  Elf_file zlib, gnu;
  ASSERT_TRUE(varn_test::read_elf(fixtures + "zlib/pkg_names.dwo", &zlib));
  ASSERT_TRUE(varn_test::read_elf(fixtures + "zlib-gnu/pkg_names.dwo", &gnu));
  ASSERT_NE(zlib.find(".debug_info.dwo"), nullptr);
  EXPECT_TRUE(zlib.find(".debug_info.dwo")->flags & 0x800);
  EXPECT_NE(gnu.find(".zdebug_info.dwo"), nullptr);
  EXPECT_NE(gnu.find(".zdebug_abbrev.dwo"), nullptr);
}

// One object alone: the layout that the package format and the writer fix.
TEST(Package, ByteLayoutOfOneObject) {
  std::string dir = scratch("layout");
  std::string input = fixtures + "plain/pkg_main.dwo";
  // Whatever the object's OS ABI byte, the package's is 0.
  std::string bytes = read_bytes(input);
  bytes[7] = 3;
  varn_test::write_bytes(dir + "/in.dwo", bytes);
  auto r = run_bund(dir + "/p.bund", {dir + "/in.dwo"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string f = read_bytes(dir + "/p.bund");
  Elf_file object;
  ASSERT_TRUE(varn_test::read_elf(input, &object));

  EXPECT_EQ(f.substr(0, 16), std::string("\x7f"
                                         "ELF\1\1\1\0\0\0\0\0\0\0\0\0",
                                         16));
  EXPECT_EQ(get16(f, 16), 1);  // ET_REL
  EXPECT_EQ(get16(f, 18), object.machine);
  std::vector<Header> h = headers_of(f);
  std::vector<std::string> names;
  for (const Header& x : h) names.push_back(x.name);
  // The copied sections in the order their kinds first received bytes.
  EXPECT_EQ(names,
            (std::vector<std::string>{"", ".debug_abbrev.dwo", ".debug_line.dwo",
                                      ".debug_str_offsets.dwo", ".debug_info.dwo", ".debug_str.dwo",
                                      ".debug_cu_index", ".debug_tu_index", ".shstrtab"}));
  EXPECT_EQ(get16(f, 50), h.size() - 1);
  const Header* info = header(h, ".debug_info.dwo");
  EXPECT_EQ(info->offset, 52u);
  // Copied sections hold the object's bytes; with one object the string
  // table and the string offsets are the object's own.
  for (const char* name : {".debug_info.dwo", ".debug_abbrev.dwo", ".debug_line.dwo",
                           ".debug_str_offsets.dwo", ".debug_str.dwo"}) {
    const Header* s = header(h, name);
    ASSERT_NE(s, nullptr) << name;
    EXPECT_EQ(f.substr(s->offset, s->size), object.find(name)->data) << name;
  }
  // The indexes start at multiples of 8 after zero bytes.
  const Header* cu = header(h, ".debug_cu_index");
  const Header* tu = header(h, ".debug_tu_index");
  const Header* str = header(h, ".debug_str.dwo");
  EXPECT_EQ(cu->offset % 8, 0u);
  EXPECT_EQ(cu->align, 8u);
  EXPECT_EQ(f.substr(str->offset + str->size, cu->offset - str->offset - str->size),
            std::string(cu->offset - str->offset - str->size, '\0'));
  // An index without units is its 16-byte header.
  EXPECT_EQ(tu->size, 16u);
  EXPECT_EQ(f.substr(tu->offset, 16), std::string("\2\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 16));
  // The CU index of one unit: 16 slots, columns info, abbrev, line,
  // str_offsets, and the unit's row at its signature's slot.
  std::string x = f.substr(cu->offset, cu->size);
  ASSERT_EQ(x.size(), 16u + 12 * 16 + 4 * 4 + 8 * 4);
  EXPECT_EQ(get32(x, 0), 2u);
  EXPECT_EQ(get32(x, 4), 4u);
  EXPECT_EQ(get32(x, 8), 1u);
  EXPECT_EQ(get32(x, 12), 16u);
  std::string info_bytes = object.find(".debug_info.dwo")->data;
  uint64_t dwo_id = 0;
  for (int slot = 0; slot < 16; ++slot) {
    uint64_t s = get64(x, 16 + 8 * slot);
    uint32_t row = get32(x, 16 + 8 * 16 + 4 * slot);
    if (row == 0) {
      EXPECT_EQ(s, 0u);
      continue;
    }
    EXPECT_EQ(row, 1u);
    EXPECT_EQ(s & 15, static_cast<uint64_t>(slot));
    dwo_id = s;
  }
  EXPECT_NE(info_bytes.find(std::string(reinterpret_cast<const char*>(&dwo_id), 8)),
            std::string::npos);
  size_t columns = 16 + 12 * 16;
  EXPECT_EQ(get32(x, columns), 1u);
  EXPECT_EQ(get32(x, columns + 4), 3u);
  EXPECT_EQ(get32(x, columns + 8), 4u);
  EXPECT_EQ(get32(x, columns + 12), 6u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(get32(x, columns + 16 + 4 * i), 0u);
  EXPECT_EQ(get32(x, columns + 32), info_bytes.size());
  EXPECT_EQ(get32(x, columns + 36), object.find(".debug_abbrev.dwo")->data.size());
  EXPECT_EQ(get32(x, columns + 40), object.find(".debug_line.dwo")->data.size());
  EXPECT_EQ(get32(x, columns + 44), object.find(".debug_str_offsets.dwo")->data.size());
  // .shstrtab follows the last index without a gap; the header table at
  // the next multiple of 4 ends the file.
  const Header* shstrtab = &h.back();
  EXPECT_EQ(shstrtab->offset, tu->offset + tu->size);
  EXPECT_EQ(get32(f, 32), (shstrtab->offset + shstrtab->size + 3) & ~3u);
  EXPECT_EQ(f.size(), get32(f, 32) + 40 * h.size());
}

// A second object's string offsets point into the merged table at the same
// strings, even an offset into the middle of one.
TEST(Package, StringOffsetsOfALaterObjectAreRewritten) {
  std::string dir = scratch("strings");
  Elf_file second;
  ASSERT_TRUE(varn_test::read_elf(fixtures + "plain/pkg_shapes.dwo", &second));
  std::string& offsets = second.find(".debug_str_offsets.dwo")->data;
  const std::string& strings = second.find(".debug_str.dwo")->data;
  // Entry 1 moves two bytes into its string.
  varn_test::put32(&offsets, 4, get32(offsets, 4) + 2);
  varn_test::write_elf(dir + "/second.dwo", second);
  auto r = run_bund(dir + "/p.bund", {fixtures + "plain/pkg_names.dwo", dir + "/second.dwo"});
  ASSERT_EQ(r.status, 0) << r.err;

  std::string f = read_bytes(dir + "/p.bund");
  std::vector<Header> h = headers_of(f);
  const Header* pooled = header(h, ".debug_str.dwo");
  const Header* all_offsets = header(h, ".debug_str_offsets.dwo");
  Elf_file first;
  ASSERT_TRUE(varn_test::read_elf(fixtures + "plain/pkg_names.dwo", &first));
  size_t base = all_offsets->offset + first.find(".debug_str_offsets.dwo")->data.size();
  ASSERT_EQ(all_offsets->size - (base - all_offsets->offset), offsets.size());
  bool moved = false;
  for (size_t i = 0; i < offsets.size(); i += 4) {
    uint32_t in = get32(offsets, i);
    uint32_t out = get32(f, base + i);
    ASSERT_LT(out, pooled->size);
    EXPECT_STREQ(f.c_str() + pooled->offset + out, strings.c_str() + in) << i / 4;
    moved = moved || out != in;
  }
  EXPECT_TRUE(moved);
  // Strings the two objects share are stored once.
  std::set<std::string> distinct;
  size_t total = 0;
  for (Elf_file* file : {&first, &second}) {
    const std::string& s = file->find(".debug_str.dwo")->data;
    for (size_t p = 0; p < s.size(); p += strlen(s.c_str() + p) + 1) {
      distinct.insert(s.c_str() + p);
      total += strlen(s.c_str() + p) + 1;
    }
  }
  size_t distinct_size = 0;
  for (const std::string& s : distinct) distinct_size += s.size() + 1;
  EXPECT_EQ(pooled->size, distinct_size);
  EXPECT_LT(pooled->size, total);
}

TEST(Package, TheSameUnitTwiceIsEnteredOnce) {
  std::string dir = scratch("duplicate");
  std::string input = fixtures + "types/pkg_shapes.dwo";
  std::string package = dir + "/p.bund";
  auto r = run_bund(package, {input, input});
  EXPECT_EQ(r.status, 0);
  std::string cu = units_of(dump({"--show-form", "--debug-info", input}), false).begin()->first;
  char id[32];
  snprintf(id, sizeof id, "0x%llx", (unsigned long long)hex_value(cu.substr(3)));
  EXPECT_EQ(r.err, bund + ": warning: " + input + ": duplicate entry for CU (dwo_id " + id +
                       "), first packaged from " + input + "\n");
  std::string index = dump({"--debug-cu-index", "--debug-tu-index", package});
  EXPECT_EQ(index_signatures(index, ".debug_cu_index").size(), 1u);
  std::string types = dump({"--debug-types", input});
  size_t type_units = 0;
  for (size_t p = 0; (p = types.find("type_signature", p)) != std::string::npos; ++p) ++type_units;
  EXPECT_EQ(index_signatures(index, ".debug_tu_index").size(), type_units);
  auto readelf = run_program({"readelf", "--debug-dump=cu_index", package});
  EXPECT_EQ(readelf.status, 0);
  EXPECT_EQ(readelf.err, "");
  EXPECT_NE(readelf.out.find("Number of used entries:  1\n"), std::string::npos);
}

// Twelve copies of one object under chosen dwo_ids: the CU index probes,
// grows at the eleventh unit and re-enters the old slots in slot order.
TEST(Package, CollidingSignaturesProbeAndGrow) {
  std::string dir = scratch("colliding");
  Elf_file object;
  ASSERT_TRUE(varn_test::read_elf(fixtures + "plain/pkg_shapes.dwo", &object));
  std::string cu =
      units_of(dump({"--show-form", "--debug-info", fixtures + "plain/pkg_shapes.dwo"}), false)
          .begin()
          ->first;
  uint64_t old_id = hex_value(cu.substr(3));
  std::string& info = object.find(".debug_info.dwo")->data;
  size_t at = info.find(std::string(reinterpret_cast<const char*>(&old_id), 8));
  ASSERT_NE(at, std::string::npos);
  // Three signatures that share their low bits, seven fillers, one more to
  // grow the table, then one that probes with a step of 3 in the new table.
  std::vector<uint64_t> ids = {0x1e, 0x3e, 0x5e, 1, 2, 3, 4, 5, 6, 7, 8, 0x30000001eull};
  std::vector<std::string> inputs;
  for (size_t i = 0; i < ids.size(); ++i) {
    varn_test::put64(&info, at, ids[i]);
    inputs.push_back(dir + "/u" + std::to_string(i) + ".dwo");
    varn_test::write_elf(inputs.back(), object);
  }
  auto r = run_bund(dir + "/p.bund", inputs);
  ASSERT_EQ(r.status, 0) << r.err;
  std::string f = read_bytes(dir + "/p.bund");
  std::vector<Header> headers = headers_of(f);
  const Header* cu_index = header(headers, ".debug_cu_index");
  std::string x = f.substr(cu_index->offset, cu_index->size);
  EXPECT_EQ(get32(x, 8), 12u);
  ASSERT_EQ(get32(x, 12), 32u);
  // In the 16-slot table 0x1e, 0x3e and 0x5e took slots 14, 15 and 0.  Grown,
  // slot 0 comes first: 0x5e takes 30, then 0x1e 31 and 0x3e wraps to 0.
  std::map<int, std::pair<uint64_t, uint32_t>> expected = {
      {0, {0x3e, 2}},  {1, {1, 4}},    {2, {2, 5}},  {3, {3, 6}},  {4, {4, 7}},
      {5, {5, 8}},     {6, {6, 9}},    {7, {7, 10}}, {8, {8, 11}}, {10, {0x30000001e, 12}},
      {30, {0x5e, 3}}, {31, {0x1e, 1}}};
  for (int slot = 0; slot < 32; ++slot) {
    auto e = expected.count(slot) ? expected[slot] : std::make_pair<uint64_t, uint32_t>(0, 0);
    EXPECT_EQ(get64(x, 16 + 8 * slot), e.first) << slot;
    EXPECT_EQ(get32(x, 16 + 8 * 32 + 4 * slot), e.second) << slot;
  }
  // Rows keep the order of entry: row r's info offset is the r-th unit's.
  size_t offsets = 16 + 12 * 32 + 4 * 4;
  for (uint32_t row = 0; row < 12; ++row)
    EXPECT_EQ(get32(x, offsets + 16 * row), row * info.size()) << row;
  auto verify = run_program({"timeout", "120", "llvm-dwarfdump", "--verify", dir + "/p.bund"});
  EXPECT_EQ(verify.status, 0) << verify.out.substr(0, 2000);
}

TEST(Package, BadInputs) {
  std::string dir = scratch("bad");
  std::string good = fixtures + "plain/pkg_main.dwo";
  struct Case {
    const char* name;
    void (*patch)(Elf_file*);
    int status;
    std::string message;  // after "<bund>: "
  } cases[] = {
      {"unterminated-strings", [](Elf_file* f) { f->find(".debug_str.dwo")->data.back() = 'x'; }, 1,
       "fatal error: %s: last entry in string section '.debug_str.dwo' is not null "
       "terminated\n"},
      {"odd-string-offsets",
       [](Elf_file* f) { f->find(".debug_str_offsets.dwo")->data.pop_back(); }, 1,
       "fatal error: %s: .debug_str_offsets.dwo section size not a multiple of 4\n"},
      {"no-abbreviations", [](Elf_file* f) { f->find(".debug_abbrev.dwo")->name = ".note.x"; }, 1,
       "fatal error: %s: no .debug_abbrev.dwo section found\n"},
      {"string-offset-past-the-end",
       [](Elf_file* f) {
         varn_test::put32(&f->find(".debug_str_offsets.dwo")->data, 8,
                          static_cast<uint32_t>(f->find(".debug_str.dwo")->data.size()));
       },
       1,
       "error: %s: entry 2 of section '.debug_str_offsets.dwo' points past the end of the "
       "string section \\(offset 0x[0-9a-f]+, size 0x[0-9a-f]+\\)\n"},
      {"unit-past-the-end",
       [](Elf_file* f) { varn_test::put32(&f->find(".debug_info.dwo")->data, 0, 0x7fffffff); }, 1,
       "warning: %s: corrupt debug info in .debug_info.dwo\n"},
  };
  for (const Case& c : cases) {
    Elf_file object;
    ASSERT_TRUE(varn_test::read_elf(good, &object));
    c.patch(&object);
    std::string input = dir + "/" + c.name + ".dwo";
    varn_test::write_elf(input, object);
    // A build with errors is not put in place: what was at the output name
    // stays.
    std::string package = dir + "/" + c.name + ".bund";
    varn_test::write_bytes(package, "the earlier package");
    auto r = run_bund(package, {input});
    EXPECT_EQ(r.status, c.status) << c.name;
    std::string message = c.message;
    message.replace(message.find("%s"), 2, input);
    EXPECT_TRUE(std::regex_match(r.err, std::regex(bund + ": " + message))) << c.name << r.err;
    EXPECT_EQ(read_bytes(package), "the earlier package") << c.name;
  }
}

TEST(Package, AnObjectWithStringsOnly) {
  std::string dir = scratch("strings-only");
  Elf_file object;
  varn_test::Elf_section strings;
  strings.name = ".debug_str.dwo";
  strings.data = std::string("alpha\0beta\0", 11);
  object.sections = {strings};
  varn_test::write_elf(dir + "/s.dwo", object);
  auto r = run_bund(dir + "/p.bund", {dir + "/s.dwo"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string f = read_bytes(dir + "/p.bund");
  std::vector<Header> h = headers_of(f);
  ASSERT_EQ(h.size(), 5u);
  EXPECT_EQ(h[1].name, ".debug_str.dwo");
  EXPECT_EQ(f.substr(h[1].offset, h[1].size), strings.data);
  EXPECT_EQ(h[2].name, ".debug_cu_index");
  EXPECT_EQ(h[2].size, 16u);
}

// With -g3 an object holds the unit's own macro information in its first
// .debug_macro.dwo section and one section per header after it: the
// package takes each input's first, and says how many it left out.
TEST(Package, MacroInformationOfTheUnitItself) {
  std::string dir = scratch("macro");
  std::vector<std::string> inputs = {fixtures + "macro/pkg_main.dwo",
                                     fixtures + "macro/pkg_names.dwo"};
  std::string expected_err;
  for (const std::string& input : inputs) {
    Elf_file object;
    ASSERT_TRUE(varn_test::read_elf(input, &object));
    int count = 0;
    for (const varn_test::Elf_section& section : object.sections)
      if (section.name == ".debug_macro.dwo") ++count;
    ASSERT_GT(count, 2) << input;
    expected_err += bund + ": warning: " + input + ": " + std::to_string(count - 1) +
                    " .debug_macro.dwo sections left out: only the first is packaged, since a "
                    "split object gives no way to place the others\n";
  }
  auto r = run_bund(dir + "/p.bund", inputs);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, expected_err);
  // Each unit's macro information, found through the index, starts with
  // the unit's own macro header (version 4, with a line-table offset), and
  // names its strings itself.
  auto check = run_program({"llvm-dwarfdump", "--verify", dir + "/p.bund"});
  EXPECT_EQ(check.status, 0) << check.out.substr(0, 2000);
  std::string text = dump({"--debug-macro", dir + "/p.bund"});
  EXPECT_NE(text.find("macro header: version = 0x0004, flags = 0x02"), std::string::npos) << text;
  EXPECT_EQ(text.find("_indirect"), std::string::npos) << text;
}

TEST(Package, TheOutputMayNotBeAnInput) {
  std::string dir = scratch("same-file");
  std::string input = dir + "/a.dwo";
  varn_test::write_bytes(input, read_bytes(fixtures + "plain/pkg_main.dwo"));
  ASSERT_EQ(varn_test::run_shell("ln '" + input + "' '" + dir + "/link.dwo'").status, 0);
  std::string before = read_bytes(input);
  for (const std::string& output : {input, dir + "/link.dwo"}) {
    auto r = run_bund(output, {fixtures + "plain/pkg_names.dwo", input});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, bund + ": fatal error: " + output +
                         ": output file is the same as input file " + input + "\n");
    EXPECT_EQ(read_bytes(input), before);
  }
}

TEST(Package, VerboseNamesEachInput) {
  std::string dir = scratch("verbose");
  std::string a = fixtures + "plain/pkg_main.dwo", b = fixtures + "plain/pkg_names.dwo";
  auto r = run_program({bund, "-o", dir + "/p.bund", a, "-v", b});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, a + "\n" + b + "\n");
}

// A build with no inputs (an executable without skeleton units) still
// writes a valid package, with no units.
TEST(PackageDeathTest, NoInputsGiveAnEmptyPackage) {
  std::string dir = scratch("empty");
  std::string package = dir + "/empty.bund";
  EXPECT_EXIT(
      {
        varn_test::publish_tool_run();
        varn::build_package(package, {}, false);
        exit(0);
      },
      ::testing::ExitedWithCode(0), "^$");
  std::string f = read_bytes(package);
  std::vector<Header> h = headers_of(f);
  ASSERT_EQ(h.size(), 4u);
  EXPECT_EQ(h[1].name, ".debug_cu_index");
  EXPECT_EQ(h[1].offset, 56u);
  EXPECT_EQ(h[1].size, 16u);
  EXPECT_EQ(h[2].name, ".debug_tu_index");
  EXPECT_EQ(h[2].size, 16u);
  EXPECT_EQ(h[3].name, ".shstrtab");
  // Both readers take the file; readelf only remarks on the empty indexes.
  auto readelf = run_program({"readelf", "-S", "--debug-dump=cu_index", package});
  EXPECT_EQ(readelf_complaints(readelf.err), "");
  EXPECT_NE(readelf.out.find("There are 4 section headers"), std::string::npos);
  // With no input to take it from, the machine is EM_NONE, for which the
  // reader remarks that it knows no target.
  auto index = run_program({"llvm-dwarfdump", "--debug-cu-index", "--debug-tu-index", package});
  EXPECT_EQ(index.status, 0);
  EXPECT_NE(index.out.find(".debug_cu_index contents:"), std::string::npos);
  EXPECT_NE(index.out.find(".debug_tu_index contents:"), std::string::npos);
}

}  // namespace
