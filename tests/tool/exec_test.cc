// Packages of linked programs (-e), packages as inputs of new packages, and
// verification of a package against a program, on real 32-bit programs
// built from split-DWARF objects; checked with readelf and llvm-dwarfdump.
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "support/elf_file.h"
#include "support/run.h"
#include "tool/package_helper.h"

namespace {

using varn_test::Elf_file;
using varn_test::get32;
using varn_test::Index;
using varn_test::put32;
using varn_test::read_bytes;
using varn_test::read_index;
using varn_test::run_program;
using varn_test::run_shell;
using varn_test::uleb;

const std::string bund = BUND_PATH;
const std::string fixtures = std::string(BUND_TEST_OUT_DIR) + "/exec/";
// The objects in the order they are linked, which is the skeletons' order.
const std::vector<std::string> sources = {"exec_main", "exec_ledger", "exec_names"};

// A scratch directory holding a copy of VARIANT's program and .dwo files,
// so that tests can write next to the program and run from there.
std::string program_copy(const std::string& variant, const std::string& name) {
  std::string dir = varn_test::scratch_directory("exec-test/" + name);
  auto r = run_shell("cp '" + fixtures + variant + "/prog' '" + dir + "/' && (cp '" + fixtures +
                     variant + "'/*.dwo '" + dir + "/' 2>/dev/null || true)");
  EXPECT_EQ(r.status, 0) << r.err;
  return dir;
}

// Runs the tool in DIRECTORY.
varn_test::Run_result run_bund(const std::string& directory, std::vector<std::string> args) {
  args.insert(args.begin(), bund);
  return run_program(args, directory);
}

struct Skeleton {
  uint64_t dwo_id;
  std::string dwo_name;
};

// The skeleton units of a program as the independent reader lists them.
std::vector<Skeleton> skeletons_of(const std::string& program) {
  std::vector<Skeleton> skeletons;
  static const std::regex name("DW_AT_GNU_dwo_name\t\\(\"(.*)\"\\)");
  static const std::regex id("DW_AT_GNU_dwo_id\t\\(0x([0-9a-f]+)\\)");
  for (const std::string& line : varn_test::lines_of(varn_test::dump({"--debug-info", program}))) {
    std::smatch m;
    if (std::regex_search(line, m, name)) skeletons.push_back({0, m[1].str()});
    if (std::regex_search(line, m, id) && !skeletons.empty())
      skeletons.back().dwo_id = varn_test::hex_value(m[1].str());
  }
  return skeletons;
}

std::string missing_line(uint64_t dwo_id, const std::string& name) {
  char id[32];
  snprintf(id, sizeof id, "%016llx", static_cast<unsigned long long>(dwo_id));
  return "missing .dwo file: " + std::string(id) + " " + name + "\n";
}

// The dwo_ids of the compilation units of a package's .debug_info.dwo, in
// the order the units lie in the section.
std::vector<uint64_t> unit_order(const std::string& package) {
  std::vector<uint64_t> ids;
  static const std::regex id("DW_AT_GNU_dwo_id\t\\(0x([0-9a-f]+)\\)");
  for (const std::string& line : varn_test::lines_of(varn_test::dump({"--debug-info", package}))) {
    std::smatch m;
    if (std::regex_search(line, m, id)) ids.push_back(varn_test::hex_value(m[1].str()));
  }
  return ids;
}

struct Variant {
  const char* name;
  // How the program's own .debug_info is stored: "" plain, ".zdebug" for
  // the "ZLIB" header form, "SHF_COMPRESSED" for the flag.
  const char* info_form;
};

void PrintTo(const Variant& v, std::ostream* os) { *os << v.name; }

class ExecVariant : public ::testing::TestWithParam<Variant> {};

// -e packages every unit that the skeletons name, in their order; the
// package then verifies, and one left out is reported by id and name.
TEST_P(ExecVariant, PackageVerifyAndMissingUnit) {
  const Variant& v = GetParam();
  std::string dir = program_copy(v.name, std::string("variant-") + v.name);

  Elf_file program;
  ASSERT_TRUE(varn_test::read_elf(dir + "/prog", &program));
  EXPECT_TRUE(program.type == 2 || program.type == 3);  // linked, not relocatable
  if (std::string(v.info_form) == ".zdebug") {
    EXPECT_NE(program.find(".zdebug_info"), nullptr);
    EXPECT_EQ(program.find(".debug_info"), nullptr);
  } else {
    ASSERT_NE(program.find(".debug_info"), nullptr);
    EXPECT_EQ((program.find(".debug_info")->flags & 0x800) != 0,
              std::string(v.info_form) == "SHF_COMPRESSED");
  }
  std::vector<Skeleton> skeletons = skeletons_of(dir + "/prog");
  ASSERT_EQ(skeletons.size(), sources.size());
  for (size_t i = 0; i < sources.size(); ++i) EXPECT_EQ(skeletons[i].dwo_name, sources[i] + ".dwo");

  auto r = run_bund(dir, {"-e", "prog"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  // The units lie in skeleton order, and the package is the one that the
  // same files named in that order make.
  std::vector<uint64_t> expected_order;
  for (const Skeleton& s : skeletons) expected_order.push_back(s.dwo_id);
  EXPECT_EQ(unit_order(dir + "/prog.bund"), expected_order);
  std::vector<std::string> named = {"-o", "named.bund"};
  for (const Skeleton& s : skeletons) named.push_back(s.dwo_name);
  ASSERT_EQ(run_bund(dir, named).status, 0);
  EXPECT_TRUE(read_bytes(dir + "/prog.bund") == read_bytes(dir + "/named.bund"));
  auto check = run_program({"llvm-dwarfdump", "--verify", dir + "/prog.bund"});
  EXPECT_EQ(check.status, 0) << check.out.substr(0, 2000);

  auto verify = run_bund(dir, {"--verify-only", "-e", "prog"});
  EXPECT_EQ(verify.status, 0);
  EXPECT_EQ(verify.out, "");
  EXPECT_EQ(verify.err, "Found 0 missing .dwo files\n");

  // Rebuilt without the second object.
  ASSERT_EQ(run_bund(dir, {"-o", "prog.bund", "exec_main.dwo", "exec_names.dwo"}).status, 0);
  verify = run_bund(dir, {"--verify-only", "-e", "prog"});
  EXPECT_EQ(verify.status, 1);
  EXPECT_EQ(verify.out, missing_line(skeletons[1].dwo_id, "exec_ledger.dwo"));
  EXPECT_EQ(verify.err, "Found 1 missing .dwo files\n");
}

INSTANTIATE_TEST_SUITE_P(Compilers, ExecVariant,
                         ::testing::Values(Variant{"plain", ""}, Variant{"types", ""},
                                           Variant{"zlib_gnu", ".zdebug"},
                                           Variant{"zlib", "SHF_COMPRESSED"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Verification lists every entry that the CU index lacks, in list order:
// the program's units first, then the files of the command line, whose
// dwo_id is 0.  An index without units holds none of them.
TEST(Verify, EveryEntryOfTheListIsLookedUp) {
  std::string dir = program_copy("types", "verify-list");
  std::string nodebug = fixtures + "nodebug/prog";
  std::vector<Skeleton> skeletons = skeletons_of(dir + "/prog");
  ASSERT_EQ(skeletons.size(), 3u);

  ASSERT_EQ(run_bund(dir, {"-o", "names.bund", "exec_names.dwo"}).status, 0);
  // A program without debugging information names no unit: its package
  // has empty indexes, and it verifies against that; both say so.
  const std::string no_units =
      bund + ": warning: " + nodebug + ": the program has no split-DWARF units\n";
  auto r = run_bund(dir, {"-o", "empty.bund", "-e", nodebug});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, no_units);
  EXPECT_EQ(read_index(dir + "/empty.bund", ".debug_cu_index").units.size(), 0u);
  r = run_bund(dir, {"--verify-only", "-o", "empty.bund", "-e", nodebug});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, no_units + "Found 0 missing .dwo files\n");
  // As an input, such a package adds nothing but its machine, which is
  // none.
  r = run_bund(dir, {"-o", "again.bund", "empty.bund", "exec_names.dwo"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  std::string again = read_bytes(dir + "/again.bund"), names = read_bytes(dir + "/names.bund");
  EXPECT_EQ(varn_test::get16(again, 18), 0);
  again.replace(18, 2, names.substr(18, 2));
  EXPECT_TRUE(again == names);

  std::string all_missing;
  for (const Skeleton& s : skeletons) all_missing += missing_line(s.dwo_id, s.dwo_name);
  all_missing += missing_line(0, "extra.dwo");
  r = run_bund(dir, {"--verify-only", "-o", "empty.bund", "-e", "prog", "extra.dwo"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, all_missing);
  EXPECT_EQ(r.err, "Found 4 missing .dwo files\n");

  // An index whose units have no columns cannot be looked up at all: it is
  // refused, not taken for an empty one.
  ASSERT_EQ(run_bund(dir, {"-e", "prog"}).status, 0);
  Elf_file package;
  ASSERT_TRUE(varn_test::read_elf(dir + "/prog.bund", &package));
  put32(&package.find(".debug_cu_index")->data, 4, 0);
  varn_test::write_elf(dir + "/no-columns.bund", package);
  r = run_bund(dir, {"--verify-only", "-o", "no-columns.bund", "-e", "prog", "extra.dwo"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, bund +
                       ": fatal error: no-columns.bund: section .debug_cu_index is corrupt: it "
                       "has no column for .debug_info.dwo\n");

  // Against the full package only the file argument is missing.
  r = run_bund(dir, {"--verify-only", "-e", "prog", "extra.dwo"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, missing_line(0, "extra.dwo"));
  EXPECT_EQ(r.err, "Found 1 missing .dwo files\n");
}

// Bytes of a small hand-made program: skeleton units whose names come in
// each form the reader meets, so that the input list shows which count.
std::string u32(uint32_t v) {
  std::string out;
  varn_test::append32(&out, v);
  return out;
}

std::string u64(uint64_t v) {
  return u32(static_cast<uint32_t>(v)) + u32(static_cast<uint32_t>(v >> 32));
}

// A DWARF 4 compilation unit holding one DIE.
std::string unit(const std::string& die) {
  std::string body = std::string("\4\0", 2) + u32(0) + "\4" + die;
  return u32(static_cast<uint32_t>(body.size())) + body;
}

TEST(Exec, SkeletonNamesInEachForm) {
  std::string dir = varn_test::scratch_directory("exec-test/forms");
  enum : uint32_t { dwo_name = 0x2130, dwo_id = 0x2131 };
  auto abbrev = [](uint32_t code, std::vector<std::pair<uint32_t, uint32_t>> attributes) {
    std::string out = uleb(code) + uleb(0x11) + std::string(1, '\0');  // compile unit, no children
    for (auto [attribute, form] : attributes) out += uleb(attribute) + uleb(form);
    return out + std::string(2, '\0');
  };
  std::string abbrevs = abbrev(1, {{dwo_name, 0x0e}, {dwo_id, 0x07}}) +  // strp, data8
                        abbrev(2, {{dwo_name, 0x08}}) +                  // string
                        abbrev(3, {{dwo_name, 0x1f02}}) +                // GNU_str_index
                        abbrev(4, {{dwo_id, 0x07}}) +                    // no name
                        abbrev(5, {{dwo_name, 0x0e}, {dwo_id, 0x05}}) +  // strp, data2
                        std::string(1, '\0');
  // The last string runs to the section's end without its NUL.
  std::string strings = std::string("one.dwo\0", 8) + "unterminated";
  std::string info = unit("\1" + u32(0) + u64(0x1111222233334444ull)) +  // one.dwo
                     unit(std::string("\2two.dwo\0", 9)) +               // two.dwo, no id
                     unit("\3" + uleb(0)) +                              // by index: refused
                     unit("\1" + u32(static_cast<uint32_t>(strings.size())) + u64(5)) +  // past
                     unit("\4" + u64(6)) +                                               // no name
                     unit("\1" + u32(8) + u64(7)) +                     // unterminated: refused
                     unit("\5" + u32(0) + std::string("\x34\x12", 2));  // one.dwo, id 0
  auto write_program = [&](const std::string& name, const std::string& units) {
    Elf_file program;
    program.type = 2;
    for (auto [section, data] : {std::pair<std::string, std::string>{".debug_abbrev", abbrevs},
                                 {".debug_info", units},
                                 {".debug_str", strings}}) {
      varn_test::Elf_section s;
      s.name = section;
      s.data = data;
      program.sections.push_back(s);
    }
    varn_test::write_elf(dir + "/" + name, program);
  };
  write_program("prog", info);

  std::string nodebug = fixtures + "nodebug/prog";
  ASSERT_EQ(run_bund(dir, {"-o", "empty.bund", "-e", nodebug}).status, 0);
  // Each skeleton whose name cannot be read, or that records none, is
  // reported by its id: it is neither listed nor counted as checked.
  const std::string refused =
      bund + ": error: prog: unit 0x0: the .dwo file name is recorded in form 0x1f02, which " +
      "cannot be read\n" + bund +
      ": error: prog: unit 0x5: the recorded .dwo file name is not in the program's string " +
      "section\n" + bund + ": error: prog: unit 0x6: no .dwo file name is recorded\n" + bund +
      ": error: prog: unit 0x7: the recorded .dwo file name is not in the program's string " +
      "section\n";
  auto r = run_bund(dir, {"--verify-only", "-o", "empty.bund", "-e", "prog"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, missing_line(0x1111222233334444ull, "one.dwo") + missing_line(0, "two.dwo") +
                       missing_line(0, "one.dwo"));
  EXPECT_EQ(r.err, refused + bund +
                       ": error: prog: 4 of its units could not be checked against empty.bund\n");

  // Built, the first id this program records is not that of the file: the
  // unit is reported, and no package is made.  (The last entry's id, of a
  // form no id takes, reads as none, so there is nothing to compare.)
  std::string one = fixtures + "plain/exec_ledger.dwo", two = fixtures + "plain/exec_names.dwo";
  ASSERT_EQ(
      run_shell("cp '" + one + "' '" + dir + "/one.dwo' && cp '" + two + "' '" + dir + "/two.dwo'")
          .status,
      0);
  uint64_t id = unit_order(one)[0];
  char text[32];
  snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(id));
  r = run_bund(dir, {"-v", "-e", "prog"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, refused + "one.dwo\n" + bund + ": error: one.dwo: the unit's dwo_id is " + text +
                       ", but prog records 0x1111222233334444: the file does not belong to this "
                       "build of prog\ntwo.dwo\none.dwo\n");
  EXPECT_NE(access((dir + "/prog.bund").c_str(), F_OK), 0);

  // With the files' own ids, the file named twice is read twice and its
  // unit entered once.
  write_program("prog", unit("\1" + u32(0) + u64(id)) + unit(std::string("\2two.dwo\0", 9)) +
                            unit("\1" + u32(0) + u64(id)));
  r = run_bund(dir, {"-v", "-e", "prog"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "one.dwo\ntwo.dwo\none.dwo\n" + bund + ": warning: one.dwo: duplicate entry " +
                       "for CU (dwo_id " + text + "), first packaged from one.dwo\n");
  EXPECT_EQ(read_index(dir + "/prog.bund", ".debug_cu_index").units.size(), 2u);
}

// A program compiled in two subdirectories and linked above them: each
// skeleton's name is relative to its unit's compilation directory, where
// the tool looks when the name as given names no file, from any directory.
TEST(Exec, ProgramCompiledInSubdirectories) {
  std::string top = fixtures + "subdirs";
  std::string app = top + "/app";
  std::string dir = varn_test::scratch_directory("exec-test/subdirs");
  std::string used = app + "/core/exec_main.dwo\n" + app + "/core/exec_ledger.dwo\n" + app +
                     "/names/exec_names.dwo\n";
  struct Run {
    std::string directory, program;
  } runs[] = {{top, "app/prog"}, {"/", app + "/prog"}, {dir, app + "/prog"}};
  for (const Run& run : runs) {
    std::string package = dir + "/prog.bund";
    unlink(package.c_str());
    auto r = run_program({bund, "-v", "-e", run.program, "-o", package}, run.directory);
    ASSERT_EQ(r.status, 0) << run.directory << ": " << r.err;
    EXPECT_EQ(r.err, used) << run.directory;
    EXPECT_EQ(read_index(package, ".debug_cu_index").units.size(), 3u) << run.directory;
    auto verify =
        run_program({bund, "--verify-only", "-e", run.program, "-o", package}, run.directory);
    EXPECT_EQ(verify.status, 0) << verify.out;
    EXPECT_EQ(verify.err, "Found 0 missing .dwo files\n");
  }
  // A file of the name as given is opened first, as callers may rely on it.
  ASSERT_EQ(run_shell("cp '" + app + "/names/exec_names.dwo' '" + dir + "/'").status, 0);
  auto r = run_program({bund, "-v", "-e", app + "/prog", "-o", "p.bund"}, dir);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, app + "/core/exec_main.dwo\n" + app + "/core/exec_ledger.dwo\nexec_names.dwo\n");
  // A file found nowhere is reported by the name the program records.
  ASSERT_EQ(
      run_shell("cp '" + app + "/prog' '" + dir + "/' && rm '" + dir + "/exec_names.dwo'").status,
      0);
  std::string program = read_bytes(dir + "/prog");
  size_t at = program.find("exec_names.dwo");
  ASSERT_NE(at, std::string::npos);
  program[at] = 'X';
  varn_test::write_bytes(dir + "/prog", program);
  r = run_program({bund, "-e", "prog", "-o", "p.bund"}, dir);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, bund + ": error: cannot open Xxec_names.dwo: No such file or directory\n" +
                       bund + ": fatal error: Xxec_names.dwo: can't open\n");
}

// A program whose split units are DWARF 4 may hold DWARF 5 units that are
// no skeletons, from code compiled with plain -g: those are left alone.
TEST(Exec, DwarfFiveUnitsBesideTheSkeletons) {
  std::string dir = program_copy("plain", "dwarf5-beside");
  varn_test::write_bytes(dir + "/helper.c", "int helper(int x) { return x + 1; }\n");
  auto built = run_shell("cp '" + fixtures +
                             "plain/'*.o . && gcc -m32 -g -c helper.c -o helper.o "
                             "&& g++ -m32 exec_main.o exec_ledger.o exec_names.o helper.o -o mixed",
                         dir);
  ASSERT_EQ(built.status, 0) << built.err;
  auto r = run_bund(dir, {"-e", "mixed"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(read_index(dir + "/mixed.bund", ".debug_cu_index").units.size(), 3u);
  auto verify = run_bund(dir, {"--verify-only", "-e", "mixed"});
  EXPECT_EQ(verify.status, 0);
  EXPECT_EQ(verify.err, "Found 0 missing .dwo files\n");
}

// A program without split units, built without -gsplit-dwarf or stripped,
// is packaged as an empty package, with one warning that names it.
TEST(Exec, ProgramsWithoutSplitUnitsWarnOnce) {
  std::string dir = program_copy("plain", "no-split-units");
  auto built = run_shell("g++ -m32 -gdwarf-4 -g -I'" + std::string(BUND_TEST_DATA_DIR) + "' '" +
                             BUND_TEST_DATA_DIR + "/exec_main.cc' '" + BUND_TEST_DATA_DIR +
                             "/exec_ledger.cc' '" + BUND_TEST_DATA_DIR +
                             "/exec_names.cc' -o whole && cp prog stripped && strip stripped",
                         dir);
  ASSERT_EQ(built.status, 0) << built.err;
  for (const std::string& program :
       {fixtures + "nodebug/prog", dir + "/whole", dir + "/stripped"}) {
    SCOPED_TRACE(program);
    auto r = run_bund(dir, {"-v", "-o", "empty.bund", "-e", program});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, bund + ": warning: " + program + ": the program has no split-DWARF units\n");
    EXPECT_EQ(read_index(dir + "/empty.bund", ".debug_cu_index").units.size(), 0u);
  }
}

// The executable of -e is an input: it cannot be the output, and is left
// as it was.
TEST(Exec, TheExecutableIsNoOutput) {
  std::string dir = program_copy("plain", "exe-output");
  std::string before = read_bytes(dir + "/prog");
  std::set<std::string> files = varn_test::names_in(dir);
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"-e", "prog", "-o", "prog"}, {"-o", "./prog", "-e", "prog", "exec_main.dwo"}}) {
    auto r = run_bund(dir, args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, bund + ": fatal error: " + args[args[0] == "-o" ? 1 : 3] +
                         ": output file is the same as input file prog\n");
    EXPECT_EQ(read_bytes(dir + "/prog"), before);
    EXPECT_EQ(varn_test::names_in(dir), files);
  }
}

// The size of every section of a package, by name.
std::map<std::string, uint32_t> section_sizes(const std::string& package) {
  std::map<std::string, uint32_t> sizes;
  for (const varn_test::Header& h : varn_test::headers_of(read_bytes(package)))
    sizes[h.name] = h.size;
  return sizes;
}

// A package of two objects plus a third object gives the package of the
// three objects: the same units, sizes and text, each signature once, with
// every re-entered contribution moved by what came before it.
TEST(Repackage, APackageInputGivesTheSameUnits) {
  std::string dir = program_copy("types", "repackage");
  ASSERT_EQ(run_bund(dir, {"-o", "ab.bund", "exec_main.dwo", "exec_ledger.dwo"}).status, 0);
  ASSERT_EQ(run_bund(dir, {"-o", "c.bund", "exec_names.dwo"}).status, 0);
  // The package after the object and before it, each against the objects
  // in the same order: a type unit comes with the contributions of the
  // first input that holds it.
  struct Order {
    std::vector<std::string> inputs, objects;
  } orders[] = {
      {{"ab.bund", "exec_names.dwo"}, {"exec_main.dwo", "exec_ledger.dwo", "exec_names.dwo"}},
      {{"exec_names.dwo", "ab.bund"}, {"exec_names.dwo", "exec_main.dwo", "exec_ledger.dwo"}},
  };
  for (const Order& order : orders) {
    const std::vector<std::string>& inputs = order.inputs;
    std::vector<std::string> direct_args = {"-o", "direct.bund"};
    direct_args.insert(direct_args.end(), order.objects.begin(), order.objects.end());
    ASSERT_EQ(run_bund(dir, direct_args).status, 0);
    auto direct_units = varn_test::units_of(
        varn_test::dump({"--show-form", "--debug-info", "--debug-types", dir + "/direct.bund"}),
        false);
    std::vector<std::string> args = {"-o", "re.bund"};
    args.insert(args.end(), inputs.begin(), inputs.end());
    auto r = run_bund(dir, args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    for (const char* section : {".debug_cu_index", ".debug_tu_index"}) {
      Index re = read_index(dir + "/re.bund", section);
      Index direct = read_index(dir + "/direct.bund", section);
      EXPECT_EQ(re.kinds, direct.kinds) << section;
      ASSERT_FALSE(re.units.empty()) << section;
      EXPECT_EQ(re.count, re.units.size()) << section;
      ASSERT_EQ(re.units.size(), direct.units.size()) << section;
      for (const auto& [signature, columns] : direct.units) {
        ASSERT_EQ(re.units.count(signature), 1u) << section << " " << signature;
        for (const auto& [kind, entry] : columns)
          EXPECT_EQ(re.units[signature].at(kind).second, entry.second) << section << " " << kind;
      }
    }
    // Read through the indexes, each unit reads the same in both packages.
    auto re_units = varn_test::units_of(
        varn_test::dump({"--show-form", "--debug-info", "--debug-types", dir + "/re.bund"}), false);
    ASSERT_EQ(re_units.size(), direct_units.size());
    for (const auto& [key, body] : direct_units) {
      ASSERT_EQ(re_units.count(key), 1u) << key;
      EXPECT_EQ(varn_test::first_difference(re_units[key], body), "") << key << " " << inputs[0];
    }
  }

  // In the last re.bund exec_names.dwo came first, so its contributions
  // start each section: every unit re-entered from ab.bund moved by their
  // sizes.
  Index c_cu = read_index(dir + "/c.bund", ".debug_cu_index");
  ASSERT_EQ(c_cu.units.size(), 1u);
  const auto& first = c_cu.units.begin()->second;
  size_t moved = 0;
  for (const char* section : {".debug_cu_index", ".debug_tu_index"}) {
    Index re = read_index(dir + "/re.bund", section);
    Index ab = read_index(dir + "/ab.bund", section);
    Index c = read_index(dir + "/c.bund", section);
    for (const auto& [signature, columns] : ab.units) {
      if (c.units.count(signature) != 0) continue;  // entered from exec_names.dwo
      for (const auto& [kind, entry] : columns) {
        if (kind < 3) continue;
        uint32_t shift = first.count(kind) != 0 ? first.at(kind).second : 0;
        EXPECT_EQ(re.units[signature].at(kind).first, entry.first + shift)
            << section << " " << signature << " kind " << kind;
        ++moved;
      }
    }
  }
  EXPECT_GT(moved, 8u);

  auto check = run_program({"llvm-dwarfdump", "--verify", dir + "/re.bund"});
  EXPECT_EQ(check.status, 0) << check.out.substr(0, 2000);
  auto verify = run_bund(dir, {"--verify-only", "-o", "re.bund", "-e", "prog"});
  EXPECT_EQ(verify.status, 0);
  EXPECT_EQ(verify.err, "Found 0 missing .dwo files\n");

  // An object whose unit the package holds: its compilation unit draws the
  // warning, and its type units, all in the package, enter nothing.
  auto r = run_bund(dir, {"-o", "dup.bund", "ab.bund", "exec_main.dwo"});
  EXPECT_EQ(r.status, 0);
  char id[32];
  snprintf(id, sizeof id, "0x%llx",
           static_cast<unsigned long long>(unit_order(dir + "/exec_main.dwo")[0]));
  EXPECT_EQ(r.err, bund + ": warning: exec_main.dwo: duplicate entry for CU (dwo_id " + id +
                       "), first packaged from ab.bund\n");
  for (const char* section : {".debug_cu_index", ".debug_tu_index"}) {
    Index dup = read_index(dir + "/dup.bund", section);
    Index ab = read_index(dir + "/ab.bund", section);
    EXPECT_EQ(dup.count, ab.count) << section;
    EXPECT_EQ(dup.units.size(), ab.units.size()) << section;
  }
  // ... and adds no bytes: its strings are in the package already.
  EXPECT_EQ(section_sizes(dir + "/dup.bund"), section_sizes(dir + "/ab.bund"));
}

// The bytes of all units of an index, by their sizes in its unit column.
uint64_t unit_bytes(const Index& index, uint32_t unit_kind) {
  uint64_t total = 0;
  for (const auto& [signature, columns] : index.units) total += columns.at(unit_kind).second;
  return total;
}

// Packages that share units merge into one that holds each unit once, with
// nothing but what its indexes name: every section as in the package built
// from the objects themselves.
TEST(Repackage, PackagesSharingUnitsMergeWithoutStrayBytes) {
  std::string dir = program_copy("types", "merge");
  ASSERT_EQ(run_bund(dir, {"-o", "ab.bund", "exec_main.dwo", "exec_ledger.dwo"}).status, 0);
  ASSERT_EQ(run_bund(dir, {"-o", "bc.bund", "exec_ledger.dwo", "exec_names.dwo"}).status, 0);
  ASSERT_EQ(run_bund(dir, {"-o", "abc.bund", "exec_main.dwo", "exec_ledger.dwo", "exec_names.dwo"})
                .status,
            0);
  char id[32];
  snprintf(id, sizeof id, "0x%llx",
           static_cast<unsigned long long>(unit_order(dir + "/exec_ledger.dwo")[0]));
  for (const std::vector<std::string>& inputs : std::vector<std::vector<std::string>>{
           {"ab.bund", "bc.bund"},
           {"bc.bund", "ab.bund"},
           {"ab.bund", "bc.bund", "abc.bund", "exec_names.dwo"}}) {
    std::vector<std::string> args = {"-o", "m.bund"};
    args.insert(args.end(), inputs.begin(), inputs.end());
    auto r = run_bund(dir, args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("duplicate entry for CU (dwo_id " + std::string(id) + ")"),
              std::string::npos)
        << r.err;
    auto check = run_program({"llvm-dwarfdump", "--verify", dir + "/m.bund"});
    EXPECT_EQ(check.status, 0) << inputs[0] << "\n" << check.out.substr(0, 2000);
    auto sizes = section_sizes(dir + "/m.bund");
    EXPECT_EQ(sizes[".debug_info.dwo"],
              unit_bytes(read_index(dir + "/m.bund", ".debug_cu_index"), 1));
    EXPECT_EQ(sizes[".debug_types.dwo"],
              unit_bytes(read_index(dir + "/m.bund", ".debug_tu_index"), 2));
    auto direct = section_sizes(dir + "/abc.bund");
    for (const char* section : {".debug_info.dwo", ".debug_types.dwo", ".debug_abbrev.dwo",
                                ".debug_line.dwo", ".debug_str_offsets.dwo", ".debug_str.dwo"})
      EXPECT_EQ(sizes[section], direct[section]) << section << " of " << inputs[0];
    auto verify = run_bund(dir, {"--verify-only", "-o", "m.bund", "-e", "prog"});
    EXPECT_EQ(verify.status, 0);
    EXPECT_EQ(verify.err, "Found 0 missing .dwo files\n");
  }
}

// Where the parts of an index section lie (S slots, K columns, U units).
struct Index_layout {
  std::string* x;
  uint32_t slots() const { return get32(*x, 12); }
  uint32_t columns() const { return get32(*x, 4); }
  uint32_t units() const { return get32(*x, 8); }
  size_t row(uint32_t slot) const { return 16 + 8 * size_t{slots()} + 4 * slot; }
  size_t kind(uint32_t column) const { return 16 + 12 * size_t{slots()} + 4 * column; }
  uint32_t first_used_slot() const {
    uint32_t slot = 0;
    while (get32(*x, row(slot)) == 0) ++slot;
    return slot;
  }
  uint32_t column_of(uint32_t kind_value) const {
    uint32_t c = 0;
    while (get32(*x, kind(c)) != kind_value) ++c;
    return c;
  }
  // The offset and size fields of row R (from 1) in the column of KIND.
  size_t offset(uint32_t r, uint32_t kind_value) const {
    return kind(columns()) + 4 * (size_t{r - 1} * columns() + column_of(kind_value));
  }
  size_t size(uint32_t r, uint32_t kind_value) const {
    return offset(r, kind_value) + 4 * size_t{units()} * columns();
  }
  uint32_t first_row() const { return get32(*x, row(first_used_slot())); }
};

// Rebuilds the index with SLOTS slots, keeping each unit in its slot.
void resize_slots(Index_layout l, uint32_t slots) {
  std::string x = l.x->substr(0, 16);
  put32(&x, 12, slots);
  std::string rows;
  for (uint32_t slot = 0; slot < slots; ++slot) {
    bool old = slot < l.slots();
    x += old ? l.x->substr(16 + 8 * slot, 8) : std::string(8, '\0');
    rows += old ? l.x->substr(l.row(slot), 4) : std::string(4, '\0');
  }
  *l.x = x + rows + l.x->substr(l.kind(0));
}

// Makes every slot name the first unit, so that no slot is empty.
void fill_every_slot(Index_layout l) {
  for (uint32_t slot = 0; slot < l.slots(); ++slot) put32(l.x, l.row(slot), 1);
}

Index_layout cu_index(Elf_file* f) { return {&f->find(".debug_cu_index")->data}; }
Index_layout tu_index(Elf_file* f) { return {&f->find(".debug_tu_index")->data}; }

// A package made from a real program, patched in each way that its
// indexes or sections can be unusable.  Re-packaging it and verifying
// against it end the run with the message, and nothing else is printed.
TEST(PackageInput, CorruptPackages) {
  std::string dir = program_copy("types", "corrupt");
  ASSERT_EQ(run_bund(dir, {"-e", "prog"}).status, 0);
  enum Mode { repack = 1, verify = 2, both = 3 };
  struct Case {
    const char* name;
    Mode mode;
    bool after_object;  // re-packaged after an object, so that offsets move
    void (*patch)(Elf_file*);
    const char* message;  // after "<package>: "
  };
  const char* cu_corrupt = "section .debug_cu_index is corrupt";
  const char* tu_corrupt = "section .debug_tu_index is corrupt";
  const Case cases[] = {
      {"cu-version", both, false, [](Elf_file* f) { put32(cu_index(f).x, 0, 3); },
       "section .debug_cu_index has unsupported version number 3"},
      {"tu-version", repack, false, [](Elf_file* f) { put32(tu_index(f).x, 0, 7); },
       "section .debug_tu_index has unsupported version number 7"},
      {"cu-short-header", both, false, [](Elf_file* f) { cu_index(f).x->resize(10); }, cu_corrupt},
      {"cu-no-version", both, false, [](Elf_file* f) { cu_index(f).x->resize(2); }, cu_corrupt},
      {"cu-tables-past-the-end", both, false,
       [](Elf_file* f) { put32(cu_index(f).x, 12, 0x40000000); }, cu_corrupt},
      {"cu-huge-counts", both, false,
       [](Elf_file* f) {
         put32(cu_index(f).x, 4, 0xffffffff);
         put32(cu_index(f).x, 8, 0xffffffff);
       },
       cu_corrupt},
      {"cu-no-slots", both, false, [](Elf_file* f) { put32(cu_index(f).x, 12, 0); }, cu_corrupt},
      {"cu-slots-not-a-power-of-two", both, false,
       [](Elf_file* f) { resize_slots(cu_index(f), cu_index(f).slots() + 8); }, cu_corrupt},
      {"cu-units-past-the-end", both, false,
       [](Elf_file* f) { put32(cu_index(f).x, 8, 0x40000000); }, cu_corrupt},
      {"cu-no-empty-slot", both, false, [](Elf_file* f) { fill_every_slot(cu_index(f)); },
       cu_corrupt},
      {"cu-row-past-the-units", both, false,
       [](Elf_file* f) {
         Index_layout l = cu_index(f);
         put32(l.x, l.row(l.first_used_slot()), l.units() + 1);
       },
       cu_corrupt},
      {"cu-column-kind-0", both, false,
       [](Elf_file* f) { put32(cu_index(f).x, cu_index(f).kind(1), 0); },
       "section .debug_cu_index is corrupt: it has a column of unknown kind 0"},
      {"cu-column-kind-9", both, false,
       [](Elf_file* f) { put32(cu_index(f).x, cu_index(f).kind(1), 9); },
       "section .debug_cu_index is corrupt: it has a column of unknown kind 9"},
      {"cu-column-kind-twice", both, false,
       [](Elf_file* f) {
         put32(cu_index(f).x, cu_index(f).kind(1), get32(*cu_index(f).x, cu_index(f).kind(0)));
       },
       "section .debug_cu_index is corrupt: it has two columns for .debug_info.dwo"},
      {"cu-unit-past-the-section", repack, false,
       [](Elf_file* f) {
         Index_layout l = cu_index(f);
         put32(l.x, l.size(l.first_row(), 1), 0x7fff0000);
       },
       cu_corrupt},
      {"cu-unit-end-past-32-bits", repack, false,
       [](Elf_file* f) {
         Index_layout l = cu_index(f);
         put32(l.x, l.offset(l.first_row(), 1), 0xfffffff0);
         put32(l.x, l.size(l.first_row(), 1), 0x20);
       },
       cu_corrupt},
      {"tu-unit-past-the-section", repack, false,
       [](Elf_file* f) {
         Index_layout l = tu_index(f);
         put32(l.x, l.offset(l.first_row(), 2), 0x7fff0000);
       },
       tu_corrupt},
      {"tu-no-empty-slot", repack, false, [](Elf_file* f) { fill_every_slot(tu_index(f)); },
       tu_corrupt},
      {"cu-column-without-its-section", repack, false,
       [](Elf_file* f) { f->find(".debug_line.dwo")->name = ".debug_lines.dwo"; },
       "section .debug_cu_index is corrupt: it has a column for .debug_line.dwo, but the file has "
       "no such section"},
      {"cu-rebased-offset-past-32-bits", repack, true,
       [](Elf_file* f) {
         Index_layout l = cu_index(f);
         put32(l.x, l.offset(l.first_row(), 3), 0xfffffff0);
       },
       cu_corrupt},
      {"no-info-section", repack, false,
       [](Elf_file* f) { f->find(".debug_info.dwo")->name = ".debug_infos.dwo"; },
       "no .debug_info.dwo section found"},
      {"no-types-section", repack, false,
       [](Elf_file* f) { f->find(".debug_types.dwo")->name = ".debug_typos.dwo"; },
       "no .debug_types.dwo section found"},
      {"two-types-sections", repack, false,
       [](Elf_file* f) { f->sections.push_back(*f->find(".debug_types.dwo")); },
       ".bund file must have no more than one .debug_types.dwo section"},
      {"no-cu-index", verify, false,
       [](Elf_file* f) { f->find(".debug_cu_index")->name = ".debug_cu_indexes"; },
       "no .debug_cu_index section found"},
  };
  for (const Case& c : cases) {
    Elf_file package;
    ASSERT_TRUE(varn_test::read_elf(dir + "/prog.bund", &package));
    c.patch(&package);
    std::string name = std::string(c.name) + ".bund";
    varn_test::write_elf(dir + "/" + name, package);
    std::string expected = bund + ": fatal error: " + name + ": " + c.message + "\n";
    if (c.mode & repack) {
      std::vector<std::string> args = {"-o", std::string("out-") + name};
      if (c.after_object) args.push_back("exec_names.dwo");
      args.push_back(name);
      auto r = run_bund(dir, args);
      EXPECT_EQ(r.status, 1) << c.name;
      EXPECT_EQ(r.out, "") << c.name;
      EXPECT_EQ(r.err, expected) << c.name;
    }
    if (c.mode & verify) {
      auto r = run_bund(dir, {"--verify-only", "-o", name, "-e", "prog"});
      EXPECT_EQ(r.status, 1) << c.name;
      EXPECT_EQ(r.out, "") << c.name;
      EXPECT_EQ(r.err, expected) << c.name;
    }
  }
}

}  // namespace
