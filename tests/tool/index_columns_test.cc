// The column header of a package input's unit index: a package whose CU or
// TU index lists a kind twice, lacks the unit or abbreviation column, or
// names a kind that index cannot hold is refused with a message naming the
// input and the index, status 1, the earlier package kept and nothing new
// left; the same index under --verify-only is refused alike.  The packages
// are made by the tool from a real program's split units (with type units)
// and their indexes rewritten column by column; the independent reader
// confirms what each rewrite made.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/elf_file.h"
#include "support/run.h"
#include "tool/package_helper.h"

namespace {

using varn_test::Elf_file;
using varn_test::get32;
using varn_test::read_bytes;
using varn_test::run_program;
using varn_test::run_shell;
using varn_test::write_bytes;

const std::string bund = BUND_PATH;
const std::string fixtures = std::string(BUND_TEST_OUT_DIR) + "/";

enum : uint32_t { INFO = 1, TYPES = 2, ABBREV = 3, LINE = 4, STR_OFFSETS = 6 };

// One column of an index: its kind and each unit row's offset and size.
struct Column {
  uint32_t kind;
  std::vector<uint32_t> offsets, sizes;
};

// An index section taken apart into its header, hash tables and columns.
struct Index {
  uint32_t version, units, slots;
  std::string tables;  // the signatures and rows, as they stand
  std::vector<Column> columns;
};

Index parse_index(const std::string& b) {
  Index index{get32(b, 0), get32(b, 8), get32(b, 12), {}, {}};
  uint32_t count = get32(b, 4);
  index.tables = b.substr(16, 12 * size_t{index.slots});
  size_t kinds = 16 + 12 * size_t{index.slots};
  size_t offsets = kinds + 4 * size_t{count};
  size_t sizes = offsets + 4 * size_t{count} * index.units;
  for (uint32_t c = 0; c < count; ++c) {
    Column column{get32(b, kinds + 4 * c), {}, {}};
    for (uint32_t u = 0; u < index.units; ++u) {
      column.offsets.push_back(get32(b, offsets + 4 * (size_t{u} * count + c)));
      column.sizes.push_back(get32(b, sizes + 4 * (size_t{u} * count + c)));
    }
    index.columns.push_back(column);
  }
  return index;
}

std::string serialize_index(const Index& index) {
  std::string b;
  for (uint32_t v :
       {index.version, static_cast<uint32_t>(index.columns.size()), index.units, index.slots})
    varn_test::append32(&b, v);
  b += index.tables;
  for (const Column& c : index.columns) varn_test::append32(&b, c.kind);
  for (auto field : {&Column::offsets, &Column::sizes})
    for (uint32_t u = 0; u < index.units; ++u)
      for (const Column& c : index.columns) varn_test::append32(&b, (c.*field)[u]);
  return b;
}

using Edit = std::function<void(std::vector<Column>*)>;

// The column of kind FROM given kind TO, its offsets and sizes kept.
Edit retype(uint32_t from, uint32_t to) {
  return [=](std::vector<Column>* columns) {
    for (Column& c : *columns)
      if (c.kind == from) c.kind = to;
  };
}

// The column of KIND left out; the rest stay as they were.
Edit drop(uint32_t kind) {
  return [=](std::vector<Column>* columns) {
    std::erase_if(*columns, [&](const Column& c) { return c.kind == kind; });
  };
}

// A scratch directory with the program of the executable tests, its .dwo
// files (with type units), a sound split object of another program, and
// good.bund: the program's package with the units of a third one, so that
// its unit sections are large enough that the pieces of any column lie
// inside them.
std::string case_directory(const std::string& name) {
  std::string dir = varn_test::scratch_directory("index-columns/" + name);
  std::string exec = fixtures + "exec/types/";
  auto r = run_shell("cp '" + exec + "prog' '" + exec + "'*.dwo '" + dir + "/' && cp '" + fixtures +
                     "pkg/plain/pkg_main.dwo' '" + dir + "/sound.dwo'");
  EXPECT_EQ(r.status, 0) << r.err;
  r = run_shell("'" + bund + "' -e prog -o good.bund '" + fixtures + "pkg/types/'*.dwo", dir);
  EXPECT_EQ(r.status, 0) << r.err;
  return dir;
}

// DIR/bad.bund: DIR/good.bund with the columns of its index SECTION edited.
void rewrite_index(const std::string& dir, const std::string& section, const Edit& edit) {
  Elf_file package;
  ASSERT_TRUE(varn_test::read_elf(dir + "/good.bund", &package));
  varn_test::Elf_section* found = package.find(section);
  ASSERT_NE(found, nullptr);
  Index index = parse_index(found->data);
  edit(&index.columns);
  found->data = serialize_index(index);
  varn_test::write_elf(dir + "/bad.bund", package);
}

// The column names the independent reader prints in the header of SECTION
// of PACKAGE, blank-separated.
std::string columns_read(const std::string& package, const std::string& section) {
  std::string option = section == ".debug_cu_index" ? "--debug-cu-index" : "--debug-tu-index";
  for (const std::string& line : varn_test::lines_of(varn_test::dump({option, package}))) {
    if (line.rfind("Index Signature", 0) != 0) continue;
    std::istringstream words(line.substr(15));
    std::string word, names;
    while (words >> word) names += (names.empty() ? "" : " ") + word;
    return names;
  }
  return "";
}

struct Case {
  const char* name;
  const char* section;
  Edit edit;
  // The columns as the independent reader sees them after the edit.
  const char* columns;
  // What follows "section <index> is corrupt: " in the message.
  const char* reason;
};

// The independent reader shows no table for an index whose unit kind is
// missing or given twice.
const char* const unreadable = "";

const Case cases[] = {
    // The type units' abbreviations given the type units' kind, and the
    // units' string offsets given the abbreviations' kind.
    {"tu-abbrev-as-types", ".debug_tu_index", retype(ABBREV, TYPES), unreadable,
     "it has two columns for .debug_types.dwo"},
    {"cu-str-offsets-as-abbrev", ".debug_cu_index", retype(STR_OFFSETS, ABBREV),
     "INFO ABBREV LINE ABBREV", "it has two columns for .debug_abbrev.dwo"},
    {"cu-line-as-info", ".debug_cu_index", retype(LINE, INFO), unreadable,
     "it has two columns for .debug_info.dwo"},
    // No unit column: the units would have no bytes.
    {"cu-without-info", ".debug_cu_index", drop(INFO), unreadable,
     "it has no column for .debug_info.dwo"},
    {"tu-without-types", ".debug_tu_index", drop(TYPES), unreadable,
     "it has no column for .debug_types.dwo"},
    // Units without any column at all are no empty index.
    {"cu-without-columns", ".debug_cu_index", [](std::vector<Column>* c) { c->clear(); },
     unreadable, "it has no column for .debug_info.dwo"},
    // No abbreviation column: the units could not be read.
    {"cu-without-abbrev", ".debug_cu_index", drop(ABBREV), "INFO LINE STR_OFFSETS",
     "it has no column for .debug_abbrev.dwo"},
    {"tu-without-abbrev", ".debug_tu_index", drop(ABBREV), "TYPES LINE STR_OFFSETS",
     "it has no column for .debug_abbrev.dwo"},
    // The other index's unit kind, with its section in the package.
    {"cu-line-as-types", ".debug_cu_index", retype(LINE, TYPES), "INFO ABBREV TYPES STR_OFFSETS",
     "it has a column for .debug_types.dwo, which only .debug_tu_index may have"},
    {"tu-abbrev-as-info", ".debug_tu_index", retype(ABBREV, INFO), "TYPES INFO LINE STR_OFFSETS",
     "it has a column for .debug_info.dwo, which only .debug_cu_index may have"},
    {"tu-types-as-info", ".debug_tu_index", retype(TYPES, INFO), unreadable,
     "it has a column for .debug_info.dwo, which only .debug_cu_index may have"},
    // Kinds that name no section.
    {"tu-kind-0", ".debug_tu_index", retype(LINE, 0), "TYPES ABBREV Unknown: 0 STR_OFFSETS",
     "it has a column of unknown kind 0"},
    {"tu-kind-9", ".debug_tu_index", retype(LINE, 9), "TYPES ABBREV Unknown: 9 STR_OFFSETS",
     "it has a column of unknown kind 9"},
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class Index_columns : public ::testing::TestWithParam<Case> {};

TEST_P(Index_columns, AreRefusedWithTheInputAndTheIndexNamed) {
  const Case& c = GetParam();
  std::string dir = case_directory(c.name);
  rewrite_index(dir, c.section, c.edit);
  ASSERT_EQ(columns_read(dir + "/bad.bund", c.section), c.columns);
  std::string message =
      bund + ": fatal error: bad.bund: section " + c.section + " is corrupt: " + c.reason + "\n";

  // The package input comes after a sound object, so that the package is
  // under way when it is refused.
  std::string earlier = read_bytes(dir + "/good.bund");
  write_bytes(dir + "/out.bund", earlier);
  std::set<std::string> before = varn_test::names_in(dir);
  auto r = run_program({bund, "-o", "out.bund", "sound.dwo", "bad.bund"}, dir);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, message);
  EXPECT_TRUE(read_bytes(dir + "/out.bund") == earlier) << "out.bund changed";
  EXPECT_EQ(varn_test::names_in(dir), before);

  // Verification reads the CU index through the same checks.
  if (std::string(c.section) == ".debug_cu_index") {
    r = run_program({bund, "--verify-only", "-e", "prog", "-o", "bad.bund"}, dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, message);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(varn_test::names_in(dir), before);
  }
}

INSTANTIATE_TEST_SUITE_P(Defects, Index_columns, ::testing::ValuesIn(cases), [](const auto& info) {
  std::string name = info.param.name;
  std::replace(name.begin(), name.end(), '-', '_');
  return name;
});

// Well-formed indexes are taken: columns in any order give the same package
// as the index the tool wrote, and a TU index may hold every kind the
// tool's writer gives type units (location lists from optimised code).
TEST(Index_columns_well_formed, AreTakenInAnyOrderAndWithEveryKindTypeUnitsGet) {
  std::string dir = case_directory("well-formed");
  auto reverse = [](std::vector<Column>* columns) {
    std::reverse(columns->begin(), columns->end());
  };
  ASSERT_EQ(run_program({bund, "-o", "reference.bund", "good.bund"}, dir).status, 0);
  std::string reference = read_bytes(dir + "/reference.bund");
  for (const char* section : {".debug_cu_index", ".debug_tu_index"}) {
    SCOPED_TRACE(section);
    rewrite_index(dir, section, reverse);
    ASSERT_EQ(columns_read(dir + "/bad.bund", section), std::string(section) == ".debug_cu_index"
                                                            ? "STR_OFFSETS LINE ABBREV INFO"
                                                            : "STR_OFFSETS LINE ABBREV TYPES");
    auto r = run_program({bund, "-o", "out.bund", "bad.bund"}, dir);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(read_bytes(dir + "/out.bund") == reference) << "the packages differ";
    r = run_program({bund, "--verify-only", "-e", "prog", "-o", "bad.bund"}, dir);
    EXPECT_EQ(r.status, 0) << r.err;
  }

  auto r = run_shell("'" + bund + "' -o o2.bund '" + fixtures + "pkg/o2/'*.dwo && '" + bund +
                         "' -o again.bund o2.bund",
                     dir);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(columns_read(dir + "/o2.bund", ".debug_tu_index"), "TYPES ABBREV LINE LOC STR_OFFSETS");
  auto units = [&](const std::string& name) {
    return varn_test::units_of(
        varn_test::dump({"--show-form", "--debug-info", "--debug-types", dir + "/" + name}), false);
  };
  std::map<std::string, std::string> packaged = units("o2.bund");
  EXPECT_FALSE(packaged.empty());
  std::map<std::string, std::string> again = units("again.bund");
  EXPECT_EQ(again.size(), packaged.size());
  for (const auto& [key, body] : packaged)
    EXPECT_EQ(varn_test::first_difference(body, again[key]), "") << key;
}

}  // namespace
