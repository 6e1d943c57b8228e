// A pool of unique strings laid out as an ELF-style string table: each
// distinct string gets a stable key when it is added and, once the pool is
// finalised, an offset in the table.  Tails of longer strings may be shared.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/varn.h"
#include "util/huge_pages.h"

namespace varn {

// A table of 32-bit offsets that grows in fixed chunks, so that earlier
// entries never move.
class Stringpool_offsets {
 public:
  static constexpr uint32_t chunk_entries = 8192;

  uint32_t size() const { return size_; }
  uint32_t operator[](uint32_t index) const {
    return chunks_[index / chunk_entries][index % chunk_entries];
  }
  uint32_t& operator[](uint32_t index) {
    return chunks_[index / chunk_entries][index % chunk_entries];
  }

  static constexpr Check_site push_back_site{"core/stringpool.h", 142, "push_back"};
  void push_back(uint32_t offset) {
    uint32_t chunk = size_ / chunk_entries;
    if (size_ % chunk_entries == 0 && chunk == chunks_.size())
      chunks_.push_back(std::make_unique<uint32_t[]>(chunk_entries));
    VARN_CHECK(chunk < chunks_.size(), push_back_site);
    chunks_[chunk][size_ % chunk_entries] = offset;
    ++size_;
  }

 private:
  std::vector<std::unique_ptr<uint32_t[]>> chunks_;
  uint32_t size_ = 0;
};

// Check sites of the pool's inline operations.
inline constexpr Check_site set_no_zero_null_site{"core/stringpool.h", 203, "set_no_zero_null"};
inline constexpr Check_site get_strtab_size_site{"core/stringpool.h", 273, "get_strtab_size"};
inline constexpr Check_site get_offset_from_key_site{"core/stringpool.h", 264,
                                                     "get_offset_from_key"};

template <typename Stringpool_char>
class Stringpool_template {
 public:
  typedef uint32_t Key;

  // A pooled string: where its bytes are, how many, and their hash.
  struct Hashkey {
    const Stringpool_char* string;
    uint32_t length;
    uint32_t hash;
  };

  Stringpool_template();
  ~Stringpool_template();
  Stringpool_template(const Stringpool_template&) = delete;
  Stringpool_template& operator=(const Stringpool_template&) = delete;

  // Adds the LENGTH characters at STRING unless an equal string is pooled,
  // and stores the string's key.  With COPY the pool keeps its own copy;
  // without, the caller keeps STRING alive as long as the pool.  Returns the
  // pooled string.
  const Stringpool_char* add_with_length(const Stringpool_char* string, size_t length, bool copy,
                                         Key* pkey) {
    return add_with_length(string, length, string_hash(string, length), copy, pkey);
  }

  // The same, for a string whose string_hash the caller has computed.
  const Stringpool_char* add_with_length(const Stringpool_char* string, size_t length,
                                         uint32_t hash, bool copy, Key* pkey) {
    return add_slot(string, length, hash, copy, pkey).string;
  }

  // Adds a copy of the string like add_with_length, for a caller that wants
  // its offset at once: returns what get_offset_from_key would, without
  // another lookup.
  uint32_t add_copy_for_offset(const Stringpool_char* string, size_t length, uint32_t hash,
                               Key* pkey) {
    Slot slot = add_slot(string, length, hash, true, pkey);
    // Tail sharing may have moved the string since.
    return strtab_size_ == 0 ? slot.offset : get_offset_from_key(*pkey);
  }

  // Looking ahead: a caller with many strings to add fetches, some strings
  // before adding each, first where the table of recent strings keeps it,
  // then (once that is in the cache) the slot of the whole set when the
  // recent table has another string there, and last the pooled string
  // itself, so that the lookups do not wait on memory one after another.
  // None changes the pool.  They are inlined always: a call that returns
  // nothing and changes nothing may be dropped whole by the optimiser.
  [[gnu::always_inline]] void prefetch_recent(uint32_t hash) const {
    if (!recent_.empty()) __builtin_prefetch(&recent_[hash & recent_mask()]);
  }
  [[gnu::always_inline]] void prefetch_slot(uint32_t hash) const {
    if (slots_.empty()) return;
    if (!recent_.empty() && recent_[hash & recent_mask()].hash == hash) return;
    __builtin_prefetch(&slots_[slot_of(hash)]);
  }
  [[gnu::always_inline]] void prefetch_string(uint32_t hash) const {
    if (slots_.empty()) return;
    if (!recent_.empty()) {
      const Slot& recent = recent_[hash & recent_mask()];
      if (recent.key != 0 && recent.hash == hash) {
        prefetch_bytes(recent.string, recent.length);
        return;
      }
    }
    // The first slot with the hash, a few probes along, is the string's.
    uint32_t mask = static_cast<uint32_t>(slots_.size()) - 1;
    uint32_t i = slot_of(hash);
    for (int probes = 0; probes < 4 && slots_[i].key != 0; ++probes, i = (i + 1) & mask) {
      if (slots_[i].hash != hash) continue;
      prefetch_bytes(slots_[i].string, slots_[i].length);
      return;
    }
  }

  // The pooled copy of the NUL-terminated STRING, or null; stores its key.
  const Stringpool_char* lookup_string(const Stringpool_char* string, Key* pkey) const;

  // Offset 0 stops being reserved for the empty string.  Only on a new pool.
  void set_no_zero_null() {
    VARN_CHECK(count_ == 0 && next_offset_ == 1, set_no_zero_null_site);
    zero_null_ = false;
    next_offset_ = 0;
  }

  // Every offset becomes a multiple of ALIGNMENT (a power of two).
  void set_string_alignment(uint64_t alignment) { string_alignment_ = alignment; }

  // Fixes every string's offset and the table size; once only.
  void assign_string_offsets();

  uint32_t get_strtab_size() const {
    VARN_CHECK(strtab_size_ != 0, get_strtab_size_site);
    return strtab_size_;
  }

  // The offset recorded for KEY.  Without tail sharing it is final as soon
  // as the string is added.
  uint32_t get_offset_from_key(Key key) const {
    VARN_CHECK(key - 1 < key_offsets_.size(), get_offset_from_key_site);
    return key_offsets_[key - 1];
  }

  // The offset of the NUL-terminated STRING, which must be pooled; only
  // after the offsets are fixed.
  uint32_t get_offset_with_length(const Stringpool_char* string) const;

  // Writes the table into BUFFER, which holds BUFFER_SIZE bytes.
  void write_to_buffer(unsigned char* buffer, size_t buffer_size) const;

  // Writes the table in order through WRITE, a piece of at most
  // BUFFER_SIZE bytes of BUFFER at a time, so that no buffer of the
  // table's size is needed.  Stops when WRITE fails, and returns whether
  // everything was written.  Only after the offsets are fixed.
  bool write_in_pieces(unsigned char* buffer, size_t buffer_size,
                       const std::function<bool(const unsigned char*, size_t)>& write) const;

  // The offset the next string would get, before the offsets are fixed:
  // what the table would need after one more string.
  uint64_t next_offset() const { return next_offset_; }

  // The number of distinct strings.
  uint32_t count() const { return count_; }

  // The DJB hash of the LENGTH characters at STRING (bytes taken unsigned).
  static uint32_t string_hash(const Stringpool_char* string, size_t length);

  // The length of the NUL-terminated string at STRING, whose bytes end
  // before END at the latest (the length is then END - STRING), and its
  // string_hash, both found in one pass over the bytes.
  static uint32_t string_hash_to_nul(const char* string, const char* end, size_t* length);

 private:
  // One slot of the open-addressing set: the string itself with its length,
  // hash and key, so that a lookup reads the slot and, when the hashes
  // agree, the string's bytes, and nothing else.
  // A slot fills half a cache line, so that a lookup reads one line.
  struct alignas(32) Slot {
    const Stringpool_char* string;
    uint32_t length;
    uint32_t hash;
    Key key;          // 0 = empty
    uint32_t offset;  // as recorded when the string was added
  };

  // The bytes of copied strings: a header of two counts, then the bytes.
  struct Block {
    uint32_t used;
    uint32_t allocated;
    Stringpool_char data[1];
  };
  static constexpr uint32_t block_size = 1000;

  // The first slot to probe: the top bits of the hash after a
  // multiplicative mix, so that hashes differing in any bits spread out.
  uint32_t slot_of(uint32_t hash) const { return (hash * 0x9e3779b1u) >> slot_shift_; }
  uint32_t recent_mask() const { return static_cast<uint32_t>(recent_.size()) - 1; }
  // A pooled string's bytes, which may reach into the next cache line.
  [[gnu::always_inline]] static void prefetch_bytes(const Stringpool_char* string,
                                                    uint32_t length) {
    const char* bytes = reinterpret_cast<const char*>(string);
    __builtin_prefetch(bytes);
    if ((reinterpret_cast<uintptr_t>(bytes) & 63) + length * sizeof(Stringpool_char) >= 64)
      __builtin_prefetch(bytes + 64);
  }
  // The slot that holds an equal string, or the empty slot where it goes.
  uint32_t find_slot(const Stringpool_char* string, uint32_t length, uint32_t hash) const;
  void grow_slots();
  // The slot of an equal string, or of the string added; may grow the set.
  Slot add_slot(const Stringpool_char* string, size_t length, uint32_t hash, bool copy, Key* pkey);
  // Stores a new string in the free SLOT; returns its key and stores the
  // slot it ends up in (the set may grow) in *SLOT.
  Key insert(uint32_t* slot, const Stringpool_char* string, uint32_t length, uint32_t hash,
             uint32_t offset);
  // The pooled strings in the order of their keys.
  std::vector<Hashkey> entries_by_key() const;
  const Stringpool_char* copy_string(const Stringpool_char* string, uint32_t length);
  uint32_t record_key_offset(uint32_t length);
  static Block* new_block(uint32_t size);

  // The set is large and probed at random: its memory comes in huge pages.
  using Slot_table = std::vector<Slot, Huge_page_allocator<Slot>>;
  Slot_table slots_;  // power-of-two size, or empty
  // Copies of the slots of the strings found or added last, one place per
  // hash modulo the size: a large pool answers most lookups from this small
  // table, which stays in the cache, instead of from the whole set, which
  // does not.  Made when the set grows large; entries are never stale,
  // since a string keeps its key and slot contents.
  std::vector<Slot> recent_;
  int slot_shift_ = 32;  // 32 - log2 of the slot count
  uint32_t count_ = 0;   // keys given so far
  Stringpool_offsets key_offsets_;
  std::vector<Block*> blocks_;  // every block, for freeing
  Block* current_block_ = nullptr;
  uint32_t strtab_size_ = 0;
  bool zero_null_ = true;
  bool optimize_;
  uint64_t next_offset_ = 1;
  uint64_t string_alignment_ = 1;
};

typedef Stringpool_template<char> Stringpool;

extern template class Stringpool_template<char>;

}  // namespace varn
