/*
 * Keeps the package's units in open-addressed hash tables and writes each table out as an index
 * section. A unit goes in by a probe for its signature, which yields a slot, and then by
 * enter_set, which appends the record to units_ and stores its 1-based position in that slot. A
 * slot number is good only until the next entry, since entering may grow the table and move
 * everything. Writing computes the section size first, then fills a buffer of exactly that size
 * from the same slot arrays and records.
 */
#include "tool/bund_index.h"

#include <bit>
#include <cstring>

#include "core/byte_order.h"
#include "core/diagnostics.h"
#include "tool/bund_output.h"

namespace varn {

namespace {

constexpr Check_site enter_slot_site{"tool/bund.cc", 1762, "enter_set"};
constexpr Check_site enter_free_site{"tool/bund.cc", 1774, "enter_set"};
constexpr Check_site grow_probe_site{"tool/bund.cc", 1821, "grow"};
constexpr Check_site grow_count_site{"tool/bund.cc", 1827, "grow"};
// The four sites below are template arguments of put_table, so that the offsets table and the
// sizes table each report a failed check under their own site.
constexpr Check_site offsets_units_site{"tool/bund.cc", 2032, "write_index"};
constexpr Check_site offsets_kind_site{"tool/bund.cc", 2043, "write_index"};
constexpr Check_site sizes_units_site{"tool/bund.cc", 2052, "write_index"};
constexpr Check_site sizes_kind_site{"tool/bund.cc", 2063, "write_index"};
constexpr Check_site size_site{"tool/bund.cc", 2068, "write_index"};

// Must be a power of two, because Probe_sequence masks with capacity - 1; grow only doubles it,
// which keeps that true.
constexpr uint32_t initial_capacity = 16;

// Writes one row per unit with FIELD of each used kind's contribution; a
// kind that is not used must have no piece in any unit.
template <const Check_site& units_site, const Check_site& kind_site, typename Put>
void put_table(const Unit_index& index, uint32_t used, uint32_t Unit_contribution::*field,
               Put& put32) {
  const auto& records = index.units();
  for (uint32_t row = 0; row < index.count(); ++row) {
    VARN_CHECK(row < records.size(), units_site);
    // Kinds run upwards as in the column header that fill_index_section writes, so each value
    // falls under its own column.
    for (uint32_t kind = 1; kind < section_kind_count; ++kind) {
      const Unit_contribution& c = records[row]->contribution[kind];
      if (used & (1u << kind))
        put32(c.*field);
      else
        VARN_CHECK(c.size == 0, kind_site);
    }
  }
}

// Whether the table grows once it holds COUNT units in CAPACITY slots.
inline bool needs_growth(uint64_t capacity, uint64_t count) { return 2 * capacity < 3 * count; }

}  // namespace

Unit_index::Probe Unit_index::probe_slot(uint64_t signature) {
  if (capacity_ == 0) {
    capacity_ = initial_capacity;
    signatures_ = std::make_unique<uint64_t[]>(capacity_);
    rows_ = std::make_unique<uint32_t[]>(capacity_);
  }
  // Signature 0x0000000200000005 in 16 slots starts at slot 5 and steps by (2 & 15) | 1 = 3,
  // giving 5, 8, 11 and so on. The walk ends because growth keeps some slots free and the odd step
  // reaches every slot. A nonzero row, not the signature, marks a slot as taken.
  Probe_sequence probes(signature, capacity_);
  while (rows_[probes.slot()] != 0 && signatures_[probes.slot()] != signature) probes.next();
  return Probe{rows_[probes.slot()] != 0, probes.slot()};
}

void Unit_index::enter_set(uint32_t slot, std::unique_ptr<Unit_record> unit) {
  VARN_CHECK(slot < capacity_, enter_slot_site);
  for (uint32_t kind = 1; kind < section_kind_count; ++kind)
    if (unit->contribution[kind].size != 0) used_kinds_ |= 1u << kind;
  // Read before the move below, which leaves the unit pointer null.
  uint64_t signature = unit->signature;
  units_.push_back(std::move(unit));
  VARN_CHECK(signatures_[slot] == 0, enter_free_site);
  signatures_[slot] = signature;
  // The size after the push is the 1-based position: the first unit gets row 1, so 0 is left to
  // mean an empty slot.
  rows_[slot] = static_cast<uint32_t>(units_.size());
  ++count_;
  // With 16 slots the tenth unit stays (32 < 30 is false) and the eleventh doubles the table to 32
  // (32 < 33). After that the caller's slot number no longer applies.
  if (needs_growth(capacity_, count_)) grow();
}

bool Unit_index::next_entry_exceeds_limit() const {
  // An index not yet probed has no slots, so it is judged by the size its first probe will give
  // it.
  uint64_t capacity = capacity_ == 0 ? initial_capacity : capacity_;
  // Doubling to max_capacity is already refused, so the largest table has half that many slots, 1
  // << 27.
  return needs_growth(capacity, count_ + 1ull) && 2 * capacity >= max_capacity;
}

// Rehashes into twice the slots. The row numbers are carried over unchanged, so the records in
// units_ stay where they are and keep their order.
void Unit_index::grow() {
  uint32_t old_capacity = capacity_;
  uint32_t old_count = count_;
  std::unique_ptr<uint64_t[]> old_signatures = std::move(signatures_);
  std::unique_ptr<uint32_t[]> old_rows = std::move(rows_);
  capacity_ = 2 * old_capacity;
  signatures_ = std::make_unique<uint64_t[]>(capacity_);
  rows_ = std::make_unique<uint32_t[]>(capacity_);
  // Counted again from zero while the slots are refilled, so that the check at the end can tell
  // whether a unit was lost.
  count_ = 0;
  for (uint32_t i = 0; i < old_capacity; ++i) {
    if (old_rows[i] == 0) continue;
    Probe probe = probe_slot(old_signatures[i]);
    VARN_CHECK(!probe.found, grow_probe_site);
    signatures_[probe.slot] = old_signatures[i];
    rows_[probe.slot] = old_rows[i];
    ++count_;
  }
  VARN_CHECK(count_ == old_count, grow_count_site);
}

namespace {

void report_duplicate_cu(const Unit_index& index, uint32_t slot, const char* input) {
  const Unit_record& first = index.unit_in_slot(slot);
  report_warning(_("%s: duplicate entry for CU (dwo_id 0x%llx), first packaged from %s"), input,
                 static_cast<unsigned long long>(first.signature),
                 index.source(first.source).c_str());
}

}  // namespace

uint32_t Unit_index::add_source(const char* name) {
  // Only the last name is compared: inputs a, a, b get the numbers 0, 0, 1, but a return to a
  // after b would get 2.
  if (sources_.empty() || sources_.back() != name) sources_.emplace_back(name);
  return static_cast<uint32_t>(sources_.size() - 1);
}

bool cu_entry_present(Bund_output_file* output, uint64_t dwo_id, const char* input) {
  Unit_index& index = output->cu_index();
  Unit_index::Probe probe = index.probe_slot(dwo_id);
  if (!probe.found) return false;
  report_duplicate_cu(index, probe.slot, input);
  return true;
}

void add_cu_entry(Bund_output_file* output, std::unique_ptr<Unit_record> unit, const char* input) {
  Unit_index& index = output->cu_index();
  Unit_index::Probe probe = index.probe_slot(unit->signature);
  if (probe.found) {
    report_duplicate_cu(index, probe.slot, input);
    return;
  }
  if (index.next_entry_exceeds_limit()) output->report_too_large(".debug_cu_index");
  // Set while the unit is still held here; a later duplicate's warning looks the input's name up
  // by this number.
  unit->source = index.add_source(input);
  index.enter_set(probe.slot, std::move(unit));
}

bool find_type_unit(Bund_output_file* output, uint64_t signature) {
  Unit_index::Probe probe = output->tu_index().probe_slot(signature);
  output->last_type_signature = signature;
  // Stored whether or not the signature was found; when it was not, this is the free slot that
  // add_tu_entry can fill without a second probe.
  output->last_type_slot = probe.slot;
  return probe.found;
}

void add_tu_entry(Bund_output_file* output, std::unique_ptr<Unit_record> unit) {
  Unit_index& index = output->tu_index();
  // The remembered slot is reused only for the signature last looked up, and it relies on no other
  // type unit having been entered since that lookup.
  uint32_t slot = unit->signature == output->last_type_signature
                      ? output->last_type_slot
                      : index.probe_slot(unit->signature).slot;
  if (index.next_entry_exceeds_limit()) output->report_too_large(".debug_tu_index");
  index.enter_set(slot, std::move(unit));
}

uint64_t index_section_size(const Unit_index& index) {
  uint64_t columns = static_cast<uint64_t>(std::popcount(index.used_kinds() & 0x1feu));
  uint64_t slots = index.capacity();
  // A 16-byte header, 8 + 4 bytes per slot for signature and row, 4 per column heading, and 4 per
  // unit and column in each of two tables. One unit with 3 kinds in 16 slots takes 16 + 192 + 12 +
  // 24 = 244 bytes.
  return 16 + 12 * slots + 4 * columns + 8 * static_cast<uint64_t>(index.count()) * columns;
}

void fill_index_section(const Unit_index& index, bool big_endian, unsigned char* buffer,
                        uint64_t size) {
  // The same mask as in index_section_size, keeping the bits of kinds 1 to 8; the two must agree
  // or the final size check fails.
  uint32_t used = index.used_kinds() & 0x1feu;
  uint32_t columns = static_cast<uint32_t>(std::popcount(used));
  uint32_t slots = index.capacity();
  unsigned char* p = buffer;
  // Holds p by reference, so that put_table's writes and the 8-byte signature stores all advance
  // one cursor.
  auto put32 = [&p, big_endian](uint32_t value) {
    store_uint<uint32_t>(p, value, big_endian);
    p += 4;
  };
  put32(2);
  put32(columns);
  put32(index.count());
  put32(slots);
  for (uint32_t i = 0; i < slots; ++i) {
    store_uint<uint64_t>(p, index.signatures()[i], big_endian);
    p += 8;
  }
  for (uint32_t i = 0; i < slots; ++i) put32(index.rows()[i]);
  for (uint32_t kind = 1; kind < section_kind_count; ++kind)
    if (used & (1u << kind)) put32(kind);

  put_table<offsets_units_site, offsets_kind_site>(index, used, &Unit_contribution::offset, put32);
  put_table<sizes_units_site, sizes_kind_site>(index, used, &Unit_contribution::size, put32);
  VARN_CHECK(static_cast<uint64_t>(p - buffer) == size, size_site);
}

void write_index(Bund_output_file* output, const char* name, const Unit_index& index) {
  uint64_t size = index_section_size(index);
  if (size > 0xffffffffu) output->report_too_large(name);
  // The bytes start uninitialised; fill_index_section writes every one of them, which its closing
  // check on the length confirms.
  std::unique_ptr<unsigned char[]> buffer(new unsigned char[size]);
  fill_index_section(index, output->big_endian(), buffer.get(), size);
  output->write_new_section(name, buffer.get(), size, 8);
}

}  // namespace varn
