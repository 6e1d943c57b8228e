/*
 * Keeps a set of distinct strings and lays them out as a table of NUL-terminated strings. add_slot
 * numbers strings with keys from 1 in an open-addressed hash set and records an offset for each.
 * assign_string_offsets then fixes the table size and, when optimizing, lets a string share the
 * tail of a longer one. A nonzero strtab_size_ marks that as done; get_offset_with_length,
 * write_to_buffer and write_in_pieces check for it and read the final offsets from key_offsets_ at
 * key minus one.
 */
#include "core/stringpool.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/parameters.h"
#include "options/options.h"
#include "util/alloc.h"

namespace varn {

namespace {

constexpr Check_site add_string_site{"core/stringpool.cc", 154, "add_string"};
constexpr Check_site add_inserted_site{"core/stringpool.cc", 300, "add_with_length"};
constexpr Check_site add_key_site{"core/stringpool.cc", 269, "add_with_length"};
constexpr Check_site offset_fits_site{"core/stringpool.cc", 170, "record_key_offset"};
constexpr Check_site offset_fixed_site{"core/stringpool.cc", 462, "get_offset_with_length"};
constexpr Check_site offset_present_site{"core/stringpool.cc", 467, "get_offset_with_length"};
constexpr Check_site write_fixed_site{"core/stringpool.cc", 478, "write_to_buffer"};
constexpr Check_site write_room_site{"core/stringpool.cc", 479, "write_to_buffer"};
constexpr Check_site write_entry_site{"core/stringpool.cc", 488, "write_to_buffer"};
constexpr Check_site pieces_fixed_site{"core/stringpool.cc", 510, "write_in_pieces"};
constexpr Check_site pieces_order_site{"core/stringpool.cc", 530, "write_in_pieces"};

constexpr uint32_t initial_slots = 256;
// The table of recent strings is made when the set reaches this size.
constexpr uint32_t slots_for_recent = uint32_t{1} << 18;
constexpr uint32_t recent_slots = uint32_t{1} << 16;

// The string hash is the DJB hash, h = h * 33 + byte from 5381, taken eight
// bytes per step: h * 33^8 plus the eight bytes weighted by 33^7 down to 1.
constexpr uint32_t djb_start = 5381;
// 33^k and its inverse modulo 2^32, for k from 0 to 16.
constexpr uint32_t power_of_33[17] = {1,          33,         1089,       35937,      1185921,
                                      39135393,   1291467969, 3963737313, 1954312449, 67801377,
                                      2237445441, 821255521,  1331628417, 994064801,  2739367361,
                                      204809697,  2463752705};
// These undo a multiplication in wrapping arithmetic: 33 * 1041204193 = 2^35 + 1, which is 1
// modulo 2^32. string_hash_to_nul uses them to take back surplus powers of 33.
constexpr uint32_t inverse_power_of_33[17] = {
    1,          1041204193, 3025013697, 3605731233, 2451974017, 2286861153,
    2412008257, 1895198497, 3831795457, 3500028641, 3359824577, 3355575969,
    882587265,  417196641,  2745803329, 3857571361, 3500809729};

// Eight bytes, the first in the lowest bits.
inline uint64_t load_word(const unsigned char* p) {
  uint64_t word;
  memcpy(&word, p, 8);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  return word;
}

// The eight bytes of WORD (the first lowest) weighted by 33^7 down to 1,
// summed in the lanes of the word: pairs b0 * 33 + b1 in 16-bit lanes,
// pairs of pairs times 33^2 in 32-bit lanes, then the two halves.  No lane
// overflows (255 * 33 + 255 < 2^16, 8670 * 1089 + 8670 < 2^32).
inline uint32_t weighted_bytes(uint64_t word) {
  uint64_t pairs = (word & 0x00ff00ff00ff00ffull) * 33 + ((word >> 8) & 0x00ff00ff00ff00ffull);
  uint64_t quads = (pairs & 0x0000ffff0000ffffull) * 1089 + ((pairs >> 16) & 0x0000ffff0000ffffull);
  return static_cast<uint32_t>(quads) * power_of_33[4] + static_cast<uint32_t>(quads >> 32);
}

#if defined(__SSE2__)
// The sixteen bytes of V weighted by 33^15 down to 1: pairs b0 * 33 + b1,
// then pairs of pairs times 33^2, in 16-bit multiply-adds (no sum reaches
// 2^15 before the last), then the four sums of four times 33^12, 33^8,
// 33^4 and 1, modulo 2^32.
inline uint32_t weighted_bytes(__m128i v) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i by_33 = _mm_set_epi16(1, 33, 1, 33, 1, 33, 1, 33);
  const __m128i by_1089 = _mm_set_epi16(1, 1089, 1, 1089, 1, 1089, 1, 1089);
  // Interleaving with zero widens each byte to 16 bits. A pair sum is at most 8670, so the signed
  // saturating pack cannot clip it.
  __m128i pairs = _mm_packs_epi32(_mm_madd_epi16(_mm_unpacklo_epi8(v, zero), by_33),
                                  _mm_madd_epi16(_mm_unpackhi_epi8(v, zero), by_33));
  __m128i quads = _mm_madd_epi16(pairs, by_1089);
  const __m128i even =
      _mm_set_epi32(0, static_cast<int>(power_of_33[4]), 0, static_cast<int>(power_of_33[12]));
  const __m128i odd = _mm_set_epi32(0, 1, 0, static_cast<int>(power_of_33[8]));
  __m128i sums =
      _mm_add_epi64(_mm_mul_epu32(quads, even), _mm_mul_epu32(_mm_srli_epi64(quads, 32), odd));
  return static_cast<uint32_t>(_mm_cvtsi128_si32(sums)) +
         static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
}
#endif

// ALIGNMENT must be a power of two for the mask to work: 5 aligned to 4 gives 8, and 8 stays 8.
inline uint64_t align_up(uint64_t value, uint64_t alignment) {
  return (value + alignment - 1) & ~(alignment - 1);
}

// Tails sort after the strings that end with them, so that a string can
// share the bytes of the entry just before it.
template <typename Hashkey>
bool suffix_order_less(const Hashkey& a, const Hashkey& b) {
  // Characters are compared from the last one backwards, so strings with a common ending come
  // together, and "abc", "bc" and "c" sort in that order.
  const signed char* pa = reinterpret_cast<const signed char*>(a.string) + a.length;
  const signed char* pb = reinterpret_cast<const signed char*>(b.string) + b.length;
  uint32_t n = std::min(a.length, b.length);
  for (uint32_t i = 0; i < n; ++i) {
    --pa;
    --pb;
    if (*pa != *pb) return *pa > *pb;
  }
  return a.length > b.length;
}

}  // namespace

template <typename Stringpool_char>
Stringpool_template<Stringpool_char>::Stringpool_template() {
  // A pool built before the options are published gets no tail sharing here; otherwise level 2 or
  // higher turns it on.
  const General_options* options = Run_context::published_options();
  optimize_ = options != nullptr && options->optimize.value > 1;
}

template <typename Stringpool_char>
Stringpool_template<Stringpool_char>::~Stringpool_template() {
  for (Block* block : blocks_) free(block);
}

template <typename Stringpool_char>
uint32_t Stringpool_template<Stringpool_char>::string_hash(const Stringpool_char* string,
                                                           size_t length) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(string);
  const unsigned char* end = p + length * sizeof(Stringpool_char);
  uint32_t h = djb_start;
  while (end - p >= 8) {
    h = h * power_of_33[8] + weighted_bytes(load_word(p));
    p += 8;
  }
  while (p < end) h = h * 33u + *p++;
  return h;
}

// Hashes and measures a string in one pass, stopping at the first NUL or at END, and reads nothing
// from END on. The result must equal string_hash over the same bytes, or a lookup would probe for
// the string in the wrong place.
template <typename Stringpool_char>
uint32_t Stringpool_template<Stringpool_char>::string_hash_to_nul(const char* string,
                                                                  const char* end, size_t* length) {
  const unsigned char* start = reinterpret_cast<const unsigned char*>(string);
  const unsigned char* p = start;
  const unsigned char* stop = reinterpret_cast<const unsigned char*>(end);
  uint32_t h = djb_start;
#if defined(__SSE2__)
  // Sixteen bytes a step where the vector instructions allow.
  const __m128i index = _mm_set_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
  while (stop - p >= 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    int nuls = _mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128()));
    if (nuls != 0) {
      unsigned int k = static_cast<unsigned int>(std::countr_zero(static_cast<unsigned int>(nuls)));
      __m128i before = _mm_and_si128(v, _mm_cmplt_epi8(index, _mm_set1_epi8(static_cast<char>(k))));
      // With K = 3 the kept bytes carry the weights 33^15, 33^14 and 33^13 where the hash needs
      // 33^2, 33 and 1; the inverse of 33^13 corrects all three at once.
      h = h * power_of_33[k] + weighted_bytes(before) * inverse_power_of_33[16 - k];
      *length = static_cast<size_t>(p - start) + k;
      return h;
    }
    h = h * power_of_33[16] + weighted_bytes(v);
    p += 16;
  }
#endif
  while (stop - p >= 8) {
    uint64_t word = load_word(p);
    // The lowest marked byte is the first NUL (later marks may be false).
    uint64_t nuls = (word - 0x0101010101010101ull) & ~word & 0x8080808080808080ull;
    if (nuls != 0) {
      // A mark is the top bit of its byte, so a NUL at byte 2 sets bit 23, and 23 / 8 = 2. K = 0
      // is set apart below because shifting a 64-bit value by 64 is undefined.
      unsigned int k = static_cast<unsigned int>(std::countr_zero(nuls)) / 8;
      // The K bytes before the NUL, weighted as the first K of eight, are
      // 33^(8 - K) times their own weighted sum; 33 is odd, so it divides.
      uint64_t before = k == 0 ? 0 : word & (~0ull >> (64 - 8 * k));
      h = h * power_of_33[k] + weighted_bytes(before) * inverse_power_of_33[8 - k];
      *length = static_cast<size_t>(p - start) + k;
      return h;
    }
    h = h * power_of_33[8] + weighted_bytes(word);
    p += 8;
  }
  while (p < stop && *p != 0) h = h * 33u + *p++;
  *length = static_cast<size_t>(p - start);
  return h;
}

// Returns the slot that holds the string, or the empty slot where it would go. Linear probing ends
// only at one of these, so the table needs a free slot, which the growth in insert provides. The
// mask needs a power of two as capacity; doubling from 256 keeps it one.
template <typename Stringpool_char>
uint32_t Stringpool_template<Stringpool_char>::find_slot(const Stringpool_char* string,
                                                         uint32_t length, uint32_t hash) const {
  uint32_t mask = static_cast<uint32_t>(slots_.size()) - 1;
  uint32_t i = slot_of(hash);
  for (;;) {
    const Slot& slot = slots_[i];
    if (slot.key == 0) return i;
    if (slot.hash == hash && slot.length == length &&
        (slot.string == string ||
         memcmp(slot.string, string, length * sizeof(Stringpool_char)) == 0))
      return i;
    i = (i + 1) & mask;
  }
}

// Makes the first table or doubles the present one and puts the entries in again. They are known
// to be distinct, so the next empty slot will do without comparing strings. Slot numbers change
// here, while keys, offsets and string pointers stay the same.
template <typename Stringpool_char>
void Stringpool_template<Stringpool_char>::grow_slots() {
  uint32_t capacity = slots_.empty() ? initial_slots : static_cast<uint32_t>(slots_.size()) * 2;
  Slot_table old(capacity, Slot{nullptr, 0, 0, 0, 0});
  old.swap(slots_);
  if (capacity >= slots_for_recent && recent_.empty())
    recent_.assign(recent_slots, Slot{nullptr, 0, 0, 0, 0});
  uint32_t mask = capacity - 1;
  slot_shift_ = 32 - std::countr_zero(capacity);
  for (const Slot& slot : old) {
    if (slot.key == 0) continue;
    uint32_t i = slot_of(slot.hash);
    while (slots_[i].key != 0) i = (i + 1) & mask;
    slots_[i] = slot;
  }
}

// Fills the empty slot *SLOT with a string that the caller has found to be absent and gives it the
// next key. If the table grows, *SLOT is set to the string's new place, so the caller can go on
// using it.
template <typename Stringpool_char>
typename Stringpool_template<Stringpool_char>::Key Stringpool_template<Stringpool_char>::insert(
    uint32_t* slot, const Stringpool_char* string, uint32_t length, uint32_t hash,
    uint32_t offset) {
  Key key = ++count_;
  slots_[*slot] = Slot{string, length, hash, key, offset};
  // Keep the set at most two thirds full, so that probe runs stay short.
  if (3 * static_cast<uint64_t>(count_) > 2 * static_cast<uint64_t>(slots_.size())) {
    grow_slots();
    *slot = find_slot(string, length, hash);
  }
  return key;
}

template <typename Stringpool_char>
std::vector<typename Stringpool_template<Stringpool_char>::Hashkey>
Stringpool_template<Stringpool_char>::entries_by_key() const {
  std::vector<Hashkey> entries(count_);
  for (const Slot& slot : slots_)
    if (slot.key != 0) entries[slot.key - 1] = Hashkey{slot.string, slot.length, slot.hash};
  return entries;
}

// SIZE counts characters, not bytes. The caller has to add the block to blocks_, from which the
// destructor frees it.
template <typename Stringpool_char>
typename Stringpool_template<Stringpool_char>::Block*
Stringpool_template<Stringpool_char>::new_block(uint32_t size) {
  Block* block =
      static_cast<Block*>(alloc_or_die(offsetof(Block, data) + size * sizeof(Stringpool_char)));
  block->used = 0;
  block->allocated = size;
  return block;
}

// Returns a NUL-terminated copy whose address slots can keep: a block without enough room is left
// where it is and a new one begun, instead of being enlarged.
template <typename Stringpool_char>
const Stringpool_char* Stringpool_template<Stringpool_char>::copy_string(
    const Stringpool_char* string, uint32_t length) {
  uint64_t needed = static_cast<uint64_t>(length) + 1;
  Block* block;
  if (needed > block_size) {
    // A long string gets a block of its own; the current block stays current.
    block = new_block(static_cast<uint32_t>(needed));
    blocks_.push_back(block);
  } else {
    if (current_block_ == nullptr || current_block_->allocated - current_block_->used < needed) {
      current_block_ = new_block(block_size);
      blocks_.push_back(current_block_);
    }
    block = current_block_;
  }
  Stringpool_char* copy = block->data + block->used;
  memcpy(copy, string, length * sizeof(Stringpool_char));
  copy[length] = 0;
  block->used += static_cast<uint32_t>(needed);
  return copy;
}

// Reserves the table place for the next key. It appends to key_offsets_, so add_slot calls it once
// for each new string, before insert, to keep element K - 1 matching key K. With next_offset_ 5,
// alignment 4 and length 3, the string goes to 8 and next_offset_ becomes 12.
template <typename Stringpool_char>
uint32_t Stringpool_template<Stringpool_char>::record_key_offset(uint32_t length) {
  uint64_t offset;
  // The empty string uses the NUL at the start of the table and takes no room.
  if (zero_null_ && length == 0) {
    offset = 0;
  } else {
    offset = align_up(next_offset_, string_alignment_);
    next_offset_ = offset + length + 1;
    // Table offsets are 32-bit; users that can reach the limit check first.
    VARN_CHECK(next_offset_ <= 0xffffffffu, offset_fits_site);
  }
  key_offsets_.push_back(static_cast<uint32_t>(offset));
  return static_cast<uint32_t>(offset);
}

// Returns the slot of the string, adding it if absent. HASH must be what string_hash gives, since
// lookup_string computes that itself. Without COPY the set keeps the caller's pointer, so those
// characters must stay in place and unchanged while the pool is in use.
template <typename Stringpool_char>
typename Stringpool_template<Stringpool_char>::Slot Stringpool_template<Stringpool_char>::add_slot(
    const Stringpool_char* string, size_t length, uint32_t hash, bool copy, Key* pkey) {
  uint32_t length32 = static_cast<uint32_t>(length);
  // Each hash has one place in the recent table, taken over by the latest string that maps to it.
  // A hit saves probing the large table. The entries are copies of slots, so growth does not make
  // them stale.
  Slot* recent = recent_.empty() ? nullptr : &recent_[hash & recent_mask()];
  if (recent != nullptr && recent->key != 0 && recent->hash == hash && recent->length == length32 &&
      memcmp(recent->string, string, length * sizeof(Stringpool_char)) == 0) {
    *pkey = recent->key;
    return *recent;
  }
  if (slots_.empty()) grow_slots();
  uint32_t slot = find_slot(string, length32, hash);
  if (slots_[slot].key != 0) {
    *pkey = slots_[slot].key;
    if (recent != nullptr) *recent = slots_[slot];
    return slots_[slot];
  }

  Key new_key = count() + 1;
  Key key;
  if (copy) {
    VARN_CHECK(strtab_size_ == 0, add_string_site);
    uint32_t offset = record_key_offset(length32);
    const Stringpool_char* pooled = copy_string(string, length32);
    key = insert(&slot, pooled, length32, hash, offset);
    // The offset was recorded for the key foretold above; with any other key, offsets and strings
    // would no longer match.
    VARN_CHECK(key == new_key, add_inserted_site);
  } else {
    // The offset is recorded as the string goes in, so that the slot has it.
    uint32_t offset = record_key_offset(length32);
    key = insert(&slot, string, length32, hash, offset);
    VARN_CHECK(key == new_key, add_key_site);
  }
  *pkey = key;
  // The recent table may have been made by the growth.
  if (!recent_.empty()) recent_[hash & recent_mask()] = slots_[slot];
  return slots_[slot];
}

// The length runs to the first NUL, so a string added with a NUL inside it cannot be found here.
// On a miss *PKEY is left untouched.
template <typename Stringpool_char>
const Stringpool_char* Stringpool_template<Stringpool_char>::lookup_string(
    const Stringpool_char* string, Key* pkey) const {
  if (slots_.empty()) return nullptr;
  size_t length = std::char_traits<Stringpool_char>::length(string);
  uint32_t slot = find_slot(string, static_cast<uint32_t>(length), string_hash(string, length));
  if (slots_[slot].key == 0) return nullptr;
  *pkey = slots_[slot].key;
  return slots_[slot].string;
}

template <typename Stringpool_char>
void Stringpool_template<Stringpool_char>::assign_string_offsets() {
  if (strtab_size_ != 0) return;
  // Without tail sharing the offsets recorded on insertion are final, and next_offset_ is already
  // the size.
  if (!optimize_) {
    strtab_size_ = static_cast<uint32_t>(next_offset_);
    return;
  }

  std::vector<Hashkey> entries = entries_by_key();
  std::vector<Key> keys(entries.size());
  for (size_t i = 0; i < keys.size(); ++i) keys[i] = static_cast<Key>(i + 1);
  std::sort(keys.begin(), keys.end(),
            [&entries](Key a, Key b) { return suffix_order_less(entries[a - 1], entries[b - 1]); });

  uint64_t offset = zero_null_ ? 1 : 0;
  const Hashkey* previous = nullptr;
  uint32_t previous_offset = 0;
  // With a leading NUL and alignment 1, "abc" goes to 1 and offset becomes 5. Next "bc" gets 1 +
  // (3 - 2) = 2 and "c" gets 2 + (2 - 1) = 3. Neither takes room, so the size is 5.
  for (Key key : keys) {
    const Hashkey& entry = entries[key - 1];
    uint32_t this_offset;
    if (zero_null_ && entry.length == 0) {
      this_offset = 0;
    } else if (previous != nullptr && previous->length >= entry.length &&
               (previous->length - entry.length) % string_alignment_ == 0 &&
               memcmp(previous->string + (previous->length - entry.length), entry.string,
                      entry.length * sizeof(Stringpool_char)) == 0) {
      // Looking at the entry just before is enough even if that is itself a shared tail, as its
      // offset already points into the longer string. The lengths must differ by a multiple of the
      // alignment, or the shared place would be misaligned.
      this_offset = previous_offset + (previous->length - entry.length);
    } else {
      offset = align_up(offset, string_alignment_);
      this_offset = static_cast<uint32_t>(offset);
      offset += entry.length + 1;
    }
    key_offsets_[key - 1] = this_offset;
    previous = &entry;
    previous_offset = this_offset;
  }
  strtab_size_ = static_cast<uint32_t>(offset);
}

template <typename Stringpool_char>
uint32_t Stringpool_template<Stringpool_char>::get_offset_with_length(
    const Stringpool_char* string) const {
  VARN_CHECK(strtab_size_ != 0, offset_fixed_site);
  Key key = 0;
  const Stringpool_char* found = lookup_string(string, &key);
  VARN_CHECK(found != nullptr, offset_present_site);
  return key_offsets_[key - 1];
}

template <typename Stringpool_char>
void Stringpool_template<Stringpool_char>::write_to_buffer(unsigned char* buffer,
                                                           size_t buffer_size) const {
  VARN_CHECK(strtab_size_ != 0, write_fixed_site);
  VARN_CHECK(buffer_size >= strtab_size_, write_room_site);
  if (zero_null_) buffer[0] = 0;
  // Table order will do, since each string goes to its own offset; a shared tail just writes the
  // same bytes again.
  for (const Slot& slot : slots_) {
    if (slot.key == 0) continue;
    uint64_t offset = key_offsets_[slot.key - 1];
    VARN_CHECK(offset + slot.length + 1 <= strtab_size_, write_entry_site);
    size_t bytes = slot.length * sizeof(Stringpool_char);
    memcpy(buffer + offset, slot.string, bytes);
    memset(buffer + offset + bytes, 0, sizeof(Stringpool_char));
  }
}

// Sends the table through BUFFER to WRITE from front to back, so the whole of it need not be in
// memory at once. BUFFER_SIZE must not be zero, or put would make no progress. The first false
// from WRITE ends the work with false.
template <typename Stringpool_char>
bool Stringpool_template<Stringpool_char>::write_in_pieces(
    unsigned char* buffer, size_t buffer_size,
    const std::function<bool(const unsigned char*, size_t)>& write) const {
  VARN_CHECK(strtab_size_ != 0, pieces_fixed_site);
  // The strings in the order of their offsets; a tail shared with the
  // string before it is written with that string.
  std::vector<Hashkey> entries = entries_by_key();
  std::vector<Key> keys(entries.size());
  for (size_t i = 0; i < keys.size(); ++i) keys[i] = static_cast<Key>(i + 1);
  // Without tail sharing, offsets grow with the keys.
  if (optimize_)
    std::sort(keys.begin(), keys.end(),
              [this](Key a, Key b) { return key_offsets_[a - 1] < key_offsets_[b - 1]; });

  size_t used = 0;
  // Appends LENGTH bytes, or zeros if BYTES is null, and hands the buffer on whenever it is full.
  // With a 4-byte buffer, a leading NUL, "abc" and its NUL make one piece of 4 bytes and leave 1
  // for the last call.
  auto put = [&](const unsigned char* bytes, uint64_t length) {
    while (length != 0) {
      size_t n = static_cast<size_t>(std::min<uint64_t>(length, buffer_size - used));
      if (bytes != nullptr) {
        memcpy(buffer + used, bytes, n);
        bytes += n;
      } else {
        memset(buffer + used, 0, n);
      }
      used += n;
      length -= n;
      if (used == buffer_size) {
        if (!write(buffer, used)) return false;
        used = 0;
      }
    }
    return true;
  };
  static const unsigned char nul[sizeof(Stringpool_char)] = {};
  uint64_t position = 0;  // the table's bytes so far
  for (Key key : keys) {
    const Hashkey& entry = entries[key - 1];
    uint64_t offset = key_offsets_[key - 1];
    uint64_t end = offset + (entry.length + 1) * sizeof(Stringpool_char);
    // These bytes are already out: the string is a shared tail, or the empty string at offset 0
    // with a later key.
    if (end <= position) continue;
    VARN_CHECK(offset >= position && end <= strtab_size_, pieces_order_site);
    if (!put(nullptr, offset - position) ||
        !put(reinterpret_cast<const unsigned char*>(entry.string),
             entry.length * sizeof(Stringpool_char)) ||
        !put(nul, sizeof nul))
      return false;
    position = end;
  }
  if (!put(nullptr, strtab_size_ - position)) return false;
  return used == 0 || write(buffer, used);
}

// The template bodies are in this file, so other files can link only to this instance. Table
// offsets count one byte per character, which holds for char.
template class Stringpool_template<char>;

}  // namespace varn
