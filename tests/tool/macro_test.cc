// Packages of a -g3 program.  Its objects hold macro information whose
// entries name their strings by an index into the unit's string offsets
// and include other sections at offsets that nothing relocates: in the
// package it must be readable by the independent readers and the debugger,
// or be left out with a warning, and the rest of the package must be what
// the same objects give without their macro sections.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "support/elf_file.h"
#include "support/run.h"
#include "tool/package_helper.h"

namespace {

using varn_test::Elf_file;
using varn_test::get32;
using varn_test::get64;
using varn_test::Index;
using varn_test::put32;
using varn_test::read_bytes;
using varn_test::read_index;
using varn_test::run_program;
using varn_test::run_shell;
using varn_test::section_bytes;

const std::string bund = BUND_PATH;
const std::string fixtures = std::string(BUND_TEST_OUT_DIR) + "/macro-program/";
// The program's units, in the order they are linked.
const std::vector<std::string> units = {"macro_main", "macro_helper"};
constexpr uint32_t macro_kind = 8;  // the index column of macro information

varn_test::Run_result run_bund(const std::string& directory, std::vector<std::string> args) {
  args.insert(args.begin(), bund);
  return run_program(args, directory);
}

// One #define or #undef line of a unit's own source.
struct Own_macro {
  int line;
  bool define;
  std::string text;  // after the directive: the name and, for a definition, the body

  std::string name() const { return text.substr(0, text.find_first_of("( ")); }
  // The entry that names its string itself.
  std::string inline_entry() const {
    std::string entry(1, define ? '\x01' : '\x02');
    for (uint64_t v = static_cast<uint64_t>(line);;) {
      unsigned char byte = v & 0x7f;
      v >>= 7;
      entry += static_cast<char>(v != 0 ? byte | 0x80 : byte);
      if (v == 0) break;
    }
    return entry + text + '\0';
  }
};

std::vector<Own_macro> own_macros(const std::string& unit) {
  std::vector<Own_macro> macros;
  std::ifstream in(std::string(BUND_TEST_DATA_DIR) + "/" + unit + ".c");
  int number = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    for (bool define : {true, false}) {
      std::string directive = define ? "#define " : "#undef ";
      if (line.rfind(directive, 0) == 0)
        macros.push_back({number, define, line.substr(directive.size())});
    }
  }
  EXPECT_FALSE(macros.empty()) << unit;
  return macros;
}

// A scratch directory with the program and its .dwo files; with
// WITHOUT_MACROS their macro sections are removed.
std::string program_copy(const std::string& name, bool without_macros) {
  std::string dir = varn_test::scratch_directory("macro-test/" + name);
  std::string command = "cp '" + fixtures + "prog' '" + dir + "/'";
  for (const std::string& unit : units) {
    std::string from = fixtures + unit + ".dwo", to = dir + "/" + unit + ".dwo";
    command += without_macros
                   ? " && objcopy --remove-section=.debug_macro.dwo '" + from + "' '" + to + "'"
                   : " && cp '" + from + "' '" + to + "'";
  }
  auto r = run_shell(command);
  EXPECT_EQ(r.status, 0) << r.err;
  return dir;
}

std::string hex(uint64_t value) {
  char text[32];
  snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
  return text;
}

uint64_t dwo_id_of(const std::string& object) {
  static const std::regex id("DW_AT_GNU_dwo_id\t\\(0x([0-9a-f]+)\\)");
  std::smatch m;
  std::string text = varn_test::dump({"--debug-info", object});
  EXPECT_TRUE(std::regex_search(text, m, id)) << object;
  return varn_test::hex_value(m[1].str());
}

Elf_file read_object(const std::string& path) {
  Elf_file file;
  EXPECT_TRUE(varn_test::read_elf(path, &file)) << path;
  return file;
}

// The warning for the sections after the unit's own macro section.
std::string headers_left_out(const std::string& dir, const std::string& unit) {
  int count = 0;
  for (const varn_test::Elf_section& s : read_object(dir + "/" + unit + ".dwo").sections)
    if (s.name == ".debug_macro.dwo") ++count;
  EXPECT_GT(count, 1) << unit;
  return bund + ": warning: " + unit + ".dwo: " + std::to_string(count - 1) +
         " .debug_macro.dwo sections left out: only the first is packaged, since a split object "
         "gives no way to place the others\n";
}

std::map<std::string, std::string> sections_of(const std::string& path) {
  std::map<std::string, std::string> sections;
  for (const varn_test::Elf_section& s : read_object(path).sections) sections[s.name] = s.data;
  return sections;
}

// The macro piece of the unit SIGNATURE, found through the CU index; empty
// when it has none.
std::string macro_piece_of(const std::string& package, uint64_t signature) {
  Index cu = read_index(package, ".debug_cu_index");
  if (cu.units.count(signature) == 0 || cu.units[signature].count(macro_kind) == 0) return "";
  auto [offset, size] = cu.units[signature][macro_kind];
  return section_bytes(read_bytes(package), ".debug_macro.dwo").substr(offset, size);
}

// PACKAGE against WITHOUT, made from the same objects without their macro
// sections: every other section the same bytes, the same units in the
// indexes with the same pieces; PACKAGE's units may have macro pieces, of
// the same sizes as in SAME_MACRO_SIZES when that is given.
void expect_same_apart_from_macros(const std::string& package, const std::string& without,
                                   const std::string& same_macro_sizes = "") {
  auto with = sections_of(package), plain = sections_of(without);
  EXPECT_EQ(plain.count(".debug_macro.dwo"), 0u);
  std::set<std::string> names;
  for (const auto& [name, data] : with) names.insert(name);
  for (const auto& [name, data] : plain) names.insert(name);
  for (const std::string& name : names) {
    if (name == ".debug_macro.dwo" || name == ".shstrtab" || name == ".debug_cu_index" ||
        name == ".debug_tu_index")
      continue;
    EXPECT_TRUE(with.count(name) == 1 && plain.count(name) == 1) << name;
    EXPECT_TRUE(with[name] == plain[name]) << name << " differs";
  }
  for (const char* section : {".debug_cu_index", ".debug_tu_index"}) {
    Index x = read_index(package, section), y = read_index(without, section);
    std::vector<uint32_t> kinds;
    for (uint32_t kind : x.kinds)
      if (kind != macro_kind) kinds.push_back(kind);
    EXPECT_EQ(kinds, y.kinds) << section;
    ASSERT_EQ(x.units.size(), y.units.size()) << section;
    for (auto& [signature, columns] : x.units) {
      auto macro = columns[macro_kind];
      columns.erase(macro_kind);
      EXPECT_EQ(columns, y.units[signature]) << section << " " << hex(signature);
      if (!same_macro_sizes.empty()) {
        EXPECT_EQ(macro.second,
                  read_index(same_macro_sizes, section).units[signature][macro_kind].second)
            << section << " " << hex(signature);
      }
    }
  }
}

// Each unit's macro piece, found through the CU index, holds the unit's own
// definitions and undefinitions with their strings, in the source's order;
// the pieces fill the section, so that it carries nothing else.
void expect_own_macros_inline(const std::string& package, const std::string& dir) {
  uint64_t total = 0;
  for (const std::string& unit : units) {
    uint64_t id = dwo_id_of(dir + "/" + unit + ".dwo");
    std::string piece = macro_piece_of(package, id);
    ASSERT_GT(piece.size(), 3u) << unit;
    total += piece.size();
    EXPECT_EQ(piece.substr(0, 3), std::string("\x04\x00\x02", 3)) << unit;
    EXPECT_EQ(piece.back(), '\0') << unit;
    size_t at = 0;
    for (const Own_macro& m : own_macros(unit)) {
      at = piece.find(m.inline_entry(), at);
      EXPECT_NE(at, std::string::npos) << unit << " line " << m.line;
    }
  }
  EXPECT_EQ(total, section_bytes(read_bytes(package), ".debug_macro.dwo").size());
}

// The independent reader dumps the units and their macro information
// without a complaint, each definition with its text, no entry naming its
// string by index and no include.
void expect_dump_shows_own_macros(const std::string& package) {
  auto r = run_program({"llvm-dwarfdump", "--debug-info", "--debug-macro", package});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out.find("error"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("_indirect"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("transparent_include"), std::string::npos) << r.out;
  for (const std::string& unit : units)
    for (const Own_macro& m : own_macros(unit)) {
      std::string line = std::string("DW_MACRO_GNU_") + (m.define ? "define" : "undef") +
                         " - lineno: " + std::to_string(m.line) + " macro: " + m.text + "\n";
      EXPECT_NE(r.out.find(line), std::string::npos) << line << r.out;
    }
  auto check = run_program({"llvm-dwarfdump", "--verify", package});
  EXPECT_EQ(check.status, 0) << check.out.substr(0, 2000);
}

TEST(Macro, TheUnitsOwnDefinitionsCanBeLookedUp) {
  std::string dir = program_copy("with", false);
  std::string without = program_copy("without", true);
  auto r = run_bund(dir, {"-e", "prog"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, headers_left_out(dir, "macro_main") + headers_left_out(dir, "macro_helper"));
  auto plain = run_bund(without, {"-e", "prog"});
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(plain.err, "");

  std::string package = dir + "/prog.bund";
  expect_dump_shows_own_macros(package);
  expect_own_macros_inline(package, dir);
  expect_same_apart_from_macros(package, without + "/prog.bund");
}

// The header of a version 4 macro unit with a line-table offset of 0.
const std::string header("\x04\x00\x02\x00\x00\x00\x00", 7);

// A unit's macro section that cannot be read whole is left out, with a
// warning that names the input and says why; the package is then the one
// that the object without macro sections gives.
TEST(Macro, AnUnreadableMacroSectionIsLeftOut) {
  std::string dir = program_copy("unreadable", false);
  std::string without = program_copy("unreadable-without", true);
  uint64_t string_offsets =
      read_object(dir + "/macro_main.dwo").find(".debug_str_offsets.dwo")->data.size() / 4;
  struct Case {
    const char* name;
    std::string section;
    std::string reason;
  } cases[] = {
      {"an opcode the tool does not read", header + std::string("\x03\x00\x01\xe0\x00\x04\x00", 7),
       "the entry at offset 0xa has opcode 0xe0, which cannot be read"},
      {"a string index past the unit's string offsets",
       header + std::string("\x03\x00\x01\x05\x01\xff\xff\x03\x04\x00", 10),
       "the entry at offset 0xa names string 65535, but the unit's string offsets hold " +
           std::to_string(string_offsets)},
      {"a string without its end", header + std::string("\x01\x05NAME", 6),
       "the entry at offset 0x7 runs past the end of its macro unit"},
      {"no end entry", header + std::string("\x03\x00\x01", 3),
       "the entry at offset 0xa runs past the end of its macro unit"},
      {"no header", "", "the entry at offset 0x0 runs past the end of its macro unit"},
      {"an end of file that closes none", header + std::string("\x04\x00", 2),
       "the end of a file at offset 0x7 closes no file"},
      {"bytes after the end", header + std::string("\x00\x00", 2),
       "bytes follow the end of the macro unit at offset 0x8"},
      {"another version", std::string("\x05\x00\x00\x00", 4),
       "the macro unit at offset 0x0 has version 5, which cannot be read"},
      {"an opcode table", std::string("\x04\x00\x04\x00\x00", 5),
       "the macro unit at offset 0x0 has flags 0x4, which ask for an opcode table that cannot be "
       "read"},
  };
  auto plain = run_bund(without, {"-o", "p.bund", "macro_main.dwo", dir + "/macro_helper.dwo"});
  ASSERT_EQ(plain.status, 0) << plain.err;
  for (const Case& c : cases) {
    Elf_file object = read_object(fixtures + "macro_main.dwo");
    // The unit's own section comes first.
    for (varn_test::Elf_section& s : object.sections)
      if (s.name == ".debug_macro.dwo") {
        s.data = c.section;
        break;
      }
    varn_test::write_elf(dir + "/macro_main.dwo", object);
    auto r = run_bund(dir, {"-o", "p.bund", "macro_main.dwo", "macro_helper.dwo"});
    EXPECT_EQ(r.status, 0) << c.name << "\n" << r.err;
    EXPECT_EQ(r.err, headers_left_out(dir, "macro_main") + bund +
                         ": warning: macro_main.dwo: section .debug_macro.dwo left out of the "
                         "package, so the unit has no macro information there: " +
                         c.reason + "\n" + headers_left_out(dir, "macro_helper"))
        << c.name;
    EXPECT_TRUE(read_bytes(dir + "/p.bund") == read_bytes(without + "/p.bund")) << c.name;
    auto check = run_program({"llvm-dwarfdump", "--verify", dir + "/p.bund"});
    EXPECT_EQ(check.status, 0) << c.name << "\n" << check.out.substr(0, 2000);
  }
}

// Sets the piece of KIND of the unit SIGNATURE in the index section X.
void set_piece(std::string* x, uint64_t signature, uint32_t kind, uint32_t offset, uint32_t size) {
  uint32_t columns = get32(*x, 4), count = get32(*x, 8), slots = get32(*x, 12);
  size_t kinds = 16 + 12 * size_t{slots};
  for (uint32_t slot = 0; slot < slots; ++slot) {
    uint32_t row = get32(*x, 16 + 8 * size_t{slots} + 4 * slot);
    if (row == 0 || get64(*x, 16 + 8 * slot) != signature) continue;
    for (uint32_t column = 0; column < columns; ++column) {
      if (get32(*x, kinds + 4 * column) != kind) continue;
      size_t cell = kinds + 4 * columns + 4 * (size_t{row - 1} * columns + column);
      put32(x, cell, offset);
      put32(x, cell + 4 * size_t{count} * columns, size);
      return;
    }
  }
  ADD_FAILURE() << "no piece of kind " << kind << " for " << hex(signature);
}

// A package as input: its units' macro pieces are carried readable, those
// this tool wrote as they are, those that name their strings by index (as
// the objects' own sections do) rewritten through each unit's own piece of
// the string offsets; a piece that cannot be read whole is left out with a
// warning naming the input and the unit.
TEST(Macro, PiecesOfAPackageInput) {
  std::string dir = program_copy("package-input", false);
  std::string without = program_copy("package-input-without", true);
  ASSERT_EQ(run_bund(dir, {"-o", "p.bund", "macro_main.dwo", "macro_helper.dwo"}).status, 0);
  ASSERT_EQ(run_bund(without, {"-o", "p.bund", "macro_main.dwo", "macro_helper.dwo"}).status, 0);
  // Re-packaged too, so that its units come in the same order as those
  // re-packaged below: the slot order of the input's index, which follows
  // the units' ids.
  ASSERT_EQ(run_bund(without, {"-o", "re.bund", "p.bund"}).status, 0);
  std::string package = dir + "/p.bund";
  std::map<std::string, uint64_t> ids;
  std::map<std::string, std::string> own_sections;
  for (const std::string& unit : units) {
    ids[unit] = dwo_id_of(dir + "/" + unit + ".dwo");
    own_sections[unit] = read_object(dir + "/" + unit + ".dwo").find(".debug_macro.dwo")->data;
  }

  // The package with the objects' own macro sections as its units' pieces,
  // OPCODE_AT_7 (when not 0) written over the byte after the header of
  // macro_helper's.
  auto write_package_from_elsewhere = [&](char opcode_at_7) {
    Elf_file f = read_object(package);
    std::string macro;
    for (const std::string& unit : units) {
      std::string piece = own_sections[unit];
      if (opcode_at_7 != 0 && unit == "macro_helper") piece[7] = opcode_at_7;
      set_piece(&f.find(".debug_cu_index")->data, ids[unit], macro_kind,
                static_cast<uint32_t>(macro.size()), static_cast<uint32_t>(piece.size()));
      macro += piece;
    }
    f.find(".debug_macro.dwo")->data = macro;
    varn_test::write_elf(dir + "/elsewhere.bund", f);
  };

  struct Case {
    const char* name;
    bool from_elsewhere;
    char opcode_at_7;
    std::string err;
    std::set<std::string> left_out;
  } cases[] = {
      {"a package this tool wrote", false, 0, "", {}},
      {"pieces that name strings by index", true, 0, "", {}},
      {"a piece that cannot be read",
       true,
       '\xe0',
       bund + ": warning: elsewhere.bund: the .debug_macro.dwo piece of unit " +
           hex(ids["macro_helper"]) +
           " left out of the package, so the unit has no macro information there: the entry at "
           "offset " +
           hex(own_sections["macro_main"].size() + 7) + " has opcode 0xe0, which cannot be read\n",
       {"macro_helper"}},
  };
  for (const Case& c : cases) {
    std::string input = "p.bund";
    if (c.from_elsewhere) {
      write_package_from_elsewhere(c.opcode_at_7);
      input = "elsewhere.bund";
    }
    auto r = run_bund(dir, {"-o", "re.bund", input});
    EXPECT_EQ(r.status, 0) << c.name << "\n" << r.err;
    EXPECT_EQ(r.err, c.err) << c.name;
    std::string re = dir + "/re.bund";
    for (const std::string& unit : units) {
      std::string piece = macro_piece_of(re, ids[unit]);
      if (c.left_out.count(unit) != 0)
        EXPECT_EQ(piece, "") << c.name << " " << unit;
      else
        EXPECT_TRUE(piece == macro_piece_of(package, ids[unit])) << c.name << " " << unit;
    }
    expect_same_apart_from_macros(re, without + "/re.bund", c.left_out.empty() ? package : "");
    auto check = run_program({"llvm-dwarfdump", "--verify", re});
    EXPECT_EQ(check.status, 0) << c.name << "\n" << check.out.substr(0, 2000);
    if (c.left_out.empty()) expect_dump_shows_own_macros(re);
  }
}

}  // namespace
