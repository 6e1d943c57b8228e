// The free list's first-fit allocator and the placement of pieces in a
// section with a fixed layout.
#include <gtest/gtest.h>

#include <list>
#include <string>
#include <vector>

#include "output/layout.h"
#include "output/output.h"
#include "output/output_support.h"
#include "script/script.h"
#include "support/link_run.h"
#include "support/test_target.h"

namespace varn {
namespace {

using Hole = Free_list::Hole;

// What allocate() returns when no hole fits and the list may not grow. Being the largest 64-bit
// value, it also serves in none - 2 as a minimum offset that rounding up to 16 would wrap past
// zero.
constexpr uint64_t none = ~uint64_t{0};

// One request against one list: the state before it, the arguments, and the state expected after
// it. Holes are half-open ranges [start, end), given in ascending order.
struct Allocation_case {
  const char* what;
  std::vector<Hole> holes;
  int64_t length;  // the list's length
  // Whether a piece that fits no hole may go at the end of the list and lengthen it. With no holes
  // and a length of 50, 10 bytes aligned to 16 land at 64 and the length becomes 74.
  bool extend;
  // Zero still drops remnants of up to three bytes: a piece put at 4 in [2, 100) leaves no hole
  // [2, 4). With a larger value, a placement that would leave a shorter remnant is not used,
  // though leaving no remnant at all is fine.
  int64_t min_hole;
  uint64_t request;
  // Zero asks for no alignment, just as 1 would.
  uint64_t align;
  uint64_t minoff;
  uint64_t result;
  std::vector<Hole> holes_after;
  // Differs from length only where the piece ends beyond the old end of a list that may grow.
  int64_t length_after;
  // Trimming or growing a hole in place counts as 0. Cutting one in two, or turning the space
  // skipped beyond the end into a hole, counts as 1.
  unsigned int inserted;  // holes inserted
};

// Checks the returned offset together with the holes, the length and the insertion count, because
// a right offset could still leave a wrong list behind for the next request.
TEST(FreeList, FirstFitAllocation) {
  // Two rows worth tracing. In [2, 100) with a smallest hole of 29, offset 4 would leave 2 bytes,
  // so the piece starts at 2 + 29 = 31, rounded up to 32. In [2, 40) with a smallest hole of 11,
  // the same step gives 16, but 20 bytes from there end at 36 and leave only 4, so the piece goes
  // to the next hole, at 60.
  const Allocation_case cases[] = {
      {"front of a hole", {{0, 100}}, 100, false, 0, 10, 4, 0, 0, {{10, 100}}, 100, 0},
      {"no remnant of up to three bytes before",
       {{2, 100}},
       100,
       false,
       0,
       10,
       4,
       0,
       4,
       {{14, 100}},
       100,
       0},
      {"no remnant of up to three bytes after", {{0, 100}}, 100, false, 0, 98, 0, 0, 0, {}, 100, 0},
      {"end of a hole", {{0, 100}}, 100, false, 0, 4, 0, 95, 95, {{0, 95}}, 100, 0},
      {"split", {{0, 100}}, 100, false, 0, 10, 0, 40, 40, {{0, 40}, {50, 100}}, 100, 1},
      {"alignment over the minimum offset",
       {{0, 100}},
       100,
       false,
       0,
       8,
       16,
       33,
       48,
       {{0, 48}, {56, 100}},
       100,
       1},
      {"first hole too small",
       {{0, 4}, {20, 40}},
       40,
       false,
       0,
       8,
       0,
       0,
       20,
       {{0, 4}, {28, 40}},
       40,
       0},
      {"a smallest hole refuses a short remnant",
       {{0, 100}},
       100,
       false,
       29,
       80,
       0,
       0,
       none,
       {{0, 100}},
       100,
       0},
      {"a smallest hole allows a long remnant",
       {{0, 100}},
       100,
       false,
       29,
       71,
       0,
       0,
       0,
       {{71, 100}},
       100,
       0},
      {"ending at the hole's end always fits",
       {{0, 100}},
       100,
       false,
       29,
       30,
       0,
       70,
       70,
       {{0, 70}},
       100,
       0},
      // Both remnants are held to the smallest hole: a short one before the
      // piece moves it up (aligned) past one of that size.
      {"a smallest hole moves the piece past a short remnant before it",
       {{2, 100}},
       100,
       false,
       29,
       10,
       4,
       0,
       32,
       {{2, 32}, {42, 100}},
       100,
       1},
      {"a remnant before of the smallest size stays",
       {{0, 100}},
       100,
       false,
       29,
       10,
       0,
       29,
       29,
       {{0, 29}, {39, 100}},
       100,
       1},
      {"moved up, the piece no longer fits and takes the next hole",
       {{2, 40}, {60, 100}},
       100,
       false,
       11,
       20,
       4,
       0,
       60,
       {{2, 40}, {80, 100}},
       100,
       0},
      {"empty list", {}, 100, false, 0, 10, 0, 0, none, {}, 100, 0},
      {"empty list that may grow", {}, 50, true, 0, 10, 16, 0, 64, {}, 74, 0},
      {"the last hole grows with the section", {{90, 100}}, 100, true, 0, 20, 0, 0, 90, {}, 110, 0},
      {"a hole that is not last does not grow",
       {{10, 20}},
       100,
       true,
       0,
       20,
       0,
       0,
       100,
       {{10, 20}},
       120,
       0},
      {"nothing to place", {{0, 100}}, 100, false, 0, 0, 8, 13, 16, {{0, 100}}, 100, 0},
      // A minimum offset beyond the list's end: a section that may grow
      // places the piece there, and the space before it becomes a hole.
      {"a minimum above the end of a list that may grow",
       {},
       100,
       true,
       0,
       10,
       0,
       500,
       500,
       {{100, 500}},
       510,
       1},
      {"a minimum above the end, aligned",
       {},
       100,
       true,
       0,
       10,
       16,
       500,
       512,
       {{100, 512}},
       522,
       1},
      {"a minimum below the aligned end", {}, 100, true, 0, 10, 16, 105, 112, {}, 122, 0},
      {"no remnant of up to three bytes before a minimum above the end",
       {},
       100,
       true,
       0,
       10,
       0,
       103,
       103,
       {},
       113,
       0},
      {"a smallest hole moves the piece past a short space above the end",
       {},
       100,
       true,
       11,
       10,
       4,
       104,
       112,
       {{100, 112}},
       122,
       1},
      {"a minimum above the end of a list that may not grow",
       {},
       100,
       false,
       0,
       10,
       0,
       500,
       none,
       {},
       100,
       0},
      {"a minimum above the last hole grows it",
       {{90, 100}},
       100,
       true,
       0,
       10,
       0,
       500,
       500,
       {{90, 500}},
       510,
       0},
      {"a minimum above every hole of a list that may not grow",
       {{0, 100}},
       200,
       false,
       0,
       10,
       0,
       150,
       none,
       {{0, 100}},
       200,
       0},
      {"a minimum in used space above the holes takes the end",
       {{0, 100}},
       200,
       true,
       0,
       10,
       0,
       150,
       200,
       {{0, 100}},
       210,
       0},
      // Offsets no section can have are never returned in place of them.
      {"a minimum beyond every offset",
       {{0, 100}},
       100,
       true,
       0,
       10,
       0,
       1ull << 63,
       none,
       {{0, 100}},
       100,
       0},
      {"a minimum that alignment would wrap",
       {{0, 100}},
       100,
       false,
       0,
       10,
       16,
       none - 2,
       none,
       {{0, 100}},
       100,
       0},
      {"a length beyond every offset",
       {{0, 100}},
       100,
       true,
       0,
       1ull << 63,
       0,
       0,
       none,
       {{0, 100}},
       100,
       0},
      {"a length past the largest offset from the end",
       {},
       100,
       true,
       0,
       (1ull << 63) - 50,
       0,
       0,
       none,
       {},
       100,
       0},
      {"nothing to place at a minimum that alignment would wrap",
       {{0, 100}},
       100,
       false,
       0,
       0,
       16,
       none - 2,
       none,
       {{0, 100}},
       100,
       0},
  };
  for (const Allocation_case& c : cases) {
    Free_list list;
    list.init(c.length, c.extend);
    // Replaces the hole that init() makes over the whole length, so a row without holes really
    // starts with none.
    list.holes().assign(c.holes.begin(), c.holes.end());
    list.set_min_hole_size(c.min_hole);
    // The counter is static and adds up over every list in the process, so only the difference
    // across the one call below means anything.
    unsigned int inserted_before = Free_list::num_holes_inserted;
    EXPECT_EQ(list.allocate(c.request, c.align, c.minoff), c.result) << c.what;
    std::vector<Hole> after(list.holes().begin(), list.holes().end());
    // The loop below indexes both vectors with the same i, so a size mismatch has to stop the test
    // here.
    ASSERT_EQ(after.size(), c.holes_after.size()) << c.what;
    for (size_t i = 0; i < after.size(); ++i) {
      EXPECT_EQ(after[i].start, c.holes_after[i].start) << c.what << " " << i;
      EXPECT_EQ(after[i].end, c.holes_after[i].end) << c.what << " " << i;
    }
    EXPECT_EQ(list.length(), c.length_after) << c.what;
    EXPECT_EQ(Free_list::num_holes_inserted - inserted_before, c.inserted) << c.what;
  }
}

// The first request looks at [0, 4) and [8, 12), both too short for 10 bytes, and then takes the
// front of [20, 100): three visits for one allocation.
TEST(FreeList, Counters) {
  Free_list list;
  list.init(100, false);
  list.holes().assign({{0, 4}, {8, 12}, {20, 100}});
  const unsigned int allocates = Free_list::num_allocates;
  const unsigned int visits = Free_list::num_free_list_visits;
  EXPECT_EQ(list.allocate(10, 0, 0), 20u);
  // A request for no bytes returns the aligned minimum offset without searching, so it adds to
  // neither counter.
  EXPECT_EQ(list.allocate(0, 0, 0), 0u);
  EXPECT_EQ(Free_list::num_allocates - allocates, 1u);
  EXPECT_EQ(Free_list::num_free_list_visits - visits, 3u);
}

// The checks run in the child, and each exits with its own status, so the status seen by the
// parent tells which placement was wrong.
TEST(FreeList, FixedLayoutPlacesPiecesInHoles) {
  auto result = varn_test::run_linked(
      [](General_options& options) {
        // Turns on the trace of allocate() calls that the expected error output is made of.
        options.debug.parse_argument("--debug", "incremental", nullptr, &options);
      },
      [] {
        Output_section section(".data", elf::SHF_ALLOC);
        // The fixed layout, address, file offset and free list must all be in place before the
        // first attachment, since attaching a piece places it at once.
        section.set_has_fixed_layout();
        section.set_address(0x1000);
        section.set_file_offset(0x100);
        section.free_list().init(100, false);
        auto* first = new Output_data_const("abc");
        auto* second = new varn_test::Late_piece(6, 4);
        // The size has to be set before attaching for the piece to be given a hole; the piece
        // called late leaves this out on purpose.
        second->set_data_size(6);
        auto* late = new varn_test::Late_piece(5, 1);
        section.attach_section_data(first);
        section.attach_section_data(second);
        section.attach_section_data(late);
        if (first->address() != 0x1000 || first->offset() != 0x100) exit(3);
        // [3, 100) leaves no remnant before 4.
        if (second->address() != 0x1004 || second->offset() != 0x104) exit(4);
        // A piece without a size takes the section's start.
        if (late->address() != 0x1000 || late->offset() != 0) exit(5);
        // The second piece covers [4, 10). The single byte at 3 is too short to be kept as a hole,
        // so the first hole left starts at 10.
        if (section.free_list().holes().front().start != 10) exit(6);
        exit(0);
      });
  EXPECT_EQ(result.status, 0) << result.err;
  // There are two calls for three pieces: the one without a size never asks the free list. The
  // numbers are the length, the alignment and the minimum offset.
  EXPECT_EQ(result.err,
            "bund: Free_list::allocate(00000003, 0, 00000000)\n"
            "bund: Free_list::allocate(00000006, 4, 00000000)\n");
}

// A .debug_info section made for a script gets the unit filler, whose
// smallest hole is 11 bytes.  A 2-byte piece and then an 8-byte piece
// aligned to 4 would leave the hole [2, 4), which no unit fills: the second
// piece goes past a hole of at least 11 bytes instead, and every hole is
// written as an empty unit.
TEST(FreeList, AlignedAttachmentLeavesNoHoleTooSmallToFill) {
  varn_test::Test_target target;
  auto result = varn_test::run_linked(
      [] {
        Script_state state;
        Output_layout layout(&state);
        Output_section* section = layout.make_output_section_for_script(".debug_info", 0, false);
        // The placement below depends on this value, so it is checked first. It has to survive the
        // init() call further down, or the second piece would land at 4.
        if (section->free_list().min_hole_size() != 11) exit(3);
        section->set_has_fixed_layout();
        section->set_file_offset(0);
        section->free_list().init(48, false);
        // Both pieces live on the stack of this function, and the section reads them again when it
        // is written, so they must stay in scope until then.
        Output_data_const two("AB");
        varn_test::Late_piece eight(8, 4, 'p');
        eight.set_data_size(8);
        section->attach_section_data(&two);
        // After the first piece the hole is [2, 48). Offset 4 would leave 2 bytes, so the piece
        // starts at 2 + 11 = 13, rounded up to 16. That leaves holes of 14 and 24 bytes, both long
        // enough for a unit.
        section->attach_section_data(&eight);
        printf("%lld %lld\n", static_cast<long long>(two.offset()),
               static_cast<long long>(eight.offset()));
        for (const Free_list::Hole& hole : section->free_list().holes())
          printf("[%lld, %lld)\n", static_cast<long long>(hole.start),
                 static_cast<long long>(hole.end));
        varn_test::Image image(48);
        section->write(image.file());
        // The image contains zero bytes, so it is written by count and not as a C string.
        fwrite(image.all().data(), 1, 48, stdout);
      },
      &target);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  // Each hole is a version 4 unit of the hole's length with no entries.
  auto empty_unit = [](uint32_t length) {
    std::string unit(length, '\0');
    // The length field does not count its own four bytes: 10 for the 14-byte hole, 20 for the
    // 24-byte one. One byte is enough for such values in a little-endian field.
    unit[0] = static_cast<char>(length - 4);
    unit[4] = 4;
    // The address size is the last byte of the header, at offset 10, which is why no hole under 11
    // bytes can hold a unit.
    unit[10] = 4;
    return unit;
  };
  // The pieces and units add up to the whole image, 2 + 14 + 8 + 24 = 48 bytes, so no byte goes
  // unchecked.
  EXPECT_EQ(result.out, "0 16\n[2, 16)\n[24, 48)\n" + std::string("AB") + empty_unit(14) +
                            std::string(8, 'p') + empty_unit(24));
}

// The free list is never given a length here, so it has no hole and may not grow, and even three
// bytes find no place.
TEST(FreeList, OutOfPatchSpaceEndsTheRunWithStatusTwo) {
  auto result = varn_test::run_linked([] {
    Output_section section(".debug_info", 0);
    section.set_has_fixed_layout();
    section.set_file_offset(0);
    section.attach_section_data(new Output_data_const("abc"));
  });
  // Status 2 sets this fatal error apart from internal errors, which end a run with status 1.
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.err,
            "bund: fatal error: out of patch space in section .debug_info; relink with "
            "--incremental-full\n");
}

}  // namespace
}  // namespace varn
