// What a user sees for each class of bad input, on every road the tool
// reads: a message that names the input and says what is wrong, exit status
// 1, the earlier package at the output name as it was and no other file left
// behind.  One case of each class; the inputs are real objects, a real
// program and its package, patched.
#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "support/elf_file.h"
#include "support/run.h"
#include "tool/package_helper.h"

namespace {

using varn_test::Elf_file;
using varn_test::Elf_section;
using varn_test::get32;
using varn_test::put32;
using varn_test::read_bytes;
using varn_test::read_uleb;
using varn_test::run_program;
using varn_test::run_shell;
using varn_test::write_bytes;

const std::string bund = BUND_PATH;
const std::string fixtures = std::string(BUND_TEST_OUT_DIR) + "/";

// The directory a case runs in: the sample program of the executable tests
// with its .dwo files, and split-DWARF objects compressed in both forms.
std::string case_directory(const std::string& name) {
  std::string dir = varn_test::scratch_directory("bad-input/" + name);
  std::string exec = fixtures + "exec/types/";
  auto r = run_shell("cp '" + exec + "prog' '" + exec + "'*.dwo '" + dir + "/' && cp '" + fixtures +
                     "pkg/zlib/pkg_main.dwo' '" + dir + "/zlib.dwo' && cp '" + fixtures +
                     "pkg/zlib-gnu/pkg_main.dwo' '" + dir + "/zlib-gnu.dwo' && cp '" + fixtures +
                     "pkg/dwarf5/pkg_main.dwo' '" + dir + "/gcc5.dwo' && cp '" + fixtures +
                     "pkg/clang-dwarf5/pkg_main.dwo' '" + dir + "/clang5.dwo' && cp '" + fixtures +
                     "exec/dwarf5/prog' '" + dir + "/prog5' && cp '" + fixtures +
                     "exec/zlib/prog' '" + dir + "/progz'");
  EXPECT_EQ(r.status, 0) << r.err;
  return dir;
}

// Patches the split-DWARF object FROM of DIR into DIR/bad.dwo.
void patch_object(const std::string& dir, const std::string& from,
                  const std::function<void(Elf_file*)>& patch) {
  Elf_file object;
  ASSERT_TRUE(varn_test::read_elf(dir + "/" + from, &object));
  patch(&object);
  varn_test::write_elf(dir + "/bad.dwo", object);
}

// Where the section header of NAME lies in the ELF32 file BYTES, or 0.
size_t section_header(const std::string& bytes, const std::string& name) {
  uint32_t shoff = get32(bytes, 32);
  uint32_t shnum = varn_test::get16(bytes, 48);
  uint32_t names = get32(bytes, shoff + 40 * varn_test::get16(bytes, 50) + 16);
  for (uint32_t i = 1; i < shnum; ++i)
    if (bytes.c_str() + names + get32(bytes, shoff + 40 * i) == name) return shoff + 40 * i;
  return 0;
}

size_t section_offset(const std::string& bytes, const std::string& name) {
  return get32(bytes, section_header(bytes, name) + 16);
}

// Patches the bytes of DIR/FROM into DIR/TO.
void patch_bytes(const std::string& dir, const std::string& from, const std::string& to,
                 const std::function<void(std::string*)>& patch) {
  std::string bytes = read_bytes(dir + "/" + from);
  patch(&bytes);
  write_bytes(dir + "/" + to, bytes);
}

// The abbreviation code of the first unit's first DIE, and the offset in
// the abbreviation section of the first form of that code's entry.
struct First_die {
  unsigned code;
  size_t form_offset;
};

First_die first_die(Elf_file* f) {
  const std::string& info = f->find(".debug_info.dwo")->data;
  const std::string& abbrev = f->find(".debug_abbrev.dwo")->data;
  size_t at = 11;  // a DWARF 4 unit header with 32-bit offsets
  unsigned code = static_cast<unsigned>(read_uleb(info, &at));
  size_t a = get32(info, 6);
  for (;;) {
    unsigned entry = static_cast<unsigned>(read_uleb(abbrev, &a));
    read_uleb(abbrev, &a);  // tag
    ++a;                    // children
    if (entry == code) {
      read_uleb(abbrev, &a);  // the first attribute
      return {code, a};
    }
    while (read_uleb(abbrev, &a) != 0 || read_uleb(abbrev, &a) != 0) {
    }
  }
}

struct Case {
  const char* name;
  // Makes the bad input in the case's directory.
  std::function<void(const std::string& dir)> make;
  // The command line after the tool's name, run in the case's directory.
  std::vector<std::string> args;
  // The package the run would write.
  std::string package;
  // All that the tool prints on standard error, a pattern in which "@"
  // stands for the tool's name.
  std::string message;
};

// Patches the 16-bit field at OFFSET of DIR/FROM into DIR/bad.
void patch16(const std::string& dir, const std::string& from, size_t offset, uint16_t value) {
  patch_bytes(dir, from, "bad", [&](std::string* b) {
    (*b)[offset] = static_cast<char>(value);
    (*b)[offset + 1] = static_cast<char>(value >> 8);
  });
}

// A sound object first, so that the package is under way when the bad input
// comes (the bad inputs are made from the other objects).
const std::vector<std::string> bad_object = {"-o", "out.bund", "exec_names.dwo", "bad.dwo"};
const std::string dwarf5_message =
    ": DWARF 5 split units are not supported; compile with -gdwarf-4 to make split units that "
    "can be packaged\n";
const std::string dwarf5_fatal = dwarf5_message;
const std::string dwarf5_units =
    "@: error: prog5: unit 0x[0-9a-f]+ \\(exec_main.dwo\\)" + dwarf5_message +
    "@: error: prog5: unit 0x[0-9a-f]+ " + "\\(exec_ledger.dwo\\)" + dwarf5_message +
    "@: error: prog5: unit 0x[0-9a-f]+ \\(exec_names.dwo\\)" + dwarf5_message;

// Links DIR/bad from the program's first two objects, DWARF 4 split units,
// and the third compiled by COMPILER into names5.o.
void link_with_names(const std::string& dir, const std::string& compiler) {
  std::string objects = fixtures + "exec/types/";
  auto r = run_shell(compiler + " -c '" + BUND_TEST_DATA_DIR + "/exec_names.cc' -o names5.o && " +
                         "g++ -m32 '" + objects + "exec_main.o' '" + objects +
                         "exec_ledger.o' names5.o -o bad && rm names5.o",
                     dir);
  ASSERT_EQ(r.status, 0) << r.err;
}

// DIR/exec_names.dwo made anew from its source with one definition more:
// a .dwo left over from another compile, whose unit has another id.
void make_stale_names(const std::string& dir) {
  auto r =
      run_shell(std::string("mkdir stale && (cat '") + BUND_TEST_DATA_DIR +
                    "/exec_names.cc'; echo 'int names_revision = 2;') > stale/exec_names.cc && "
                    "cd stale && g++ -m32 -gdwarf-4 -gsplit-dwarf -fdebug-types-section -I'" +
                    BUND_TEST_DATA_DIR + "' -c exec_names.cc && mv exec_names.dwo .. && " +
                    "cd .. && rm -r stale",
                dir);
  ASSERT_EQ(r.status, 0) << r.err;
}

// DIR/bad.dwo: FROM with section NAME of a type other than SHT_PROGBITS.
void retype_section(const std::string& dir, const std::string& from, const std::string& name) {
  patch_object(dir, from, [&](Elf_file* f) { f->find(name)->type = 0x70000000; });
}

const std::string retyped(const std::string& name) {
  return "@: fatal error: bad.dwo: section " + name +
         " has type 0x70000000 instead of SHT_PROGBITS; its contents cannot be used\n";
}
const std::vector<std::string> verify_bad = {"--verify-only", "-e", "bad", "-o", "prog.bund"};
// After errors about the program, the list of its units is not known whole;
// no count of missing files follows.
const std::string bad_program_not_whole =
    "@: error: bad: the program could not be read whole, so the list of its \\.dwo files may not "
    "be complete\n";

// Makes the package of the program, which the verification cases check.
void make_package(const std::string& dir) {
  ASSERT_EQ(run_program({bund, "-e", "prog"}, dir).status, 0);
}

const std::string map_fatal =
    "@: fatal error: bad.dwo: attempt to map [0-9]+ bytes at offset [0-9]+ exceeds size of file; "
    "the file may be corrupt\n";

const Case cases[] = {
    // Files that are no split-DWARF object at all.
    {"missing-file", [](const std::string&) {}, bad_object, "out.bund",
     "@: error: cannot open bad.dwo: No such file or directory\n"
     "@: fatal error: bad.dwo: can't open\n"},
    {"directory", [](const std::string& d) { run_shell("mkdir '" + d + "/bad.dwo'"); }, bad_object,
     "out.bund", "@: fatal error: bad.dwo: pread failed: Is a directory\n"},
    {"empty-file", [](const std::string& d) { write_bytes(d + "/bad.dwo", ""); }, bad_object,
     "out.bund", "@: fatal error: bad.dwo: not an ELF object file\n"},
    {"text-file", [](const std::string& d) { write_bytes(d + "/bad.dwo", "int main;\n"); },
     bad_object, "out.bund", "@: fatal error: bad.dwo: not an ELF object file\n"},
    {"cut-identification",
     [](const std::string& d) {
       patch_bytes(d, "exec_main.dwo", "bad.dwo", [](std::string* b) { b->resize(10); });
     },
     bad_object, "out.bund", "@: fatal error: bad.dwo: ELF file too short\n"},
    {"elf-version-0",
     [](const std::string& d) {
       patch_bytes(d, "exec_main.dwo", "bad.dwo", [](std::string* b) { (*b)[6] = 0; });
     },
     bad_object, "out.bund", "@: fatal error: bad.dwo: invalid ELF version 0\n"},
    {"elf64",
     [](const std::string& d) {
       patch_bytes(d, "exec_main.dwo", "bad.dwo", [](std::string* b) { (*b)[4] = 2; });
     },
     bad_object, "out.bund",
     "@: fatal error: bad.dwo: only 32-bit little-endian ELF files are supported\n"},
    {"big-endian",
     [](const std::string& d) {
       patch_bytes(d, "exec_main.dwo", "bad.dwo", [](std::string* b) { (*b)[5] = 2; });
     },
     bad_object, "out.bund",
     "@: fatal error: bad.dwo: only 32-bit little-endian ELF files are supported\n"},
    // Section headers and sections that the file does not hold.
    {"truncated-file",
     [](const std::string& d) {
       patch_bytes(d, "exec_main.dwo", "bad.dwo", [](std::string* b) { b->resize(b->size() / 2); });
     },
     bad_object, "out.bund", map_fatal},
    {"headers-past-the-end",
     [](const std::string& d) {
       patch_bytes(d, "exec_main.dwo", "bad.dwo", [](std::string* b) { put32(b, 32, 0x7fff0000); });
     },
     bad_object, "out.bund", map_fatal},
    {"section-past-the-end",
     [](const std::string& d) {
       patch_bytes(d, "exec_main.dwo", "bad.dwo", [](std::string* b) {
         put32(b, section_header(*b, ".debug_line.dwo") + 20, 0x7fff0000);
       });
     },
     bad_object, "out.bund", map_fatal},
    {"section-name-out-of-range",
     [](const std::string& d) {
       patch_bytes(d, "exec_main.dwo", "bad.dwo",
                   [](std::string* b) { put32(b, get32(*b, 32) + 40, 0x7fffffff); });
     },
     bad_object, "out.bund",
     "@: error: bad.dwo: bad section name offset for section 1: 2147483647\n"
     "(@: error: bad.dwo: bad section name offset for section 1: 2147483647\n)*"},
    // Strings and string offsets.
    {"unterminated-strings",
     [](const std::string& d) {
       patch_object(d, "exec_main.dwo",
                    [](Elf_file* f) { f->find(".debug_str.dwo")->data.back() = 'x'; });
     },
     bad_object, "out.bund",
     "@: fatal error: bad.dwo: last entry in string section '.debug_str.dwo' is not null "
     "terminated\n"},
    {"string-offsets-not-words",
     [](const std::string& d) {
       patch_object(d, "exec_main.dwo",
                    [](Elf_file* f) { f->find(".debug_str_offsets.dwo")->data.pop_back(); });
     },
     bad_object, "out.bund",
     "@: fatal error: bad.dwo: .debug_str_offsets.dwo section size not a multiple of 4\n"},
    {"string-offset-past-the-strings",
     [](const std::string& d) {
       patch_object(d, "exec_main.dwo", [](Elf_file* f) {
         put32(&f->find(".debug_str_offsets.dwo")->data, 4, 0x7fffffff);
       });
     },
     bad_object, "out.bund",
     "@: error: bad.dwo: entry 1 of section '.debug_str_offsets.dwo' points past the end of the "
     "string section \\(offset 0x7fffffff, size 0x[0-9a-f]+\\)\n"},
    // DWARF that cannot be read.
    {"no-abbreviations",
     [](const std::string& d) {
       patch_object(d, "exec_main.dwo",
                    [](Elf_file* f) { f->find(".debug_abbrev.dwo")->name = ".debug_abbrevs.dwo"; });
     },
     bad_object, "out.bund", "@: fatal error: bad.dwo: no .debug_abbrev.dwo section found\n"},
    {"unit-past-the-section",
     [](const std::string& d) {
       patch_object(d, "exec_main.dwo",
                    [](Elf_file* f) { put32(&f->find(".debug_info.dwo")->data, 0, 0x7ffffff0); });
     },
     bad_object, "out.bund", "@: warning: bad.dwo: corrupt debug info in .debug_info.dwo\n"},
    {"type-unit-header-cut",
     [](const std::string& d) {
       patch_object(d, "exec_main.dwo", [](Elf_file* f) {
         Elf_section* types = f->find(".debug_types.dwo");
         types->data.resize(16);
         put32(&types->data, 0, 12);
       });
     },
     bad_object, "out.bund", "@: warning: bad.dwo: corrupt debug info in .debug_types.dwo\n"},
    {"unknown-form",
     [](const std::string& d) {
       patch_object(d, "exec_main.dwo", [](Elf_file* f) {
         size_t at = first_die(f).form_offset;
         f->find(".debug_abbrev.dwo")->data[at] = 0x7f;
       });
     },
     bad_object, "out.bund", "@: warning: bad.dwo: corrupt debug info in .debug_info.dwo\n"},
    {"first-entry-without-abbreviation",
     [](const std::string& d) {
       patch_object(d, "exec_main.dwo", [](Elf_file* f) {
         // Codes are numbered from 1; this one is past every entry.
         f->find(".debug_info.dwo")->data[11] = 0x7f;
       });
     },
     bad_object, "out.bund", "@: warning: bad.dwo: corrupt debug info in .debug_info.dwo\n"},
    // Compressed sections.
    {"corrupt-stream",
     [](const std::string& d) {
       patch_object(d, "zlib.dwo", [](Elf_file* f) {
         std::string& data = f->find(".debug_info.dwo")->data;
         for (size_t i = 16; i < data.size() && i < 48; ++i) data[i] = static_cast<char>(~data[i]);
       });
     },
     {"-o", "out.bund", "bad.dwo"},
     "out.bund",
     "@: error: bad.dwo: could not decompress section .debug_info.dwo\n(.*\n)*"},
    {"size-no-stream-reaches",
     [](const std::string& d) {
       patch_object(d, "zlib.dwo",
                    [](Elf_file* f) { put32(&f->find(".debug_str.dwo")->data, 4, 0xfffffff0); });
     },
     {"-o", "out.bund", "bad.dwo"},
     "out.bund",
     "@: error: bad.dwo: could not decompress section .debug_str.dwo\n(.*\n)*"},
    {"zlib-header-without-magic",
     [](const std::string& d) {
       patch_object(d, "zlib-gnu.dwo",
                    [](Elf_file* f) { f->find(".zdebug_info.dwo")->data[0] = 'X'; });
     },
     {"-o", "out.bund", "bad.dwo"},
     "out.bund",
     "@: fatal error: bad.dwo: section .zdebug_info.dwo has an invalid ZLIB header\n"},
    // A package input.
    {"package-index-version",
     [](const std::string& d) {
       ASSERT_EQ(run_program({bund, "-e", "prog", "-o", "good.bund"}, d).status, 0);
       patch_object(d, "good.bund",
                    [](Elf_file* f) { put32(&f->find(".debug_cu_index")->data, 0, 3); });
     },
     bad_object, "out.bund",
     "@: fatal error: bad.dwo: section .debug_cu_index has unsupported version number 3\n"},
    {"package-index-version-5",
     [](const std::string& d) {
       ASSERT_EQ(run_program({bund, "-e", "prog", "-o", "good.bund"}, d).status, 0);
       patch_object(d, "good.bund",
                    [](Elf_file* f) { put32(&f->find(".debug_cu_index")->data, 0, 5); });
     },
     bad_object, "out.bund", "@: fatal error: bad.dwo" + dwarf5_fatal},
    {"package-of-dwarf5-units",
     [](const std::string& d) {
       ASSERT_EQ(run_program({bund, "-e", "prog", "-o", "good.bund"}, d).status, 0);
       patch_object(d, "good.bund", [](Elf_file* f) { f->find(".debug_info.dwo")->data[4] = 5; });
     },
     bad_object, "out.bund", "@: fatal error: bad.dwo" + dwarf5_fatal},
    // What both compilers make for plain -g -gsplit-dwarf.
    {"dwarf5-gcc-object",
     [](const std::string&) {},
     {"-o", "out.bund", "exec_names.dwo", "gcc5.dwo"},
     "out.bund",
     "@: fatal error: gcc5.dwo" + dwarf5_fatal},
    {"dwarf5-clang-object",
     [](const std::string&) {},
     {"-o", "out.bund", "clang5.dwo"},
     "out.bund",
     "@: fatal error: clang5.dwo" + dwarf5_fatal},
    // In a program, each DWARF 5 skeleton is reported with the file of its
    // split unit, the object to rebuild.
    {"dwarf5-executable", [](const std::string&) {}, {"-e", "prog5"}, "prog5.bund", dwarf5_units},
    {"dwarf5-verify",
     make_package,
     {"--verify-only", "-e", "prog5", "-o", "prog.bund"},
     "",
     dwarf5_units + "@: error: prog5: 3 of its units could not be checked against prog.bund\n"},
    {"dwarf5-unit-in-a-dwarf4-program-gcc",
     [](const std::string& d) { link_with_names(d, "g++ -m32 -gdwarf-5 -gsplit-dwarf"); },
     {"-e", "bad"},
     "bad.bund",
     "@: error: bad: unit 0x[0-9a-f]+ \\(names5.dwo\\)" + dwarf5_message},
    // Clang names the file through the string offsets.
    {"dwarf5-unit-in-a-dwarf4-program-clang",
     [](const std::string& d) {
       link_with_names(d, "clang++ --target=i386-linux-gnu -gdwarf-5 -gsplit-dwarf");
     },
     {"-e", "bad"},
     "bad.bund",
     "@: error: bad: unit 0x[0-9a-f]+ \\(names5.dwo\\)" + dwarf5_message},
    // Debug sections of another type: none is left out in silence.
    {"info-of-another-type",
     [](const std::string& d) { retype_section(d, "exec_main.dwo", ".debug_info.dwo"); },
     bad_object, "out.bund", retyped(".debug_info.dwo")},
    {"string-offsets-of-another-type",
     [](const std::string& d) { retype_section(d, "exec_main.dwo", ".debug_str_offsets.dwo"); },
     bad_object, "out.bund", retyped(".debug_str_offsets.dwo")},
    {"abbreviations-of-another-type",
     [](const std::string& d) { retype_section(d, "exec_main.dwo", ".debug_abbrev.dwo"); },
     bad_object, "out.bund", retyped(".debug_abbrev.dwo")},
    {"package-index-of-another-type",
     [](const std::string& d) {
       ASSERT_EQ(run_program({bund, "-e", "prog", "-o", "good.bund"}, d).status, 0);
       retype_section(d, "good.bund", ".debug_cu_index");
     },
     bad_object, "out.bund", retyped(".debug_cu_index")},
    {"verified-index-of-another-type",
     [](const std::string& d) {
       ASSERT_EQ(run_program({bund, "-e", "prog", "-o", "good.bund"}, d).status, 0);
       retype_section(d, "good.bund", ".debug_cu_index");
     },
     {"--verify-only", "-e", "prog", "-o", "bad.dwo"},
     "",
     retyped(".debug_cu_index")},
    // The executable of -e, and the .dwo files it names.
    {"stale-dwo-of-the-program",
     make_stale_names,
     {"-e", "prog"},
     "prog.bund",
     "@: error: exec_names.dwo: the unit's dwo_id is 0x[0-9a-f]+, but prog records 0x[0-9a-f]+: "
     "the file does not belong to this build of prog\n"},
    {"skeleton-with-an-empty-name",
     [](const std::string& d) {
       patch_bytes(d, "prog", "bad", [](std::string* b) {
         size_t at = b->find(std::string("exec_names.dwo\0", 15));
         ASSERT_NE(at, std::string::npos);
         (*b)[at] = '\0';
       });
     },
     {"-e", "bad"},
     "bad.bund",
     "@: error: bad: unit 0x[0-9a-f]+: the recorded .dwo file name is empty\n"},
    {"missing-executable",
     [](const std::string&) {},
     {"-e", "bad"},
     "bad.bund",
     "@: error: cannot open bad: No such file or directory\n"
     "@: fatal error: bad: can't open\n"},
    {"executable-not-elf",
     [](const std::string& d) { write_bytes(d + "/bad", "#!/bin/sh\n"); },
     {"-e", "bad"},
     "bad.bund",
     "@: fatal error: bad: not an ELF object file\n"},
    {"skeleton-unit-past-the-section",
     [](const std::string& d) {
       patch_bytes(d, "prog", "bad",
                   [](std::string* b) { put32(b, section_offset(*b, ".debug_info"), 0x7ffffff0); });
     },
     {"-e", "bad"},
     "bad.bund",
     "@: warning: bad: corrupt debug info in .debug_info\n" + bad_program_not_whole},
    {"skeleton-names-a-missing-file",
     [](const std::string& d) {
       run_shell("rm '" + d + "/exec_names.dwo'");
       // The compilation directory the skeletons record holds the file
       // too: the executable is made to record one that does not exist.
       patch_bytes(d, "prog", "prog", [](std::string* b) {
         std::string comp_dir = fixtures + "exec/types";
         size_t at = b->find(comp_dir + '\0');
         ASSERT_NE(at, std::string::npos);
         (*b)[at + comp_dir.size() - 1] = 'X';
       });
     },
     {"-e", "prog"},
     "prog.bund",
     "@: error: cannot open exec_names.dwo: No such file or directory\n"
     "@: fatal error: exec_names.dwo: can't open\n"},
    // Verification: the executable and the package.
    {"verify-skeleton-unit-past-the-section",
     [](const std::string& d) {
       ASSERT_EQ(run_program({bund, "-e", "prog"}, d).status, 0);
       patch_bytes(d, "prog", "bad",
                   [](std::string* b) { put32(b, section_offset(*b, ".debug_info"), 0x7ffffff0); });
     },
     {"--verify-only", "-e", "bad", "-o", "prog.bund"},
     "",
     "@: warning: bad: corrupt debug info in .debug_info\n" + bad_program_not_whole},
    // Errors met while verifying: the program was not seen whole, so the
    // verification fails whatever it found.
    {"verify-bad-ehsize", [](const std::string& d) { make_package(d), patch16(d, "prog", 40, 64); },
     verify_bad, "", "@: error: bad: bad e_ehsize \\(64 != 52\\)\n" + bad_program_not_whole},
    {"verify-bad-shentsize",
     [](const std::string& d) { make_package(d), patch16(d, "prog", 46, 20); }, verify_bad, "",
     "@: error: bad: bad e_shentsize \\(20 != 40\\)\n" + bad_program_not_whole},
    {"verify-bad-shstrndx",
     [](const std::string& d) { make_package(d), patch16(d, "prog", 50, 1); }, verify_bad, "",
     "@: error: bad: section name section has wrong type: 1\n(@: error: bad: .*\n)*" +
         bad_program_not_whole},
    {"verify-bad-section-name-offset",
     [](const std::string& d) {
       make_package(d);
       patch_bytes(d, "prog", "bad",
                   [](std::string* b) { put32(b, section_header(*b, ".debug_info"), 0x7fffffff); });
     },
     verify_bad, "",
     "(@: error: bad: bad section name offset for section [0-9]+: 2147483647\n)+" +
         bad_program_not_whole},
    {"verify-corrupt-compressed-info",
     [](const std::string& d) {
       make_package(d);
       patch_bytes(d, "progz", "bad", [](std::string* b) {
         size_t at = section_offset(*b, ".debug_info");
         for (size_t i = at + 16; i < at + 48; ++i) (*b)[i] = static_cast<char>(~(*b)[i]);
       });
     },
     verify_bad, "",
     "@: error: bad: could not decompress section .debug_info\n" + bad_program_not_whole},
    {"verify-broken-package",
     [](const std::string& d) { make_package(d), patch16(d, "prog.bund", 40, 64); },
     {"--verify-only", "-e", "prog", "-o", "bad"},
     "",
     "@: error: bad: bad e_ehsize \\(64 != 52\\)\n"},
    {"verify-package-without-index",
     [](const std::string& d) {
       ASSERT_EQ(run_program({bund, "-e", "prog"}, d).status, 0);
       patch_object(d, "prog.bund",
                    [](Elf_file* f) { f->find(".debug_cu_index")->name = ".debug_cu_indexes"; });
     },
     {"--verify-only", "-e", "prog", "-o", "bad.dwo"},
     "",
     "@: fatal error: bad.dwo: no .debug_cu_index section found\n"},
    // The package itself.
    {"output-in-a-missing-directory",
     [](const std::string&) {},
     {"-o", "nowhere/out.bund", "exec_main.dwo"},
     "nowhere/out.bund",
     "@: fatal error: nowhere/out.bund: No such file or directory\n"},
    {"output-is-an-input",
     [](const std::string&) {},
     {"-o", "exec_main.dwo", "exec_main.dwo"},
     "",
     "@: fatal error: exec_main.dwo: output file is the same as input file exec_main.dwo\n"},
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class Bad_input : public ::testing::TestWithParam<Case> {};

// A good package, the one at the output name before the run in DIR; made
// beside DIR, outside what the run may change.
std::string earlier_package(const std::string& dir) {
  std::string path = dir + ".earlier.bund";
  auto r = run_program({bund, "-o", path, fixtures + "pkg/plain/pkg_main.dwo"});
  EXPECT_EQ(r.status, 0) << r.err;
  return read_bytes(path);
}

TEST_P(Bad_input, IsReportedAndTheEarlierPackageStays) {
  const Case& c = GetParam();
  std::string dir = case_directory(c.name);
  c.make(dir);
  std::string package = dir + "/" + c.package;
  bool has_package =
      !c.package.empty() && access(package.substr(0, package.rfind('/')).c_str(), F_OK) == 0;
  std::string earlier = earlier_package(dir);
  if (has_package) write_bytes(package, earlier);
  std::set<std::string> before = varn_test::names_in(dir);
  auto r = run_program(
      [&] {
        std::vector<std::string> argv = {bund};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        return argv;
      }(),
      dir);
  EXPECT_EQ(r.status, 1);
  std::string pattern = c.message;
  for (size_t at = pattern.find('@'); at != std::string::npos; at = pattern.find('@', at))
    pattern.replace(at, 1, bund);
  EXPECT_TRUE(std::regex_match(r.err, std::regex(pattern))) << r.err;
  if (has_package) {
    EXPECT_TRUE(read_bytes(package) == earlier) << c.package << " changed";
  }
  EXPECT_EQ(varn_test::names_in(dir), before);
}

INSTANTIATE_TEST_SUITE_P(Classes, Bad_input, ::testing::ValuesIn(cases), [](const auto& info) {
  std::string name = info.param.name;
  for (char& ch : name)
    if (ch == '-') ch = '_';
  return name;
});

}  // namespace
