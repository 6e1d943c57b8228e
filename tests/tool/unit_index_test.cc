// The unit indexes: probe order, growth, duplicates and the exact bytes of
// the index section.
#include "tool/bund_index.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/byte_order.h"
#include "core/diagnostics.h"
#include "core/parameters.h"
#include "options/options.h"
#include "tool/bund_output.h"
#include "tool/tool_helper.h"

namespace varn {
namespace {

using ::testing::ExitedWithCode;

std::unique_ptr<Unit_record> unit(uint64_t signature, uint32_t info_offset = 0,
                                  uint32_t info_size = 0) {
  auto record = std::make_unique<Unit_record>();
  record->signature = signature;
  record->contribution[DW_SECT_INFO] = {info_offset, info_size};
  return record;
}

// Enters SIGNATURE and returns the slot it went to.
uint32_t enter(Unit_index* index, uint64_t signature) {
  Unit_index::Probe probe = index->probe_slot(signature);
  EXPECT_FALSE(probe.found);
  index->enter_set(probe.slot, unit(signature));
  return probe.slot;
}

TEST(UnitIndex, ProbeOrderOfCollidingSignatures) {
  Unit_index index;
  EXPECT_EQ(index.capacity(), 0u);
  // All four start at slot 5 (low 32 bits AND 15); the high half gives the step.
  EXPECT_EQ(enter(&index, 0x0000000000000005), 5u);
  EXPECT_EQ(index.capacity(), 16u);
  EXPECT_EQ(enter(&index, 0x0000000200000005), 8u);   // step 3
  EXPECT_EQ(enter(&index, 0x0000000400000015), 10u);  // step 5; bit 4 of the low half is masked
  EXPECT_EQ(enter(&index, 0x0000000e00000005), 4u);   // step 15: 5 -> 4
  // A step that would be even is made odd, so every slot stays reachable.
  EXPECT_EQ(enter(&index, 0x0000001000000008), 9u);  // high 0x10 AND 15 = 0, step 1: 8 -> 9
  EXPECT_EQ(enter(&index, 0x0000000000000004), 6u);  // step 1: 4 -> 5 -> 6

  EXPECT_EQ(index.count(), 6u);
  const uint32_t expected_rows[16] = {0, 0, 0, 0, 4, 1, 6, 0, 2, 5, 3, 0, 0, 0, 0, 0};
  for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(index.rows()[i], expected_rows[i]) << i;
  EXPECT_EQ(index.signatures()[10], 0x0000000400000015u);

  Unit_index::Probe probe = index.probe_slot(0x0000000200000005);
  EXPECT_TRUE(probe.found);
  EXPECT_EQ(probe.slot, 8u);
  probe = index.probe_slot(0x0000000600000005);  // step 7: 5, 12 (free)
  EXPECT_FALSE(probe.found);
  EXPECT_EQ(probe.slot, 12u);
}

TEST(UnitIndex, GrowsWhenTwoThirdsFull) {
  Unit_index index;
  for (uint64_t i = 0; i < 10; ++i) enter(&index, (i << 32) | 3);
  EXPECT_EQ(index.capacity(), 16u);  // 2 x 16 >= 3 x 10
  enter(&index, 0xa00000003);
  EXPECT_EQ(index.capacity(), 32u);  // 2 x 16 < 3 x 11
  EXPECT_EQ(index.count(), 11u);
  // Re-entered in the order of the old slots, probing with the new mask: the
  // rows keep their values, so the unit order is unchanged.
  for (uint64_t i = 0; i <= 10; ++i) {
    Unit_index::Probe probe = index.probe_slot((i << 32) | 3);
    ASSERT_TRUE(probe.found) << i;
    EXPECT_EQ(index.rows()[probe.slot], i + 1);
    EXPECT_EQ(index.units()[i]->signature, (i << 32) | 3);
  }
  for (int i = 11; i < 22; ++i) enter(&index, 0x1234500000000ull * i);
  EXPECT_EQ(index.capacity(), 64u);  // 2 x 32 < 3 x 22
}

TEST(UnitIndex, EmptyIndexIsItsHeader) {
  Unit_index index;
  ASSERT_EQ(index_section_size(index), 16u);
  unsigned char bytes[16];
  fill_index_section(index, false, bytes, sizeof bytes);
  const unsigned char expected[16] = {2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(memcmp(bytes, expected, 16), 0);
}

TEST(UnitIndex, SectionLayout) {
  Unit_index index;
  auto a = unit(0x1111111100000001, 0, 0x20);
  a->contribution[DW_SECT_ABBREV] = {0, 0x30};
  a->contribution[DW_SECT_STR_OFFSETS] = {0x40, 0x50};
  auto b = unit(0x2222222200000001, 0x20, 0x60);
  b->contribution[DW_SECT_ABBREV] = {0x30, 0x70};
  uint32_t slot_a = index.probe_slot(a->signature).slot;
  index.enter_set(slot_a, std::move(a));
  uint32_t slot_b = index.probe_slot(b->signature).slot;
  index.enter_set(slot_b, std::move(b));
  // K = 3 (info, abbrev, str_offsets), U = 2, S = 16.
  uint64_t size = index_section_size(index);
  ASSERT_EQ(size, 16u + 12 * 16 + 4 * 3 + 8 * 2 * 3);
  std::vector<unsigned char> bytes(size);
  fill_index_section(index, false, bytes.data(), size);
  auto u32 = [&](size_t offset) { return load_le32(&bytes[offset]); };
  EXPECT_EQ(u32(0), 2u);
  EXPECT_EQ(u32(4), 3u);
  EXPECT_EQ(u32(8), 2u);
  EXPECT_EQ(u32(12), 16u);
  // Slot 1 holds a; b probes on with step (0x22222222 AND 15) OR 1 = 3.
  EXPECT_EQ(load_le64(&bytes[16 + 8 * 1]), 0x1111111100000001u);
  EXPECT_EQ(load_le64(&bytes[16 + 8 * 4]), 0x2222222200000001u);
  size_t rows = 16 + 8 * 16;
  EXPECT_EQ(u32(rows + 4 * 1), 1u);
  EXPECT_EQ(u32(rows + 4 * 4), 2u);
  EXPECT_EQ(u32(rows), 0u);
  size_t columns = rows + 4 * 16;
  EXPECT_EQ(u32(columns), 1u);
  EXPECT_EQ(u32(columns + 4), 3u);
  EXPECT_EQ(u32(columns + 8), 6u);
  size_t offsets = columns + 12;
  const uint32_t expected_offsets[6] = {0, 0, 0x40, 0x20, 0x30, 0};
  const uint32_t expected_sizes[6] = {0x20, 0x30, 0x50, 0x60, 0x70, 0};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(u32(offsets + 4 * i), expected_offsets[i]) << i;
    EXPECT_EQ(u32(offsets + 24 + 4 * i), expected_sizes[i]) << i;
  }
}

TEST(UnitIndexDeathTest, DuplicateCompilationUnitWarns) {
  EXPECT_EXIT(
      {
        varn_test::publish_tool_run();
        Bund_output_file output("out.bund");
        add_cu_entry(&output, unit(0xabc, 0, 10), "a.dwo");
        add_cu_entry(&output, unit(0xdef, 10, 10), "b.dwo");
        add_cu_entry(&output, unit(0xabc, 20, 10), "c.dwo");
        add_cu_entry(&output, unit(0xdef, 30, 10), "b.dwo");
        add_cu_entry(&output, unit(0, 40, 10), "c.dwo");
        bool ok = output.cu_index().count() == 3 &&
                  output.cu_index().units()[0]->contribution[DW_SECT_INFO].offset == 0 &&
                  Run_context::published_errors()->warning_count() == 2;
        exit(ok ? 0 : 3);
      },
      ExitedWithCode(0),
      "^bund: warning: c.dwo: duplicate entry for CU \\(dwo_id 0xabc\\), first packaged from "
      "a.dwo\n"
      "bund: warning: b.dwo: duplicate entry for CU \\(dwo_id 0xdef\\), first packaged from "
      "b.dwo\n$");
}

TEST(UnitIndexDeathTest, TypeUnitsUseTheRememberedSlot) {
  EXPECT_EXIT(
      {
        varn_test::publish_tool_run();
        Bund_output_file output("out.bund");
        bool ok = !find_type_unit(&output, 0x77);
        ok = ok && output.last_type_signature == 0x77 && output.last_type_slot == 7;
        add_tu_entry(&output, unit(0x77));
        ok = ok && find_type_unit(&output, 0x77) && output.last_type_slot == 7;
        // An entry whose signature is not the last looked up probes anew.
        add_tu_entry(&output, unit(0x17));
        ok = ok && output.tu_index().count() == 2 && output.tu_index().rows()[8] == 2;
        exit(ok ? 0 : 3);
      },
      ExitedWithCode(0), "^$");
}

}  // namespace
}  // namespace varn
