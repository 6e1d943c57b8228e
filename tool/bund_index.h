// The package's unit indexes: hash tables from a compilation unit's DWO
// identifier or a type unit's signature to the unit's contributions, and
// their section format (version 2 of the package index).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/varn.h"

namespace varn {

class Bund_output_file;

// Package section kinds, as numbered in the index's column header.
enum Section_kind : uint32_t {
  DW_SECT_INFO = 1,
  DW_SECT_TYPES = 2,
  DW_SECT_ABBREV = 3,
  DW_SECT_LINE = 4,
  DW_SECT_LOC = 5,
  DW_SECT_STR_OFFSETS = 6,
  DW_SECT_MACINFO = 7,
  DW_SECT_MACRO = 8,
};
constexpr uint32_t section_kind_count = 9;  // kind 0 names no section

// Where a unit's piece of one package section starts, relative to that
// section, and its length; size 0 = no piece.
struct Unit_contribution {
  uint32_t offset;
  uint32_t size;
};

// One unit of the package.
struct Unit_record {
  uint64_t signature = 0;  // dwo_id of a compilation unit, signature of a type unit
  Unit_contribution contribution[section_kind_count] = {};
  uint32_t source = 0;  // the input it came from, as Unit_index::add_source numbered it
};

// The slots that a lookup of SIGNATURE probes in a table of CAPACITY slots
// (a power of two), in order: the first from the signature's low half, then
// on by an odd step from its high half, so that every slot is reached.
class Probe_sequence {
 public:
  Probe_sequence(uint64_t signature, uint32_t capacity)
      : mask_(capacity - 1),
        slot_(static_cast<uint32_t>(signature) & mask_),
        step_((static_cast<uint32_t>(signature >> 32) & mask_) | 1) {}

  uint32_t slot() const { return slot_; }
  void next() { slot_ = (slot_ + step_) & mask_; }

 private:
  uint32_t mask_;
  uint32_t slot_;
  uint32_t step_;
};

class Unit_index {
 public:
  struct Probe {
    bool found;
    uint32_t slot;
  };

  Unit_index() = default;
  Unit_index(const Unit_index&) = delete;
  Unit_index& operator=(const Unit_index&) = delete;

  // The slot holding SIGNATURE, or the free slot where it would go.  The
  // first probe of an empty index makes its 16 slots.
  Probe probe_slot(uint64_t signature);

  // Fetches the first two slots that SIGNATURE probes into the cache, ahead
  // of a probe_slot for it; changes nothing.  Inlined always, lest the
  // optimiser drop a call that changes nothing.
  [[gnu::always_inline]] void prefetch(uint64_t signature) const {
    if (capacity_ == 0) return;
    Probe_sequence probes(signature, capacity_);
    for (int probe = 0; probe < 2; ++probe, probes.next()) {
      __builtin_prefetch(&signatures_[probes.slot()]);
      __builtin_prefetch(&rows_[probes.slot()]);
    }
  }

  // Stores UNIT in the free SLOT that probe_slot gave; may grow the table.
  void enter_set(uint32_t slot, std::unique_ptr<Unit_record> unit);

  // Whether entering one more unit would grow the table beyond what the
  // index format's 32-bit sizes can hold.
  bool next_entry_exceeds_limit() const;

  // The unit in SLOT, which holds one.
  const Unit_record& unit_in_slot(uint32_t slot) const { return *units_[rows_[slot] - 1]; }

  // The number by which units record that they came from input NAME; the
  // inputs come one after another, so each name is kept once.
  uint32_t add_source(const char* name);
  const std::string& source(uint32_t number) const { return sources_[number]; }

  uint32_t capacity() const { return capacity_; }
  uint32_t count() const { return count_; }
  uint32_t used_kinds() const { return used_kinds_; }
  const uint64_t* signatures() const { return signatures_.get(); }
  const uint32_t* rows() const { return rows_.get(); }
  const std::vector<std::unique_ptr<Unit_record>>& units() const { return units_; }

  // The table's slot count stops short of this; beyond it the index section
  // alone would not fit in 32 bits.
  static constexpr uint32_t max_capacity = 1u << 28;

 private:
  void grow();

  uint32_t capacity_ = 0;
  uint32_t count_ = 0;
  std::unique_ptr<uint64_t[]> signatures_;           // 0 in an empty slot
  std::unique_ptr<uint32_t[]> rows_;                 // 1-based position in units_; 0 = empty
  std::vector<std::unique_ptr<Unit_record>> units_;  // in entry order
  uint32_t used_kinds_ = 0;                          // bit k: some unit has a piece of kind k
  std::vector<std::string> sources_;
};

// Whether DWO_ID is in the CU index already, which draws the duplicate
// warning naming INPUT and the input that brought the unit first: asked
// before any of the unit's bytes are copied.
bool cu_entry_present(Bund_output_file* output, uint64_t dwo_id, const char* input);

// Enters a compilation unit of INPUT unless its dwo_id is in the CU index
// already, which draws the warning.
void add_cu_entry(Bund_output_file* output, std::unique_ptr<Unit_record> unit, const char* input);

// Whether SIGNATURE is in the TU index; remembers the slot for add_tu_entry.
bool find_type_unit(Bund_output_file* output, uint64_t signature);

// Enters a type unit whose signature find_type_unit did not find.
void add_tu_entry(Bund_output_file* output, std::unique_ptr<Unit_record> unit);

// The size in bytes of INDEX written as a section.
uint64_t index_section_size(const Unit_index& index);

// Fills BUFFER (index_section_size bytes) with INDEX in the given byte order.
void fill_index_section(const Unit_index& index, bool big_endian, unsigned char* buffer,
                        uint64_t size);

// Writes INDEX as the package section NAME, aligned to 8.
void write_index(Bund_output_file* output, const char* name, const Unit_index& index);

}  // namespace varn
