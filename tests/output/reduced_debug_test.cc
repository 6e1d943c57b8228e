#include "output/reduced_debug_output.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "output/output.h"
#include "support/elf_file.h"
#include "support/link_run.h"
#include "support/run.h"
#include "support/test_target.h"

namespace varn {
namespace {

using varn_test::Run_result;

varn_test::Test_target test_target;

// What the two sections wrote in one layout pass, and whether each gave up.
struct Written {
  std::string abbrev;
  std::string info;
  bool abbrev_failed = false;
  bool info_failed = false;
};

// The first pass, every pass (the first one first), and the warnings.
struct Reduced : Written {
  std::vector<Written> passes;
  std::string err;
};

// Runs ABBREV and INFO through the reduced sections in a child and
// collects what they write.  Sizes INFO first, unless ABBREV_FIRST.
// Without WITH_ABBREV the info section has no abbreviation section.  With
// ATTACH_LATE the contents are attached after the postprocessing buffers
// are made.  PASSES layout passes run, the placement of both sections reset
// between them.
Reduced reduce(const std::string& abbrev, const std::string& info, Target* target = &test_target,
               bool with_abbrev = true, bool abbrev_first = false, bool attach_late = false,
               int passes = 1) {
  Run_result result = varn_test::run_linked(
      [&] {
        Output_reduced_debug_abbrev_section abbrev_section(".debug_abbrev");
        Output_reduced_debug_info_section info_section(".debug_info");
        if (with_abbrev) info_section.set_abbreviations(&abbrev_section);
        Output_data_const abbrev_piece(abbrev);
        Output_data_const info_piece(info);
        if (attach_late) {
          abbrev_section.create_postprocessing_buffer();
          info_section.create_postprocessing_buffer();
        }
        abbrev_section.attach_section_data(&abbrev_piece);
        info_section.attach_section_data(&info_piece);
        if (!attach_late) {
          abbrev_section.create_postprocessing_buffer();
          info_section.create_postprocessing_buffer();
        }
        for (int pass = 0; pass < passes; ++pass) {
          if (pass > 0) {
            abbrev_section.reset_placement();
            info_section.reset_placement();
          }
          if (abbrev_first) abbrev_section.finalize_data_size();
          info_section.finalize_data_size();
          abbrev_section.finalize_data_size();
          // A second run adds nothing.
          abbrev_section.set_final_data_size();
          info_section.set_final_data_size();
          std::string abbrev_out(abbrev_section.data_size(), '\0');
          std::string info_out(info_section.data_size(), '\0');
          Image_output_file abbrev_image(reinterpret_cast<unsigned char*>(&abbrev_out[0]),
                                         abbrev_out.size());
          Image_output_file info_image(reinterpret_cast<unsigned char*>(&info_out[0]),
                                       info_out.size());
          abbrev_section.set_file_offset(0);
          info_section.set_file_offset(0);
          abbrev_section.write(&abbrev_image);
          info_section.write(&info_image);
          printf("%zu %zu %d %d\n", abbrev_out.size(), info_out.size(), abbrev_section.failed(),
                 info_section.failed());
          fwrite(abbrev_out.data(), 1, abbrev_out.size(), stdout);
          fwrite(info_out.data(), 1, info_out.size(), stdout);
        }
      },
      target);
  Reduced reduced;
  reduced.err = result.err;
  EXPECT_EQ(result.status, 0) << result.err;
  size_t at = 0;
  for (int pass = 0; pass < passes; ++pass) {
    size_t newline = result.out.find('\n', at);
    if (newline == std::string::npos) break;
    std::istringstream header(result.out.substr(at, newline - at));
    size_t abbrev_size = 0, info_size = 0;
    Written written;
    header >> abbrev_size >> info_size >> written.abbrev_failed >> written.info_failed;
    written.abbrev = result.out.substr(newline + 1, abbrev_size);
    written.info = result.out.substr(newline + 1 + abbrev_size, info_size);
    at = newline + 1 + abbrev_size + info_size;
    reduced.passes.push_back(written);
  }
  if (!reduced.passes.empty()) static_cast<Written&>(reduced) = reduced.passes[0];
  return reduced;
}

// Every later pass of R wrote what its first one did.
void expect_every_pass_alike(const Reduced& r, int passes) {
  ASSERT_EQ(r.passes.size(), static_cast<size_t>(passes));
  for (size_t pass = 1; pass < r.passes.size(); ++pass) {
    SCOPED_TRACE("pass " + std::to_string(pass + 1));
    EXPECT_EQ(r.passes[pass].abbrev, r.abbrev);
    EXPECT_EQ(r.passes[pass].info, r.info);
    EXPECT_EQ(r.passes[pass].abbrev_failed, r.abbrev_failed);
    EXPECT_EQ(r.passes[pass].info_failed, r.info_failed);
  }
}

std::string bytes(std::initializer_list<int> values) {
  std::string b;
  for (int v : values) b += static_cast<char>(v);
  return b;
}

// A DWARF 4 unit header for a unit of BODY bytes after the header.
std::string unit(uint32_t abbrev_offset, const std::string& body, bool big_endian = false) {
  std::string b;
  auto put = [&](uint64_t v, int size) {
    for (int i = 0; i < size; ++i)
      b += static_cast<char>(v >> (big_endian ? 8 * (size - 1 - i) : 8 * i));
  };
  put(7 + body.size(), 4);
  put(4, 2);
  put(abbrev_offset, 4);
  put(4, 1);
  return b + body;
}

// Two tables: 1 compile unit (name string, children), 2 subprogram, 5
// compile unit without children (stmt_list data4); then 1 compile unit.
const std::string first_table = bytes({1, 0x11, 1, 0x03, 0x08, 0, 0,  //
                                       2, 0x2e, 0, 0x03, 0x08, 0, 0,  //
                                       5, 0x11, 0, 0x10, 0x06, 0, 0,  //
                                       0});
const std::string second_table = bytes({1, 0x11, 1, 0x25, 0x08, 0x10, 0x06, 0, 0, 0});

TEST(ReducedDebug, AbbreviationTables) {
  // Units use (table 0, number 5) and (second table, number 1).
  std::string info =
      unit(0, bytes({5, 0x20, 0, 0, 0})) +
      unit(static_cast<uint32_t>(first_table.size()), bytes({1, 'g', 0, 0x10, 0, 0, 0, 0}));
  Reduced r = reduce(first_table + second_table, info);
  EXPECT_EQ(r.err, "");
  EXPECT_FALSE(r.abbrev_failed);
  EXPECT_EQ(r.abbrev, bytes({1, 0x11, 0, 0x03, 0x08, 0,    0,           //
                             2, 0x11, 0, 0x10, 0x06, 0,    0,           //
                             3, 0x11, 0, 0x25, 0x08, 0x10, 0x06, 0, 0,  //
                             0}));
  // The new numbers: (0, 5) is 2, (second table, 1) is 3.
  EXPECT_EQ(r.info,
            unit(0, bytes({2, 0x20, 0, 0, 0})) + unit(0, bytes({3, 'g', 0, 0x10, 0, 0, 0})));
  // Sizing the abbreviations first gives the same.
  Reduced other = reduce(first_table + second_table, info, &test_target, true, true);
  EXPECT_EQ(other.err, "");
  EXPECT_EQ(other.abbrev, r.abbrev);
  EXPECT_EQ(other.info, r.info);
  // So do contents attached after the buffers were made: they grow to them.
  Reduced late = reduce(first_table + second_table, info, &test_target, true, false, true);
  EXPECT_EQ(late.err, "");
  EXPECT_EQ(late.abbrev, r.abbrev);
  EXPECT_EQ(late.info, r.info);
  // And every later layout pass, whichever section is sized first: each
  // starts from empty tables.
  for (bool abbrev_first : {false, true}) {
    SCOPED_TRACE(abbrev_first ? "abbreviations sized first" : "units sized first");
    Reduced again =
        reduce(first_table + second_table, info, &test_target, true, abbrev_first, false, 3);
    EXPECT_EQ(again.err, "");
    EXPECT_EQ(again.abbrev, r.abbrev);
    EXPECT_EQ(again.info, r.info);
    expect_every_pass_alike(again, 3);
  }
}

TEST(ReducedDebug, FirstEntryOnly) {
  std::string abbrev = bytes({1, 0x11, 1, 0x03, 0x08, 0x10, 0x06, 0, 0,  //
                              2, 0x2e, 0, 0x03, 0x08, 0, 0, 0});
  // The unit's first entry, then a child and the end of its children.
  std::string entry = bytes({1, 'a', '.', 'c', 'c', 0, 0x78, 0x56, 0x34, 0x12});
  std::string info = unit(0, entry + bytes({2, 'f', 0, 0}));
  Reduced r = reduce(abbrev, info);
  EXPECT_EQ(r.err, "");
  // Length 7 + 1 + (4 + 1) + 4; version kept, abbreviation offset 0.
  EXPECT_EQ(r.info, unit(0, entry));
  EXPECT_EQ(r.info.size(), 4u + 7 + 1 + 5 + 4);
  EXPECT_EQ(r.abbrev, bytes({1, 0x11, 0, 0x03, 0x08, 0x10, 0x06, 0, 0, 0}));
  // A second layout pass reduces the unit once again, not twice.
  Reduced again = reduce(abbrev, info, &test_target, true, false, false, 2);
  EXPECT_EQ(again.err, "");
  EXPECT_EQ(again.info, r.info);
  expect_every_pass_alike(again, 2);
}

TEST(ReducedDebug, EveryForm) {
  // One attribute of each form the scanner knows.
  std::string attributes;
  std::string entry = bytes({1});
  struct Form {
    int form;
    std::string value;
  } forms[] = {
      {0x01, bytes({1, 2, 3, 4})},
      {0x10, bytes({1, 2, 3, 4})},
      {0x03, bytes({2, 0, 9, 9})},
      {0x04, bytes({1, 0, 0, 0, 7})},
      {0x05, bytes({1, 2})},
      {0x12, bytes({1, 2})},
      {0x06, bytes({1, 2, 3, 4})},
      {0x13, bytes({1, 2, 3, 4})},
      {0x07, std::string(8, 'x')},
      {0x14, std::string(8, 'y')},
      {0x20, std::string(8, 'z')},
      {0x08, std::string("text") + '\0'},
      {0x09, bytes({0x81, 0x00}) + std::string(1, 'q')},
      {0x18, bytes({2, 0x91, 0x7c})},
      {0x0a, bytes({1, 5})},
      {0x0b, bytes({1})},
      {0x0c, bytes({1})},
      {0x11, bytes({1})},
      {0x0d, bytes({0xff, 0x7f})},
      {0x0e, bytes({1, 0, 0, 0})},
      {0x17, bytes({1, 0, 0, 0})},
      {0x0f, bytes({0x80, 0x01})},
      {0x15, bytes({0x05})},
      {0x19, ""},
  };
  for (const Form& f : forms) {
    attributes += bytes({0x03, f.form});
    entry += f.value;
  }
  std::string abbrev = bytes({1, 0x11, 1}) + attributes + bytes({0, 0, 0});
  Reduced r = reduce(abbrev, unit(0, entry + bytes({0})));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.info, unit(0, entry));
}

TEST(ReducedDebug, FailuresWriteTheUnreducedBytes) {
  std::string good_abbrev = bytes({1, 0x11, 1, 0x03, 0x08, 0, 0, 0});
  std::string good_info = unit(0, bytes({1, 'a', 0, 0}));
  struct Case {
    const char* what;
    std::string abbrev;
    std::string info;
    bool abbrev_fails;
    const char* warning;
  } cases[] = {
      {"indirect form", bytes({1, 0x11, 1, 0x03, 0x16, 0, 0, 0}), unit(0, bytes({1, 0x08, 0})),
       false, "Invalid DIE in debug info; failed to reduce debug info"},
      {"form 0x1f", bytes({1, 0x11, 1, 0x03, 0x1f, 0, 0, 0}), unit(0, bytes({1, 0, 0, 0, 0})),
       false, "Invalid DIE in debug info; failed to reduce debug info"},
      {"entry past the end", bytes({1, 0x11, 1, 0x03, 0x06, 0, 0, 0}), unit(0, bytes({1, 0, 0})),
       false, "Invalid DIE in debug info; failed to reduce debug info"},
      {"string without its end", good_abbrev, unit(0, bytes({1, 'a', 'b'})), false,
       "Invalid DIE in debug info; failed to reduce debug info"},
      {"abbreviation not kept", bytes({1, 0x11, 1, 0, 0, 2, 0x2e, 0, 0, 0, 0}),
       unit(0, bytes({2, 0})), false, "Invalid DIE in debug info; failed to reduce debug info"},
      {"unit header cut short", good_abbrev, bytes({9, 0, 0, 0, 4, 0, 0}), false,
       "Debug info extends beyond .debug_info section; failed to reduce debug info"},
      {"length cut short", good_abbrev, good_info + bytes({1, 0}), false,
       "Debug info extends beyond .debug_info section; failed to reduce debug info"},
      {"64-bit unit", good_abbrev, bytes({0xff, 0xff, 0xff, 0xff, 0, 0, 0, 0, 0, 0, 0, 0}), false,
       "Extremely large compile unit in debug info; failed to reduce debug info"},
      {"attribute list without its end", bytes({1, 0x11, 1, 0x03, 0x08, 0}), good_info, true,
       "Debug abbreviations extend beyond .debug_abbrev section; failed to reduce debug "
       "abbreviations"},
      {"table without its end", bytes({1, 0x11, 1, 0x03, 0x08, 0, 0}), good_info, true,
       "Debug abbreviations extend beyond .debug_abbrev section; failed to reduce debug "
       "abbreviations"},
      {"overlong zero", bytes({1, 0x11, 1, 0x03, 0x08, 0, 0, 0x80, 0x00}), good_info, true,
       "Debug abbreviations extend beyond .debug_abbrev section; failed to reduce debug "
       "abbreviations"},
  };
  for (const Case& c : cases) {
    for (bool abbrev_first : {false, true}) {
      for (int passes : {1, 2}) {
        SCOPED_TRACE(std::string(c.what) + (abbrev_first ? ", abbreviations sized first" : "") +
                     ", " + std::to_string(passes) + " passes");
        Reduced r = reduce(c.abbrev, c.info, &test_target, true, abbrev_first, false, passes);
        // Warned once, in the first pass: a later one meets the same fault.
        std::string expected = std::string("bund: warning: ") + c.warning + "\n";
        // A failed abbreviation section fails the units that need it.
        if (c.abbrev_fails)
          expected += "bund: warning: Invalid DIE in debug info; failed to reduce debug info\n";
        EXPECT_EQ(r.err, expected);
        // Either way both sections keep their unreduced bytes, so that the
        // units still read with their own abbreviations; every pass alike.
        EXPECT_TRUE(r.abbrev_failed);
        EXPECT_TRUE(r.info_failed);
        EXPECT_EQ(r.info, c.info);
        EXPECT_EQ(r.abbrev, c.abbrev);
        expect_every_pass_alike(r, passes);
      }
    }
  }
  Reduced alone = reduce(good_abbrev, good_info, &test_target, false);
  EXPECT_TRUE(alone.info_failed);
  EXPECT_EQ(alone.info, good_info);
}

TEST(ReducedDebug, UnusuallyLargeLeb128) {
  // An abbreviation number of eleven bytes that still continues.
  std::string number = std::string(10, '\x81') + '\x81';
  std::string abbrev = number + bytes({0x11, 1, 0x03, 0x08, 0, 0, 0});
  Reduced r = reduce(abbrev, "");
  EXPECT_EQ(r.err,
            "bund: warning: Unusually large LEB128 decoded, debug information may be corrupted\n");
  // The read stops after the eleventh byte; the rest is the entry.
  EXPECT_FALSE(r.abbrev_failed);
  EXPECT_EQ(r.abbrev, bytes({1, 0x11, 0, 0x03, 0x08, 0, 0, 0}));
  // A later pass reads the same number without a second warning.
  Reduced again = reduce(abbrev, "", &test_target, true, false, false, 2);
  EXPECT_EQ(again.err, r.err);
  EXPECT_EQ(again.abbrev, r.abbrev);
  expect_every_pass_alike(again, 2);
}

TEST(ReducedDebug, BigEndianTarget) {
  static const Target_info info = {32, true, 20, 4, false, 0x1000, 0x1000, 0, 0};
  static varn_test::Info_target big(&info);
  std::string abbrev = bytes({1, 0x11, 1, 0x03, 0x05, 0x10, 0x06, 0, 0, 0});
  std::string entry = bytes({1, 0x12, 0x34, 0, 0, 0, 8});
  Reduced r = reduce(abbrev, unit(0, entry + bytes({0}), true), &big);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.info, unit(0, entry, true));
}

// Real debugging information, from objects compiled at build time.

std::string fixture(const std::string& name) {
  return std::string(BUND_TEST_OUT_DIR) + "/reduced/" + name;
}

// The entries of an llvm-dwarfdump listing: each from its DW_TAG_ line, up
// to a blank line or the next line with an offset, without its own offset.
std::vector<std::string> entries(const std::string& dump) {
  std::vector<std::string> result;
  std::istringstream in(dump);
  std::string line, current;
  bool inside = false;
  while (std::getline(in, line)) {
    bool has_offset = line.rfind("0x", 0) == 0;
    if (inside && (line.empty() || has_offset)) {
      result.push_back(current);
      inside = false;
    }
    size_t tag = line.find("DW_TAG_");
    if (has_offset && tag != std::string::npos) {
      current = line.substr(tag) + "\n";
      inside = true;
    } else if (inside) {
      current += line + "\n";
    }
  }
  if (inside) result.push_back(current);
  return result;
}

// pkg_shapes.o as compiled: the object, its abbreviation and unit sections,
// and the independent reader's listing of its units.  Not copied: the
// section pointers point into the object.
struct Shapes {
  Shapes() = default;
  Shapes(const Shapes&) = delete;
  Shapes& operator=(const Shapes&) = delete;

  varn_test::Elf_file object;
  const varn_test::Elf_section* abbrev = nullptr;
  const varn_test::Elf_section* info = nullptr;
  Run_result dump;
};

void read_shapes(Shapes* shapes) {
  ASSERT_TRUE(varn_test::read_elf(fixture("pkg_shapes.o"), &shapes->object));
  shapes->abbrev = shapes->object.find(".debug_abbrev");
  shapes->info = shapes->object.find(".debug_info");
  ASSERT_TRUE(shapes->abbrev != nullptr && shapes->info != nullptr);
  shapes->dump =
      varn_test::run_program({"llvm-dwarfdump", "--debug-info", fixture("pkg_shapes.o")});
}

// Wraps ABBREV and INFO, with the other debug sections of SHAPES, in an
// ELF file and dumps its units.
Run_result dump_with(Shapes& shapes, const std::string& abbrev, const std::string& info) {
  varn_test::Elf_file reduced;
  for (const char* name : {".debug_str", ".debug_ranges", ".debug_line"}) {
    const varn_test::Elf_section* section = shapes.object.find(name);
    EXPECT_NE(section, nullptr) << name;
    if (section != nullptr) reduced.sections.push_back(*section);
  }
  varn_test::Elf_section section = *shapes.abbrev;
  section.data = abbrev;
  reduced.sections.push_back(section);
  section = *shapes.info;
  section.data = info;
  reduced.sections.push_back(section);
  std::string path =
      std::string(BUND_TEST_OUT_DIR) + "/reduced/reduced-" + std::to_string(getpid()) + ".o";
  varn_test::write_elf(path, reduced);
  return varn_test::run_program({"llvm-dwarfdump", "--debug-info", path});
}

TEST(ReducedDebug, RealUnitsKeepTheirFirstEntry) {
  Shapes shapes;
  ASSERT_NO_FATAL_FAILURE(read_shapes(&shapes));

  // The same unit twice, the second one relocated to a second copy of the
  // abbreviations, as a link of two objects would lay them out.
  std::string second_info = shapes.info->data;
  varn_test::put32(&second_info, 6, static_cast<uint32_t>(shapes.abbrev->data.size()));
  Reduced r = reduce(shapes.abbrev->data + shapes.abbrev->data, shapes.info->data + second_info,
                     &test_target, true, false, false, 2);
  EXPECT_EQ(r.err, "");
  expect_every_pass_alike(r, 2);
  ASSERT_FALSE(r.info_failed);
  EXPECT_LT(r.info.size(), 300u);

  Run_result reduced_dump = dump_with(shapes, r.abbrev, r.info);
  ASSERT_EQ(reduced_dump.status, 0) << reduced_dump.err;
  EXPECT_EQ(reduced_dump.err, "");
  std::vector<std::string> original_entries = entries(shapes.dump.out);
  std::vector<std::string> reduced_entries = entries(reduced_dump.out);
  ASSERT_GT(original_entries.size(), 10u);
  ASSERT_EQ(reduced_entries.size(), 2u) << reduced_dump.out;
  EXPECT_EQ(reduced_entries[0].rfind("DW_TAG_compile_unit\n", 0), 0u) << reduced_entries[0];
  // The attribute values are those of the unit's own first entry.
  EXPECT_EQ(reduced_entries[0], original_entries[0]);
  EXPECT_EQ(reduced_entries[1], original_entries[0]);
  size_t units = 0;
  for (size_t at = reduced_dump.out.find("Compile Unit:"); at != std::string::npos;
       at = reduced_dump.out.find("Compile Unit:", at + 1))
    ++units;
  EXPECT_EQ(units, 2u);
  EXPECT_NE(reduced_dump.out.find("abbr_offset = 0x0000"), std::string::npos);
}

TEST(ReducedDebug, RealUnitsThatCannotBeReducedKeepTheirAbbreviations) {
  Shapes shapes;
  ASSERT_NO_FATAL_FAILURE(read_shapes(&shapes));

  // A second unit whose first entry has no compile-unit abbreviation: the
  // table itself reduces, the units do not.
  std::string second_info = shapes.info->data;
  second_info[11] = static_cast<char>(0x7f);
  for (bool abbrev_first : {false, true}) {
    SCOPED_TRACE(abbrev_first ? "abbreviations sized first" : "units sized first");
    Reduced r = reduce(shapes.abbrev->data, shapes.info->data + second_info, &test_target, true,
                       abbrev_first, false, 2);
    expect_every_pass_alike(r, 2);
    EXPECT_EQ(r.err, "bund: warning: Invalid DIE in debug info; failed to reduce debug info\n");
    EXPECT_TRUE(r.info_failed);
    EXPECT_TRUE(r.abbrev_failed);
    EXPECT_EQ(r.abbrev, shapes.abbrev->data);
    EXPECT_EQ(r.info, shapes.info->data + second_info);

    // The first unit as written reads as it was, every entry with its own
    // abbreviation.
    Run_result dump = dump_with(shapes, r.abbrev, r.info.substr(0, shapes.info->data.size()));
    ASSERT_EQ(dump.status, 0) << dump.err;
    EXPECT_EQ(dump.err, "");
    EXPECT_EQ(entries(dump.out), entries(shapes.dump.out));
  }
}

}  // namespace
}  // namespace varn
