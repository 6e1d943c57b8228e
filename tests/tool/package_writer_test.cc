// The package writer on its own: section placement, the ELF container with
// its escapes for many sections, the 32-bit limits and write failures.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/byte_order.h"
#include "core/diagnostics.h"
#include "core/parameters.h"
#include "options/options.h"
#include "support/run.h"
#include "tool/bund_output.h"
#include "tool/tool_helper.h"

namespace varn {
namespace {

using ::testing::ExitedWithCode;

const std::string out_dir = BUND_TEST_OUT_DIR;

// Reads all bytes unchanged. A file that can't be opened gives an empty vector, which the size
// assertions in the callers catch.
std::vector<unsigned char> read_file(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

// Returns a new[] copy without a terminating NUL. The tests pass these buffers to add_contribution
// for kinds other than DW_SECT_INFO and never free them themselves; info bytes come from stack
// arrays.
unsigned char* bytes_of(const std::string& text) {
  unsigned char* data = new unsigned char[text.size()];
  memcpy(data, text.data(), text.size());
  return data;
}

// The section headers of an ELF32 little-endian file.
struct Section_header {
  std::string name;
  uint32_t type, offset, size, link, align;
};

// Does no bounds checks, so callers first assert that the file holds at least the 52-byte ELF
// header.
std::vector<Section_header> section_headers(const std::vector<unsigned char>& f) {
  std::vector<Section_header> headers;
  uint32_t shoff = load_le32(&f[32]);
  uint32_t count = load_le16(&f[48]);
  uint32_t shstrndx = load_le16(&f[50]);
  // A zero e_shnum means that the real count is in the null section's sh_size, 20 bytes into the
  // first header.
  if (count == 0) count = load_le32(&f[shoff + 20]);
  // Likewise 0xffff in e_shstrndx sends the reader to the null section's sh_link. This must be
  // settled before the name table is located below.
  if (shstrndx == 0xffff) shstrndx = load_le32(&f[shoff + 24]);
  uint32_t names = load_le32(&f[shoff + 40 * shstrndx + 16]);
  for (uint32_t i = 0; i < count; ++i) {
    const unsigned char* h = &f[shoff + 40 * i];
    // sh_name is an offset into the name table, whose strings end at a NUL. Flags, address, info
    // and entry size are skipped.
    headers.push_back({reinterpret_cast<const char*>(&f[names + load_le32(h)]), load_le32(h + 4),
                       load_le32(h + 16), load_le32(h + 20), load_le32(h + 24), load_le32(h + 32)});
  }
  return headers;
}

// Builds a small package by hand: everything the finishing steps write.
void build_small_package(const std::string& path) {
  Bund_output_file output(path.c_str());
  // Done before any string is added: the test expects "x" at offset 0 of .debug_str.dwo, with no
  // NUL in front.
  output.string_pool().set_no_zero_null();
  // The 3 comes back as e_machine, at byte 18 of the header.
  output.initialize_from_input(3);
  // The return value is the contribution's offset within its own kind's section, so the later "BB"
  // gets 5, after the five bytes here.
  EXPECT_EQ(output.add_contribution(DW_SECT_ABBREV, bytes_of("AAAAA"), 5), 0u);
  unsigned char info1[10] = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'};
  EXPECT_EQ(output.add_contribution(DW_SECT_INFO, info1, 10), 0u);
  EXPECT_EQ(output.add_contribution(DW_SECT_LINE, bytes_of("LLL"), 3), 0u);
  EXPECT_EQ(output.add_contribution(DW_SECT_ABBREV, bytes_of("BB"), 2), 5u);
  unsigned char info2[7] = {'a', 'b', 'c', 'd', 'e', 'f', 'g'};
  EXPECT_EQ(output.add_contribution(DW_SECT_INFO, info2, 7), 10u);
  output.add_contribution(DW_SECT_MACRO, new unsigned char[1], 0);
  Stringpool::Key key;
  output.string_pool().add_with_length("x", 1, true, &key);
  output.string_pool().add_with_length("yy", 2, true, &key);
  output.set_have_strings();
  // Info bytes already sit right behind the file header, at 52 to 68. The other kinds wait for
  // this call, which places abbrev at 69 and line at 76; the strings then follow at 79.
  output.write_pending_sections();
  output.write_string_section();
  auto cu = std::make_unique<Unit_record>();
  cu->signature = 0x42;
  cu->contribution[DW_SECT_INFO] = {0, 10};
  cu->contribution[DW_SECT_ABBREV] = {0, 5};
  // The signature is probed first because enter_set needs a slot and takes ownership of the
  // record.
  uint32_t slot = output.cu_index().probe_slot(0x42).slot;
  output.cu_index().enter_set(slot, std::move(cu));
  write_index(&output, ".debug_cu_index", output.cu_index());
  write_index(&output, ".debug_tu_index", output.tu_index());
  // Comes after every section is written, since the name table and header table it adds cover them
  // all.
  output.write_container();
  output.close();
}

TEST(PackageWriterDeathTest, LayoutOfASmallPackage) {
  std::string path = out_dir + "/writer-small.bund";
  // The package is built in a child process, which must exit with 0 and print nothing to stderr.
  // The parent then examines the file left on disk.
  EXPECT_EXIT(
      {
        varn_test::publish_tool_run();
        build_small_package(path);
        exit(0);
      },
      ExitedWithCode(0), "^$");
  std::vector<unsigned char> f = read_file(path);
  ASSERT_GE(f.size(), 52u);

  const unsigned char ident[16] = {0x7f, 'E', 'L', 'F', 1, 1, 1};
  EXPECT_EQ(memcmp(f.data(), ident, 16), 0);
  EXPECT_EQ(load_le16(&f[16]), 1);  // ET_REL
  EXPECT_EQ(load_le16(&f[18]), 3);
  EXPECT_EQ(load_le32(&f[20]), 1u);
  EXPECT_EQ(load_le32(&f[24]), 0u);
  EXPECT_EQ(load_le32(&f[28]), 0u);
  EXPECT_EQ(load_le32(&f[36]), 0u);
  EXPECT_EQ(load_le16(&f[40]), 52);
  EXPECT_EQ(load_le16(&f[42]), 0);
  EXPECT_EQ(load_le16(&f[44]), 0);
  EXPECT_EQ(load_le16(&f[46]), 40);
  // The null section, seven package sections and .shstrtab make nine, so .shstrtab has index 8.
  EXPECT_EQ(load_le16(&f[48]), 9);
  EXPECT_EQ(load_le16(&f[50]), 8);

  std::vector<Section_header> h = section_headers(f);
  ASSERT_EQ(h.size(), 9u);
  // Header order and file order differ: abbrev comes first here but lies behind info. The unit
  // index has a 16-byte header, 16 slots of 12 bytes, two column kinds and one row each of offsets
  // and sizes: 16 + 192 + 8 + 16 = 232.
  struct Expected {
    const char* name;
    uint32_t type, offset, size, align;
  } expected[] = {
      {"", 0, 0, 0, 0},
      // In the order in which the kinds first received a contribution.
      {".debug_abbrev.dwo", 1, 69, 7, 1},
      {".debug_info.dwo", 1, 52, 17, 1},
      {".debug_line.dwo", 1, 76, 3, 1},
      {".debug_macro.dwo", 1, 0, 0, 1},  // only empty contributions: never placed
      {".debug_str.dwo", 1, 79, 5, 1},
      {".debug_cu_index", 1, 88, 16 + 12 * 16 + 4 * 2 + 8 * 2, 8},
      {".debug_tu_index", 1, 88 + 232, 16, 8},
      {".shstrtab", 3, 88 + 232 + 16, 0, 1},
  };
  for (size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(h[i].name, expected[i].name) << i;
    EXPECT_EQ(h[i].type, expected[i].type) << i;
    EXPECT_EQ(h[i].offset, expected[i].offset) << i;
    // A zero size in the table means "not checked", which lets .shstrtab have any length. Entry 4,
    // the macro section, really must be empty.
    if (expected[i].size != 0 || i == 4) {
      EXPECT_EQ(h[i].size, expected[i].size) << i;
    }
    EXPECT_EQ(h[i].align, expected[i].align) << i;
    EXPECT_EQ(h[i].link, 0u) << i;
  }
  std::string contents(f.begin(), f.end());
  EXPECT_EQ(contents.substr(52, 17), "0123456789abcdefg");
  EXPECT_EQ(contents.substr(69, 7), "AAAAABB");
  EXPECT_EQ(contents.substr(76, 3), "LLL");
  // The explicit length keeps the NULs; without it the string would end after "x".
  EXPECT_EQ(contents.substr(79, 5), std::string("x\0yy\0", 5));
  EXPECT_EQ(contents.substr(84, 4), std::string(4, '\0'));  // alignment fill before the index
  // With no type units the index is just its header: version 2 and three zero counts.
  const unsigned char tu[16] = {2};
  EXPECT_EQ(memcmp(&f[88 + 232], tu, 16), 0);
  // .shstrtab follows without a gap; the header table at the next multiple of 4.
  uint32_t shstrtab_end = h[8].offset + h[8].size;
  EXPECT_EQ(load_le32(&f[32]), (shstrtab_end + 3) & ~3u);
  // Nothing may follow the header table.
  EXPECT_EQ(f.size(), load_le32(&f[32]) + 40u * 9);

  // An independent reader must accept the file without a warning.
  auto r = varn_test::run_program({"readelf", "-S", "-W", path});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
}

// With 0xff00 or more sections the counts move into the null section.
TEST(PackageWriterDeathTest, ManySectionsUseTheEscapes) {
  // The total is the package sections plus two. 0xfefd gives 0xfeff, which still fits. 0xfefe
  // gives 0xff00, so the count moves, while the name table's index 0xfeff stays. 0xfeff puts that
  // index at 0xff00, so both move.
  struct Case {
    uint32_t sections;  // package sections besides .shstrtab
    uint16_t shnum, shstrndx;
    uint32_t null_size, null_link;
  } cases[] = {
      {0xfefd, 0xfeff, 0xfefe, 0, 0},
      {0xfefe, 0, 0xfeff, 0xff00, 0},
      {0xfeff, 0, 0xffff, 0xff01, 0xff00},
  };
  for (const Case& c : cases) {
    std::string path = out_dir + "/writer-many.bund";
    EXPECT_EXIT(
        {
          varn_test::publish_tool_run();
          Bund_output_file output(path.c_str());
          output.initialize_from_input(3);
          unsigned char dummy = 0;
          for (uint32_t i = 0; i < c.sections; ++i)
            output.write_new_section(".debug_x", &dummy, 0, 1);
          output.write_container();
          output.close();
          exit(0);
        },
        ExitedWithCode(0), "^$");
    std::vector<unsigned char> f = read_file(path);
    ASSERT_GE(f.size(), 52u);
    // The raw fields are compared before section_headers resolves the escapes, so a wrong encoding
    // can't hide behind a right result.
    uint32_t shoff = load_le32(&f[32]);
    EXPECT_EQ(load_le16(&f[48]), c.shnum) << c.sections;
    EXPECT_EQ(load_le16(&f[50]), c.shstrndx) << c.sections;
    EXPECT_EQ(load_le32(&f[shoff + 20]), c.null_size) << c.sections;
    EXPECT_EQ(load_le32(&f[shoff + 24]), c.null_link) << c.sections;
    std::vector<Section_header> h = section_headers(f);
    ASSERT_EQ(h.size(), c.sections + 2);
    EXPECT_EQ(h.back().name, ".shstrtab");
    // Index 0 is the null section, so this is the last of the c.sections entries.
    EXPECT_EQ(h[c.sections].name, ".debug_x");
    auto r = varn_test::run_program({"readelf", "-h", path});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
  }
}

// The first case fills abbrev to 0xffffffff bytes, which is accepted, and one more byte passes the
// limit.
TEST(PackageWriterDeathTest, SizesPastThirtyTwoBitsAreFatal) {
  std::string path = out_dir + "/writer-limit.bund";
  std::string message = "^bund: fatal error: " + path +
                        ": package too large: %s would pass the 32-bit offsets and sizes of "
                        "the package format\n$";
  // Works on a copy, so the pattern keeps its %s for the next case.
  auto expect = [&](const char* what) {
    std::string m = message;
    return m.replace(m.find("%s"), 2, what);
  };
  // The lengths are only recorded or checked, never read, before the run ends.
  EXPECT_EXIT(
      {
        varn_test::publish_tool_run();
        Bund_output_file output(path.c_str());
        output.initialize_from_input(3);
        output.add_contribution(DW_SECT_ABBREV, new unsigned char[1], 0xffffffffu);
        output.add_contribution(DW_SECT_ABBREV, new unsigned char[1], 1);
        exit(0);
      },
      ExitedWithCode(1), expect(".debug_abbrev.dwo"));
  // Info is placed at once behind the 52-byte header, so this length would end at exactly
  // 0x100000000, one past the largest 32-bit value.
  EXPECT_EXIT(
      {
        varn_test::publish_tool_run();
        Bund_output_file output(path.c_str());
        output.initialize_from_input(3);
        unsigned char byte = 0;
        output.add_contribution(DW_SECT_INFO, &byte, 0xffffffffu - 51);
        exit(0);
      },
      ExitedWithCode(1), expect(".debug_info.dwo"));
  // The length alone fits and is accepted. Only placing it at offset 52 passes the limit, so the
  // error comes from write_pending_sections.
  EXPECT_EXIT(
      {
        varn_test::publish_tool_run();
        Bund_output_file output(path.c_str());
        output.initialize_from_input(3);
        output.add_contribution(DW_SECT_LINE, new unsigned char[1], 0xfffffff0u);
        output.write_pending_sections();
        exit(0);
      },
      ExitedWithCode(1), expect(".debug_line.dwo"));
}

TEST(PackageWriterDeathTest, WriteFailuresAreFatal) {
  // /dev/full takes the open and the buffered header, then fails.
  EXPECT_EXIT(
      {
        varn_test::publish_tool_run();
        Bund_output_file output("/dev/full");
        output.initialize_from_input(3);
        std::vector<unsigned char> info(100000, 1);
        output.add_contribution(DW_SECT_INFO, info.data(), info.size());
        exit(0);
      },
      ExitedWithCode(1),
      "^bund: fatal error: /dev/full: error writing section '.debug_info.dwo': No space left on "
      "device\n$");
  // With nothing but the buffered header to write, the error first shows when close flushes it.
  EXPECT_EXIT(
      {
        varn_test::publish_tool_run();
        Bund_output_file output("/dev/full");
        output.initialize_from_input(3);
        output.close();
        exit(0);
      },
      ExitedWithCode(1),
      "^bund: fatal error: /dev/full: error closing the package: No space left on device\n$");
  EXPECT_EXIT(
      {
        varn_test::publish_tool_run();
        Bund_output_file output("/nonexistent-dir/out.bund");
        output.initialize_from_input(3);
        exit(0);
      },
      ExitedWithCode(1),
      "^bund: fatal error: /nonexistent-dir/out.bund: No such file or directory\n$");
}

// The messages include the position of the failed check in tool/bund.cc, so moving code there
// means updating these patterns.
TEST(PackageWriterDeathTest, InternalErrors) {
  // section_kind_count is one past the last valid kind.
  EXPECT_EXIT(
      {
        varn_test::publish_tool_run();
        Bund_output_file output("unused.bund");
        output.add_contribution(section_kind_count, nullptr, 0);
        exit(0);
      },
      ExitedWithCode(1), "^bund: internal error in add_contribution, at tool/bund.cc:1628\n$");
  // The kind is valid here, but initialize_from_input was not called, and an info contribution
  // needs it first.
  EXPECT_EXIT(
      {
        varn_test::publish_tool_run();
        Bund_output_file output("unused.bund");
        unsigned char byte = 0;
        output.add_contribution(DW_SECT_INFO, &byte, 1);
        exit(0);
      },
      ExitedWithCode(1), "^bund: internal error in add_contribution, at tool/bund.cc:1650\n$");
}

}  // namespace
}  // namespace varn
