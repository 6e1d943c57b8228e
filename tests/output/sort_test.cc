// The orders in which an output section sorts its entries.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/dirsearch.h"
#include "core/elf_constants.h"
#include "core/fileread.h"
#include "output/output.h"
#include "output/output_support.h"
#include "support/link_run.h"
#include "support/test_relobj.h"

namespace varn {
namespace {

using varn_test::internal_error;
using varn_test::Test_relobj;
using varn_test::Test_section;
using Input_section = Output_section::Input_section;

// Objects named by file, each with sections named by the test.
class Objects {
 public:
  // Section NAME in a new object FILE; returns its entry.
  Input_section add(const std::string& file, const std::string& name,
                    unsigned int order_index = 0) {
    // The object holds a single section of 4 bytes with alignment 1. The entry below repeats those
    // numbers and names the section by index 1, because index 0 is the reserved null section in
    // ELF.
    objects_.push_back(std::make_unique<Test_relobj>(
        file, std::vector<Test_section>{{name, elf::SHT_PROGBITS, elf::SHF_ALLOC, 4, 1, 0, ""}}));
    Input_section entry(objects_.back().get(), 1, 4, 1);
    // Only the sort by section-ordering input uses this index; 0 stands for a section no pattern
    // matched.
    entry.set_section_order_index(order_index);
    return entry;
  }

 private:
  // The entries refer to these objects, so an Objects must outlive every section filled from it.
  // The unique_ptr keeps an object's address stable while the vector grows.
  std::vector<std::unique_ptr<Test_relobj>> objects_;
};

// The entries of SECTION, one "file:name" line each ("piece" for data).
std::string listing(Output_section& section) {
  std::string text;
  for (const Input_section& entry : section.input_sections()) {
    // A data piece has no object or section name to print, so it must be told apart before
    // relobj() is used.
    if (entry.is_output_section_data())
      text += "piece\n";
    else
      text += entry.relobj()->name() + ":" + entry.relobj()->get_section_name(entry.shndx()) + "\n";
  }
  return text;
}

// One row of the table: entries lists the input order and expected the listing after the sort. The
// section's name and type and the option's value together select the comparison.
struct Sort_case {
  const char* what;
  const char* section;
  uint32_t type;
  const char* sort_section;                                  // the option's value
  std::vector<std::pair<std::string, std::string>> entries;  // file, section name
  std::string expected;
};

// Sorts the entries in a child with the options published; returns the
// listing it printed.
std::string sorted(const Sort_case& c) {
  // Objects and section are built before the run starts, and the sort happens inside it. Only the
  // printed listing comes back, so the caller's section stays unsorted.
  Objects objects;
  Output_section section(c.section, elf::SHF_ALLOC);
  section.set_type(c.type);
  // Without this mark, or the one for a specified input order, the sort ends in an internal error,
  // as NothingToSortBy shows.
  section.set_must_sort_attached_input_sections();
  for (const auto& [file, name] : c.entries)
    section.add_script_input_section(objects.add(file, name));
  auto result = varn_test::run_linked(
      [&](General_options& options) { options.sort_section.value = c.sort_section; },
      [&] {
        section.sort_attached_input_sections();
        printf("%s", listing(section).c_str());
        // Ends the child as soon as the listing is written; exit() also flushes standard output.
        exit(0);
      });
  EXPECT_EQ(result.status, 0) << c.what << "\n" << result.err;
  return result.out;
}

TEST(SortOrders, Table) {
  // For the array types the sort goes by priority, even when the option says "name". A number
  // after .init_array or .fini_array counts as it stands, while one after .ctors or .dtors is
  // subtracted from 65535. So .ctors.65435 has priority 100, ties with .init_array.00100 and comes
  // first by name; .dtors.00200 becomes 65335 and precedes .dtors.00100 at 65435. A section
  // without a number goes last.
  const uint32_t init = elf::SHT_INIT_ARRAY;
  const uint32_t progbits = elf::SHT_PROGBITS;
  // For other types, "name" compares plain names. With "none", .text puts the prefixes unlikely,
  // exit, startup, hot and sorted first, in that order, and leaves the rest in input order. Other
  // sections put crtbegin files first and crtend files last, ignoring the directory and allowing
  // one extra character, so crtbeginT.o matches and crtbeginXY.o does not. Equal keys keep their
  // input order, which the repeated names check.
  const Sort_case cases[] = {
      // Equal priorities fall through to the names.
      {"init/fini: priorities, then names",
       ".init_array",
       init,
       "none",
       {{"a.o", ".init_array.00100"}, {"b.o", ".init_array"}, {"c.o", ".ctors.65435"}},
       "c.o:.ctors.65435\na.o:.init_array.00100\nb.o:.init_array\n"},
      {"init/fini: ascending array priorities, descending table priorities",
       ".fini_array",
       elf::SHT_FINI_ARRAY,
       "name",
       {{"a.o", ".fini_array.00200"},
        {"b.o", ".dtors.00100"},
        {"c.o", ".fini_array.00100"},
        {"d.o", ".dtors.00200"}},
       "c.o:.fini_array.00100\na.o:.fini_array.00200\nd.o:.dtors.00200\nb.o:.dtors.00100\n"},
      // Between plain .ctors and .dtors the names decide.
      {"init/fini: plain .ctors and .dtors follow a plain .init_array",
       ".preinit_array",
       elf::SHT_PREINIT_ARRAY,
       "none",
       {{"a.o", ".ctors"}, {"b.o", ".init_array"}, {"c.o", ".ctors"}, {"d.o", ".dtors"}},
       "b.o:.init_array\na.o:.ctors\nc.o:.ctors\nd.o:.dtors\n"},
      {"init/fini: trailing characters give priority 0",
       ".init_array",
       init,
       "none",
       {{"a.o", ".init_array.00100"}, {"b.o", ".init_array"}, {"c.o", ".init_array.12x"}},
       "c.o:.init_array.12x\na.o:.init_array.00100\nb.o:.init_array\n"},
      {"init/fini: equal names keep input order",
       ".init_array",
       init,
       "none",
       {{"b.o", ".init_array.5"}, {"a.o", ".init_array.5"}},
       "b.o:.init_array.5\na.o:.init_array.5\n"},
      {"name order",
       ".data",
       progbits,
       "name",
       {{"a.o", ".data.b"}, {"b.o", ".data"}, {"c.o", ".data.a"}, {"d.o", ".data"}},
       "b.o:.data\nd.o:.data\nc.o:.data.a\na.o:.data.b\n"},
      {"name order beats the .text prefixes",
       ".text",
       progbits,
       "name",
       {{"a.o", ".text.unlikely"}, {"b.o", ".text.hot"}},
       "b.o:.text.hot\na.o:.text.unlikely\n"},
      {"text prefixes",
       ".text",
       progbits,
       "none",
       {{"k.o", ".text.k"},
        {"j.o", ".text.sorted.j"},
        {"i.o", ".text.hot.i"},
        {"h.o", ".text.startup.h"},
        {"g.o", ".text.exit.g"},
        {"f.o", ".text.unlikely.f"},
        {"a.o", ".text"}},
       "f.o:.text.unlikely.f\ng.o:.text.exit.g\nh.o:.text.startup.h\ni.o:.text.hot.i\n"
       "j.o:.text.sorted.j\nk.o:.text.k\na.o:.text\n"},
      {"text prefixes: .text.sorted by name, others in input order",
       ".text",
       progbits,
       "none",
       {{"a.o", ".text.sorted.b"},
        {"b.o", ".text.hot.z"},
        {"c.o", ".text.sorted.a"},
        {"d.o", ".text.sorted.b"},
        {"e.o", ".text.hot.a"}},
       "b.o:.text.hot.z\ne.o:.text.hot.a\nc.o:.text.sorted.a\na.o:.text.sorted.b\n"
       "d.o:.text.sorted.b\n"},
      {"default order: the runtime's start and end files",
       ".data",
       progbits,
       "none",
       {{"crtbegin.o", ".data"},
        {"a.o", ".data"},
        {"/usr/lib/crtend.o", ".data"},
        {"lib/crtbeginT.o", ".data"},
        {"crtbeginXY.o", ".data"},
        {"crtendS.o", ".data"}},
       "crtbegin.o:.data\nlib/crtbeginT.o:.data\na.o:.data\ncrtbeginXY.o:.data\n"
       "/usr/lib/crtend.o:.data\ncrtendS.o:.data\n"},
      {"default order: sections with a priority last, then names",
       ".ctors",
       progbits,
       "none",
       {{"a.o", ".ctors.00200"}, {"b.o", ".ctors.b"}, {"c.o", ".ctors"}, {"d.o", ".ctors"}},
       "c.o:.ctors\nd.o:.ctors\na.o:.ctors.00200\nb.o:.ctors.b\n"},
  };
  for (const Sort_case& c : cases) EXPECT_EQ(sorted(c), c.expected) << c.what;
}

TEST(SortOrders, DataPiecesAndOrderIndexes) {
  Objects objects;
  // Nothing in an output section owns the data attached to it.
  auto piece_owner = std::make_unique<Output_data_const>("x");
  // The raw pointer goes to the section while piece_owner keeps the data alive until the test
  // ends.
  Output_data_const* piece = piece_owner.get();
  Output_section section(".data.rel", elf::SHF_ALLOC);
  section.set_must_sort_attached_input_sections();
  section.add_script_input_section(objects.add("a.o", ".data.rel.z"));
  section.attach_section_data(piece);
  // Its name sorts before .data.rel.z, so the last place in the result can only come from the file
  // name crtend.o.
  section.add_script_input_section(objects.add("crtend.o", ".data.rel.a"));
  auto result = varn_test::run_linked([&] {
    // The piece sorts under the section's own name and never as a start or
    // end file.
    section.sort_attached_input_sections();
    printf("%s", listing(section).c_str());
    exit(0);
  });
  EXPECT_EQ(result.out, "piece\na.o:.data.rel.z\ncrtend.o:.data.rel.a\n") << result.err;

  // Without the must-sort flag the positions of a section-ordering input
  // decide; entries no pattern matched come first.
  Output_section ordered(".text", elf::SHF_ALLOC);
  // Selects the sort by index. The indexes 3, 0, 1, 3, 0 of a.o to e.o come out as 0, 0, 1, 3, 3,
  // with ties in input order: b.o, e.o, c.o, a.o, d.o.
  ordered.set_input_section_order_specified();
  ordered.add_script_input_section(objects.add("a.o", ".text.a", 3));
  ordered.add_script_input_section(objects.add("b.o", ".text.b", 0));
  ordered.add_script_input_section(objects.add("c.o", ".text.c", 1));
  ordered.add_script_input_section(objects.add("d.o", ".text.d", 3));
  ordered.add_script_input_section(objects.add("e.o", ".text.e", 0));
  ordered.sort_attached_input_sections();
  EXPECT_EQ(listing(ordered), "b.o:.text.b\ne.o:.text.e\nc.o:.text.c\na.o:.text.a\nd.o:.text.d\n");
  EXPECT_TRUE(ordered.attached_input_sections_are_sorted());

  // A second sort does nothing.
  ordered.add_script_input_section(objects.add("f.o", ".text.f", 0));
  ordered.sort_attached_input_sections();
  EXPECT_EQ(ordered.input_sections().back().relobj()->name(), "f.o");
}

TEST(SortOrders, SizingSortsFirstAndNamesAreReadUnderTheFileLock) {
  Objects objects;
  Output_section section(".data", elf::SHF_ALLOC);
  section.set_must_sort_attached_input_sections();
  section.add_script_input_section(objects.add("b.o", ".data.b"));
  // Kept as a separate copy so that the file of its object can be asked about its lock after the
  // sort.
  Input_section a = objects.add("a.o", ".data.a");
  section.add_script_input_section(a);
  auto result = varn_test::run_linked([&] {
    // No explicit sort here: computing the provisional size has to sort first, or the listing
    // would still start with b.o.
    section.compute_provisional_size();
    printf("%s", listing(section).c_str());
    // The exit status carries the lock state out of the child: 3 if the file is still locked after
    // its names were read, 0 if the lock was released.
    exit(a.relobj()->input_file()->file().is_locked() ? 3 : 0);
  });
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "a.o:.data.a\nb.o:.data.b\n");
}

// Neither kind of sorting was requested for this section, so the call ends the process with status
// 1. EXPECT_EXIT runs it in a child, which keeps the test program alive.
TEST(SortOrdersDeathTest, NothingToSortBy) {
  EXPECT_EXIT(Output_section(".text", elf::SHF_ALLOC).sort_attached_input_sections(),
              ::testing::ExitedWithCode(1),
              internal_error("sort_attached_input_sections", "output/output.cc", 3623));
}

}  // namespace
}  // namespace varn
