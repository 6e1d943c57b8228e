// Programs whose skeleton units cannot all be read or packaged: each unit
// left out is reported by the program's name and the unit's id or offset,
// the run ends with status 1 and no package, and a verification says how
// many units it could not check instead of counting the missing files of a
// list that is not whole.  The programs are the real 32-bit sample program,
// patched in place; offsets and ids come from llvm-dwarfdump.
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "support/elf_file.h"
#include "support/run.h"
#include "tool/package_helper.h"

namespace {

using varn_test::read_bytes;
using varn_test::read_uleb;
using varn_test::run_program;
using varn_test::run_shell;
using varn_test::uleb;

const std::string bund = BUND_PATH;
const std::string fixtures = std::string(BUND_TEST_OUT_DIR) + "/exec/";

// The units of a program's .debug_info as the independent reader lists
// them: offset and split-unit id (the DW_AT_GNU_dwo_id attribute of a
// DWARF 4 skeleton, the header's id of a DWARF 5 one).
struct Unit {
  uint64_t offset = 0;
  uint64_t dwo_id = 0;
};

std::vector<Unit> units_of(const std::string& program) {
  std::vector<Unit> units;
  static const std::regex header("^0x([0-9a-f]+): Compile Unit:.*");
  static const std::regex header_id("DWO_id = 0x([0-9a-f]+)");
  static const std::regex attribute_id("DW_AT_GNU_dwo_id\t\\(0x([0-9a-f]+)\\)");
  for (const std::string& line : varn_test::lines_of(varn_test::dump({"--debug-info", program}))) {
    std::smatch m;
    if (std::regex_match(line, m, header)) {
      units.push_back({varn_test::hex_value(m[1].str()), 0});
      if (std::regex_search(line, m, header_id))
        units.back().dwo_id = varn_test::hex_value(m[1].str());
    } else if (std::regex_search(line, m, attribute_id) && !units.empty()) {
      units.back().dwo_id = varn_test::hex_value(m[1].str());
    }
  }
  return units;
}

std::string hex(uint64_t value) {
  char text[32];
  snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
  return text;
}

// The program's bytes with the places of its debug sections.
struct Program {
  std::string bytes;
  size_t info = 0, abbrev = 0, abbrev_size = 0;
};

Program load(const std::string& path) {
  Program p;
  p.bytes = read_bytes(path);
  std::vector<varn_test::Header> headers = varn_test::headers_of(p.bytes);
  const varn_test::Header* info = varn_test::header(headers, ".debug_info");
  const varn_test::Header* abbrev = varn_test::header(headers, ".debug_abbrev");
  EXPECT_TRUE(info != nullptr && abbrev != nullptr) << path;
  if (info == nullptr || abbrev == nullptr) return p;
  p.info = info->offset;
  p.abbrev = abbrev->offset;
  p.abbrev_size = abbrev->size;
  return p;
}

// The attribute specifications of the first unit's first DIE: where they
// lie in the file, and each (attribute, form) pair.
struct First_entry {
  size_t specs_start = 0, specs_end = 0;
  std::vector<std::pair<uint64_t, uint64_t>> specs;
  size_t die_values = 0;  // the first value in .debug_info
};

First_entry first_entry(const Program& p) {
  First_entry e;
  // A DWARF 4 header with 32-bit offsets: length, version, abbreviation
  // offset, address size; then the DIE's code.
  size_t at = p.info + 11;
  uint64_t code = read_uleb(p.bytes, &at);
  e.die_values = at;
  size_t a = p.abbrev + varn_test::get32(p.bytes, p.info + 6);
  for (;;) {
    uint64_t entry = read_uleb(p.bytes, &a);
    EXPECT_NE(entry, 0u);
    if (entry == 0) return e;
    read_uleb(p.bytes, &a);  // tag
    ++a;                     // children
    e.specs_start = a;
    e.specs.clear();
    for (;;) {
      uint64_t attribute = read_uleb(p.bytes, &a), form = read_uleb(p.bytes, &a);
      if (attribute == 0 && form == 0) break;
      e.specs.push_back({attribute, form});
    }
    e.specs_end = a - 2;
    if (entry == code) return e;
  }
}

// Where the value of ATTRIBUTE lies in the first DIE, for the forms a
// skeleton's compiler writes.
size_t value_offset(const Program& p, const First_entry& e, uint64_t attribute) {
  size_t at = e.die_values;
  for (auto [attr, form] : e.specs) {
    if (attr == attribute) return at;
    switch (form) {
      case 0x19:  // flag_present
        break;
      case 0x0b:  // data1
        at += 1;
        break;
      case 0x05:  // data2
        at += 2;
        break;
      case 0x01:  // addr (4 bytes here)
      case 0x06:  // data4
      case 0x0e:  // strp
      case 0x17:  // sec_offset
        at += 4;
        break;
      case 0x07:  // data8
        at += 8;
        break;
      case 0x08:  // string
        at = p.bytes.find('\0', at) + 1;
        break;
      default:
        ADD_FAILURE() << "form " << form;
        return 0;
    }
  }
  ADD_FAILURE() << "no attribute " << attribute;
  return 0;
}

constexpr uint64_t dw_at_gnu_dwo_name = 0x2130, dw_at_gnu_pubnames = 0x2134, dw_at_external = 0x3f;
constexpr uint64_t dw_at_mips_linkage_name = 0x2007;
constexpr uint64_t dw_form_strp = 0x0e, dw_form_gnu_str_index = 0x1f02;

// The first skeleton's .dwo name as DW_FORM_GNU_str_index, index 0, with
// everything else where it was: the four bytes of its string offset hold
// the index as a LEB128 of four bytes, and the byte the longer form takes
// in the abbreviation comes from a flag of a shorter attribute code.
void name_by_string_index(Program* p) {
  First_entry e = first_entry(*p);
  size_t value = value_offset(*p, e, dw_at_gnu_dwo_name);
  std::string specs;
  for (auto& [attribute, form] : e.specs) {
    if (attribute == dw_at_gnu_dwo_name) {
      ASSERT_EQ(form, dw_form_strp);
      form = dw_form_gnu_str_index;
    }
    if (attribute == dw_at_gnu_pubnames) attribute = dw_at_external;
    specs += uleb(attribute) + uleb(form);
  }
  ASSERT_EQ(specs.size(), e.specs_end - e.specs_start);
  p->bytes.replace(e.specs_start, specs.size(), specs);
  p->bytes.replace(value, 4, std::string("\x80\x80\x80\x00", 4));
}

// The first skeleton keeps its id but records its .dwo name under another
// attribute of a code as long.
void name_under_another_attribute(Program* p) {
  First_entry e = first_entry(*p);
  std::string specs;
  for (auto [attribute, form] : e.specs)
    specs +=
        uleb(attribute == dw_at_gnu_dwo_name ? dw_at_mips_linkage_name : attribute) + uleb(form);
  ASSERT_EQ(specs.size(), e.specs_end - e.specs_start);
  p->bytes.replace(e.specs_start, specs.size(), specs);
}

struct Case {
  const char* name;
  // The sample program the case starts from, and how it is patched.
  const char* variant;
  std::function<void(Program*)> patch;
  // What the program's units (UNITS, as read from the unpatched program)
  // draw, each line after "<tool>: "; the verification adds the count of
  // the units it could not check, UNCHECKED.
  std::function<std::string(const std::vector<Unit>& units)> messages;
  int unchecked;
};

const std::string dwarf5 =
    ": DWARF 5 split units are not supported; compile with -gdwarf-4 to make split units that can "
    "be packaged\n";

const Case cases[] = {
    {"zeroed_abbreviations", "plain",
     [](Program* p) { p->bytes.replace(p->abbrev, p->abbrev_size, p->abbrev_size, '\0'); },
     [](const std::vector<Unit>& units) {
       std::string text;
       for (const Unit& u : units)
         text += "error: bad: the unit at offset " + hex(u.offset) +
                 " of .debug_info cannot be read: its first DIE has no abbreviation\n";
       return text;
     },
     3},
    {"first_form_unknown", "plain",
     [](Program* p) {
       First_entry e = first_entry(*p);
       p->bytes[e.specs_start + uleb(e.specs[0].first).size()] = 0x7f;
     },
     [](const std::vector<Unit>& units) {
       return "warning: bad: corrupt debug info in .debug_info\nerror: bad: the unit at offset " +
              hex(units[0].offset) +
              " of .debug_info cannot be read: the attributes of its first DIE cannot be read\n";
     },
     1},
    {"dwo_name_by_string_index", "plain", name_by_string_index,
     [](const std::vector<Unit>& units) {
       return "error: bad: unit " + hex(units[0].dwo_id) +
              ": the .dwo file name is recorded in form 0x1f02, which cannot be read\n";
     },
     1},
    {"dwo_name_missing", "plain", name_under_another_attribute,
     [](const std::vector<Unit>& units) {
       return "error: bad: unit " + hex(units[0].dwo_id) + ": no .dwo file name is recorded\n";
     },
     1},
    {"dwarf5_skeletons", "dwarf5", [](Program*) {},
     [](const std::vector<Unit>& units) {
       std::string text;
       const char* names[] = {"exec_main.dwo", "exec_ledger.dwo", "exec_names.dwo"};
       for (size_t i = 0; i < units.size(); ++i)
         text += "error: bad: unit " + hex(units[i].dwo_id) + " (" + names[i] + ")" + dwarf5;
       return text;
     },
     3},
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class Unreadable_program : public ::testing::TestWithParam<Case> {};

// Prefixes each line of TEXT with the tool's name.
std::string from_tool(const std::string& text) {
  std::string out;
  for (const std::string& line : varn_test::lines_of(text)) out += bund + ": " + line + "\n";
  return out;
}

TEST_P(Unreadable_program, EachUnitLeftOutIsReportedAndNothingClaimsTheWhole) {
  const Case& c = GetParam();
  std::string dir = varn_test::scratch_directory(std::string("unreadable-program/") + c.name);
  std::string from = fixtures + c.variant + "/prog";
  auto copied = run_shell("cp '" + fixtures + "plain/'*.dwo '" + from + "' .", dir);
  ASSERT_EQ(copied.status, 0) << copied.err;
  // The package the verification checks, of the sound program's units.
  auto built = run_program({bund, "-o", "good.bund", "-e", fixtures + "plain/prog"}, dir);
  ASSERT_EQ(built.status, 0) << built.err;

  std::vector<Unit> units = units_of(from);
  ASSERT_EQ(units.size(), 3u);
  Program program = load(from);
  c.patch(&program);
  if (::testing::Test::HasFatalFailure()) return;
  varn_test::write_bytes(dir + "/bad", program.bytes);
  std::string messages = from_tool(c.messages(units));

  auto r = run_program({bund, "-e", "bad"}, dir);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, messages);
  EXPECT_NE(access((dir + "/bad.bund").c_str(), F_OK), 0);

  r = run_program({bund, "--verify-only", "-e", "bad", "-o", "good.bund"}, dir);
  EXPECT_EQ(r.status, 1);
  // The units that could be read are all in the package.
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, messages + bund + ": error: bad: " + std::to_string(c.unchecked) +
                       " of its units could not be checked against good.bund\n");
  EXPECT_EQ(r.err.find("Found"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Programs, Unreadable_program, ::testing::ValuesIn(cases),
                         [](const auto& info) { return std::string(info.param.name); });

// The patch of the name's form is what it says: the independent reader
// sees the first skeleton's name in DW_FORM_GNU_str_index, and the rest of
// the program as before.
TEST(Unreadable_program_fixture, NameByStringIndexChangesOnlyTheName) {
  std::string dir = varn_test::scratch_directory("unreadable-program/fixture");
  Program program = load(fixtures + "plain/prog");
  name_by_string_index(&program);
  varn_test::write_bytes(dir + "/bad", program.bytes);
  std::string dump = varn_test::dump({"--show-form", "--debug-info", dir + "/bad"});
  EXPECT_NE(dump.find("DW_AT_GNU_dwo_name [DW_FORM_GNU_str_index]"), std::string::npos) << dump;
  std::vector<Unit> before = units_of(fixtures + "plain/prog"), after = units_of(dir + "/bad");
  ASSERT_EQ(after.size(), before.size());
  for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(after[i].dwo_id, before[i].dwo_id) << i;
}

}  // namespace
