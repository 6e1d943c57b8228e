/*
 * Walks the units of a DWARF section and passes the first DIE of each to virtual handlers that a
 * subclass overrides. read_units loads the section and prepares the relocation mapper; parse then
 * checks each unit header, points the abbreviation table at the unit's offset and looks up the
 * DIE's code. The DIE decodes its attributes when a handler first asks for one, and calls back
 * into the reader for the unit's bounds, field sizes and relocations. A DIE therefore depends on
 * the reader's current unit and the table's current entries, and must be used only while its
 * handler runs. Damage is recorded in flags on the reader, which callers query after read_units
 * returns.
 */
#include "core/dwarf_reader.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/byte_order.h"
#include "core/compressed_output.h"
#include "core/diagnostics.h"
#include "core/object.h"
#include "core/reloc.h"
#include "core/unit_cursor.h"

namespace varn {

namespace {

// These are handed to VARN_CHECK below. The file, number and function in each are fixed literals,
// so moving a check does not change what it passes.
constexpr Check_site parse_site{"core/dwarf_reader.cc", 1458, "parse"};
constexpr Check_site read_attributes_site{"core/dwarf_reader.cc", 817, "read_attributes"};
constexpr Check_site has_children_site{"core/dwarf_reader.h", 527, "has_children"};
constexpr Check_site mapper_32_big_site{"core/dwarf_reader.cc", 105, "make_elf_reloc_mapper"};
constexpr Check_site mapper_64_big_site{"core/dwarf_reader.cc", 126, "make_elf_reloc_mapper"};
constexpr Check_site mapper_64_little_site{"core/dwarf_reader.cc", 135, "make_elf_reloc_mapper"};
constexpr Check_site mapper_class_site{"core/dwarf_reader.cc", 140, "make_elf_reloc_mapper"};

// Section bytes as the reader holds them: freed when they were decompressed
// into a new buffer.
void release_contents(const unsigned char* contents, bool owned) {
  if (owned) delete[] contents;
}

// The bytes of section SHNDX of OBJECT, decompressed; *OWNED when the caller
// must free them.
const unsigned char* section_bytes(Object* object, unsigned int shndx, uint64_t* length,
                                   bool* owned) {
  return section_contents_decompressed(object, shndx, length, owned);
}

// The relocation mapper for OBJECT's class and byte order; only ELF32
// little-endian objects exist.
Elf_reloc_mapper* make_elf_reloc_mapper(Object* object, const unsigned char* symtab,
                                        uint64_t symtab_size) {
  // The result comes from new and belongs to the caller; read_units puts it in a unique_ptr. Every
  // combination except 32-bit little-endian runs into a failing check.
  int size = object->elf_class_bits();
  bool big_endian = object->data_is_big_endian();
  if (size == 32) {
    VARN_CHECK(!big_endian, mapper_32_big_site);
    return new Sized_elf_reloc_mapper<32, false>(object, symtab, symtab_size);
  }
  if (size == 64) {
    VARN_CHECK(!big_endian, mapper_64_big_site);
    VARN_CHECK(false, mapper_64_little_site);
  }
  VARN_CHECK(false, mapper_class_site);
  return nullptr;
}

}  // namespace

unsigned int find_debug_section(Object* object, const char* name) {
  // Skipping the first character drops the leading dot, so ".debug_abbrev" also matches
  // ".zdebug_abbrev". NAME must therefore not be empty.
  std::string compressed = std::string(".z") + (name + 1);
  // Section 0 is the reserved null section in ELF, which leaves 0 free to mean "not found".
  for (unsigned int i = 1; i < object->shnum(); ++i) {
    std::string found = object->get_section_name(i);
    if (found == name || found == compressed) return i;
  }
  return 0;
}

// LEB128.

namespace {

// Accumulates an LEB128 number whose bytes before FIRST_INDEX gave VALUE;
// BYTES holds the rest.  Stores the total byte count, 0 on an overrun.
uint64_t accumulate_leb128(const unsigned char* bytes, const unsigned char* end,
                           unsigned int first_index, uint64_t value, size_t* length) {
  unsigned int i = first_index;
  const unsigned char* p = bytes;
  for (;;) {
    if (p >= end) {
      *length = 0;
      return 0;
    }
    unsigned char byte = *p++;
    // Bytes 0 to 8 carry seven bits each, 63 in all, which leaves one bit for the tenth. For
    // example e5 8e 26 gives 0x65 + (0x0e << 7) + (0x26 << 14) = 624485 with a length of 3.
    if (i < 9)
      value |= static_cast<uint64_t>(byte & 0x7f) << (7 * i);
    else
      value |= static_cast<uint64_t>(byte & 1) << 63;
    ++i;
    if ((byte & 0x80) == 0) break;
    if (i == 10) {
      // The tenth byte continues: one more byte is consumed, contributing
      // nothing, and nothing after it.
      if (p >= end) {
        *length = 0;
        return 0;
      }
      unsigned char eleventh = *p++;
      ++i;
      if (eleventh & 0x80)
        report_warning("%s",
                       _("Unusually large LEB128 decoded, debug information may be corrupted"));
      break;
    }
  }
  *length = i;
  return value;
}

}  // namespace

uint64_t read_unsigned_leb128(const unsigned char* bytes, const unsigned char* end,
                              size_t* length) {
  return accumulate_leb128(bytes, end, 0, 0, length);
}

int64_t decode_sleb128_continuation(const unsigned char* bytes, const unsigned char* end,
                                    size_t* length, unsigned char first) {
  // The first byte supplies bits 0 to 6, so accumulation resumes at index 1 and the length comes
  // back with that byte already counted.
  uint64_t value = accumulate_leb128(bytes, end, 1, first & 0x7f, length);
  size_t n = *length;
  // This must precede the sign test, which would index far outside BYTES with a length of 0.
  // Otherwise N is at least 2, and bit 6 of the last byte is the sign: 80 7f gives 0x3f80 with N =
  // 2, and filling from bit 14 upwards makes it -128. With ten bytes or more, bit 63 has already
  // been read from the input.
  if (n == 0) return 0;
  // bytes[n - 2] is the last byte: bytes holds all but the first.
  if (n < 10 && (bytes[n - 2] & 0x40)) value |= ~0ull << (7 * n);
  return static_cast<int64_t>(value);
}

int64_t read_signed_leb128(const unsigned char* bytes, const unsigned char* end, size_t* length) {
  if (bytes >= end) {
    *length = 0;
    return 0;
  }
  unsigned char first = bytes[0];
  // A single byte needs no loop. 3f stays 63, while 7f has bit 6 set and is filled with ones to
  // give -1.
  if ((first & 0x80) == 0) {
    *length = 1;
    return (first & 0x40) ? static_cast<int64_t>(first | ~0x7full) : first;
  }
  return decode_sleb128_continuation(bytes + 1, end, length, first);
}

// Abbreviation tables.

Dwarf_abbrev_table::Dwarf_abbrev_table() = default;

Dwarf_abbrev_table::~Dwarf_abbrev_table() { release_contents(buffer_, owns_buffer_); }

template <typename T>
T* Dwarf_abbrev_table::Chunks<T>::take(size_t count, size_t chunk_size) {
  // USED never exceeds the current chunk's size, so the subtraction cannot wrap. The emptiness
  // test comes first because sizes has no element to index before the first chunk exists.
  if (!chunks.empty() && sizes[current] - used >= count) {
    used += count;
    return chunks[current].get() + used - count;
  }
  // The next kept chunk that is large enough, or a new one.
  for (++current; current < chunks.size(); ++current) {
    if (sizes[current] >= count) {
      used = count;
      return chunks[current].get();
    }
  }
  size_t size = std::max(chunk_size, count);
  // The elements are not zeroed, and a reused chunk still holds old entries, so the caller must
  // write each element before reading it.
  chunks.push_back(std::make_unique_for_overwrite<T[]>(size));
  sizes.push_back(size);
  current = chunks.size() - 1;
  used = count;
  return chunks[current].get();
}

void Dwarf_abbrev_table::clear_abbrev_codes() {
  // Resetting just the slots that were filled avoids sweeping up to 65536 pointers for every unit.
  // Abbrev_code pointers returned earlier must not be used after this, as their storage is handed
  // out again.
  for (uint32_t code : dense_codes_in_use_) dense_abbrev_codes_[code] = nullptr;
  dense_codes_in_use_.clear();
  sparse_abbrev_codes_.clear();
  entries_.clear();
  attributes_.clear();
}

bool Dwarf_abbrev_table::read_abbrevs(Object* object, unsigned int shndx, uint64_t offset) {
  // Consecutive units often share one table, and this keeps the entries parsed so far. The
  // comparison uses the arguments as passed, before section 0 is resolved. OBJECT is not compared,
  // so one table must serve one object.
  if (loaded_ && shndx == requested_shndx_ && offset == requested_offset_) return true;
  clear_abbrev_codes();
  // This stays false until the load succeeds, so repeating a failed request tries again instead of
  // reporting success.
  loaded_ = false;
  requested_shndx_ = shndx;
  requested_offset_ = offset;

  if (shndx == 0) {
    if (shndx_ != 0) {
      shndx = shndx_;
    } else {
      shndx = find_debug_section(object, ".debug_abbrev");
      if (shndx != 0) offset -= object->output_section_offset(shndx);
      // Without an abbreviation section every code lookup fails.
      if (shndx == 0) {
        // The codes were cleared above and get_abbrev stops at a null cursor, so lookups return
        // null without parsing.
        cursor_ = nullptr;
        loaded_ = true;
        return true;
      }
    }
  }

  // The old bytes can be freed because entries hold decoded copies and do not point into the
  // buffer. A different offset in the same section reuses the loaded bytes.
  if (shndx != shndx_) {
    release_contents(buffer_, owns_buffer_);
    uint64_t length = 0;
    bool owned = false;
    buffer_ = section_bytes(object, shndx, &length, &owned);
    owns_buffer_ = owned;
    buffer_end_ = buffer_ + length;
    shndx_ = shndx;
  }
  // An offset equal to the length is accepted and leaves the cursor at the end, where the first
  // parse finds no bytes.
  if (buffer_ == nullptr || offset > static_cast<uint64_t>(buffer_end_ - buffer_)) {
    cursor_ = nullptr;
    return false;
  }
  cursor_ = buffer_ + offset;
  loaded_ = true;
  return true;
}

const Dwarf_abbrev_table::Abbrev_code* Dwarf_abbrev_table::parse_next(uint64_t* code) {
  // Reading goes through a local cursor, and cursor_ advances only once a whole entry has been
  // read. After a truncated entry, later lookups start at that entry again and fail again.
  Unit_cursor in(cursor_, buffer_end_, false);
  *code = in.uleb();
  if (!in.ok()) return nullptr;
  if (*code == 0) {
    // Code 0 ends this unit's table, but another unit's table may follow it in the section. Moving
    // to the end of the buffer keeps later lookups from running into those entries.
    cursor_ = buffer_end_;
    return nullptr;
  }
  uint32_t tag = static_cast<uint32_t>(in.uleb());
  bool has_children = in.fixed(1) == 1;
  bool has_sibling_attribute = false;
  parsed_attributes_.clear();
  for (;;) {
    uint32_t attr = static_cast<uint32_t>(in.uleb());
    uint32_t form = static_cast<uint32_t>(in.uleb());
    // The check comes before the terminator test, so that a pair read past the end cannot pass for
    // the 0, 0 that closes a list.
    if (!in.ok()) return nullptr;
    if (attr == 0 && form == 0) break;
    int32_t implicit_const = 0;
    // The constant follows its form in the abbreviation and takes no bytes in the DIE, so it has
    // to be kept with the attribute.
    if (form == DW_FORM_implicit_const) implicit_const = static_cast<int32_t>(in.sleb());
    if (attr == DW_AT_sibling) has_sibling_attribute = true;
    parsed_attributes_.push_back(Attribute{attr, form, implicit_const});
  }
  if (!in.ok()) return nullptr;
  cursor_ = in.position();

  // The list is gathered in parsed_attributes_ first because its length is unknown until the
  // terminator, while take needs the count to return one consecutive run for the span.
  Attribute* attributes = attributes_.take(parsed_attributes_.size(), 4096);
  std::copy(parsed_attributes_.begin(), parsed_attributes_.end(), attributes);
  Abbrev_code* entry = entries_.take(1, 256);
  *entry = Abbrev_code{tag, has_children, has_sibling_attribute,
                       std::span<const Attribute>(attributes, parsed_attributes_.size())};
  // A later entry with the same code replaces the earlier one.
  if (*code < dense_codes) {
    if (*code >= dense_abbrev_codes_.size()) dense_abbrev_codes_.resize(*code + 1, nullptr);
    // A code is noted only when its slot was empty, so a repeated code is listed once.
    if (dense_abbrev_codes_[*code] == nullptr)
      dense_codes_in_use_.push_back(static_cast<uint32_t>(*code));
    dense_abbrev_codes_[*code] = entry;
  } else {
    sparse_abbrev_codes_[*code] = entry;
  }
  return entry;
}

const Dwarf_abbrev_table::Abbrev_code* Dwarf_abbrev_table::get_abbrev(uint64_t code) {
  if (code < dense_codes) {
    if (code < dense_abbrev_codes_.size() && dense_abbrev_codes_[code] != nullptr)
      return dense_abbrev_codes_[code];
  } else {
    auto found = sparse_abbrev_codes_.find(code);
    if (found != sparse_abbrev_codes_.end()) return found->second;
  }
  if (cursor_ == nullptr) return nullptr;
  // Entries passed on the way are stored too. Asking for code 3 in a table that holds 1, 2 and 3
  // parses all three, and a later request for 2 is answered from the vector. Code 0 is never
  // stored, so asking for it would parse to the end and return null.
  for (;;) {
    uint64_t parsed_code;
    const Abbrev_code* entry = parse_next(&parsed_code);
    if (entry == nullptr) return nullptr;
    if (parsed_code == code) return entry;
  }
}

// DIEs.

bool Dwarf_entry::has_children() const {
  VARN_CHECK(abbrev_ != nullptr, has_children_site);
  return abbrev_->has_children;
}

bool Dwarf_entry::read_attributes() {
  VARN_CHECK(abbrev_ != nullptr, read_attributes_site);
  const unsigned char* unit = reader_->unit_start();
  const unsigned char* unit_end = reader_->unit_end();
  // The first test guarantees that the subtraction in the second cannot wrap, and no sum is formed
  // that could overflow. In a unit of 100 bytes, offset 98 with a code length of 3 fails, since 3
  // > 2.
  if (offset_ >= static_cast<uint64_t>(unit_end - unit) ||
      code_length_ > static_cast<uint64_t>(unit_end - unit) - offset_) {
    reader_->report_corrupt_debug_info();
    return false;
  }
  const unsigned char* die = unit + offset_;
  Unit_cursor in(die + code_length_, unit_end, reader_->is_big_endian());
  unsigned int offset_size = reader_->offset_size();
  unsigned int address_size = reader_->address_size();

  attributes_.clear();
  attributes_.reserve(abbrev_->attributes.size());
  // A DIE holds bare values without tags or lengths, so they can only be decoded in the order of
  // the abbreviation's list. One wrong size would shift every value after it.
  for (const Dwarf_abbrev_table::Attribute& spec : abbrev_->attributes) {
    uint32_t form = spec.form;
    // With this form the DIE itself gives the real form, as a LEB128 number in front of the value.
    if (form == DW_FORM_indirect) form = static_cast<uint32_t>(in.uleb());
    // Taken after an indirect form's number, so that it marks the value itself, which is where a
    // relocation would apply.
    uint64_t field_offset = static_cast<uint64_t>(in.position() - unit);
    Attribute_value value;
    value.attr = spec.attr;
    value.form = form;
    value.val.uintval = 0;
    value.aux = 0;
    bool relocated = false;
    switch (form) {
      case DW_FORM_addr:
        value.val.uintval = in.fixed(address_size == 4 ? 4 : 8);
        relocated = true;
        break;
      case DW_FORM_block2:
      case DW_FORM_block4:
      case DW_FORM_block1: {
        uint64_t length = in.fixed(form == DW_FORM_block2 ? 2 : form == DW_FORM_block4 ? 4 : 1);
        value.val.blockval = in.block(length);
        // The pointer alone does not say where the block ends, so its length travels in aux.
        value.aux = static_cast<uint32_t>(length);
        break;
      }
      case DW_FORM_block:
      case DW_FORM_exprloc: {
        uint64_t length = in.uleb();
        value.val.blockval = in.block(length);
        value.aux = static_cast<uint32_t>(length);
        break;
      }
      case DW_FORM_data2:
      case DW_FORM_ref2:
      case DW_FORM_strx2:
      case DW_FORM_addrx2:
        value.val.uintval = in.fixed(2);
        relocated = false;
        break;
      case DW_FORM_data4:
      case DW_FORM_ref4:
      case DW_FORM_ref_sup4:
        value.val.uintval = in.fixed(4);
        relocated = true;
        break;
      case DW_FORM_data8:
      case DW_FORM_ref8:
      case DW_FORM_ref_sup8:
        value.val.uintval = in.fixed(8);
        relocated = true;
        break;
      case DW_FORM_data1:
      case DW_FORM_flag:
      case DW_FORM_ref1:
      case DW_FORM_strx1:
      case DW_FORM_addrx1:
        value.val.uintval = in.fixed(1);
        break;
      case DW_FORM_string:
        value.val.stringval = in.string();
        break;
      case DW_FORM_sdata:
        value.val.intval = in.sleb();
        break;
      case DW_FORM_strp:
      case DW_FORM_line_strp:
      case DW_FORM_strp_sup:
      case DW_FORM_sec_offset:
        // Four bytes in 32-bit DWARF and eight in 64-bit DWARF, as parse found from the unit's
        // initial length.
        value.val.uintval = in.fixed(offset_size);
        relocated = true;
        break;
      case DW_FORM_udata:
      case DW_FORM_ref_udata:
      case DW_FORM_strx:
      case DW_FORM_addrx:
      case DW_FORM_loclistx:
      case DW_FORM_rnglistx:
      case DW_FORM_GNU_addr_index:
      case DW_FORM_GNU_str_index:
        value.val.uintval = in.uleb();
        break;
      case DW_FORM_ref_addr:
        // DWARF 2 gave this form the size of an address; from version 3 it has the size of a
        // section offset.
        value.val.uintval = in.fixed(reader_->cu_version() < 3 ? address_size : offset_size);
        relocated = true;
        break;
      case DW_FORM_flag_present:
        // The presence of the attribute is the value, so nothing is read from the DIE.
        value.val.uintval = 1;
        break;
      case DW_FORM_data16:
        // Sixteen bytes do not fit the integer members, so the value is handled as a block of
        // fixed length.
        value.val.blockval = in.block(16);
        value.aux = 16;
        break;
      case DW_FORM_ref_sig8:
        value.val.uintval = in.fixed(8);
        break;
      case DW_FORM_implicit_const:
        value.val.intval = spec.implicit_const;
        break;
      case DW_FORM_strx3:
      case DW_FORM_addrx3:
        value.val.uintval = in.fixed(3);
        break;
      case DW_FORM_strx4:
      case DW_FORM_addrx4:
        value.val.uintval = in.fixed(4);
        break;
      // An indirect form whose number ran out of bytes can also arrive here. It leaves the switch
      // and is reported by the check below, so either path warns once.
      default:
        // An unknown form cannot be skipped: the DIE cannot be read.
        if (!in.ok()) break;
        reader_->report_corrupt_debug_info();
        return false;
    }
    if (!in.ok()) {
      reader_->report_corrupt_debug_info();
      return false;
    }
    // Aux becomes the target section, or 0 when no relocation applies. Block forms leave relocated
    // false and so keep their length in aux.
    if (relocated) value.aux = reader_->relocate_field(field_offset, &value.val.uintval);
    attributes_.push_back(value);

    // DW_FORM_ref_sig8 is left out because it holds a type signature, not an offset. The cached
    // references keep the value without its form: ref1 to ref_udata count from the start of the
    // unit, but ref_addr counts from the start of the section.
    bool is_reference = form == DW_FORM_ref1 || form == DW_FORM_ref2 || form == DW_FORM_ref4 ||
                        form == DW_FORM_ref8 || form == DW_FORM_ref_udata ||
                        form == DW_FORM_ref_addr || form == DW_FORM_ref_sup4 ||
                        form == DW_FORM_ref_sup8 || form == DW_FORM_sec_offset;
    switch (spec.attr) {
      case DW_AT_name:
        // Other string forms, such as strx or line_strp, leave the name caches at null and ~0;
        // their value is still available through find_attribute.
        if (form == DW_FORM_string) {
          name_ = value.val.stringval;
        } else if (form == DW_FORM_strp) {
          name_string_offset_ = value.val.uintval;
          // The name and the linkage name share this field, so the strp attribute read last
          // decides it.
          string_shndx_ = value.aux;
        }
        break;
      case DW_AT_linkage_name:
      case DW_AT_MIPS_linkage_name:
        if (form == DW_FORM_string) {
          linkage_name_ = value.val.stringval;
        } else if (form == DW_FORM_strp) {
          linkage_name_string_offset_ = value.val.uintval;
          string_shndx_ = value.aux;
        }
        break;
      case DW_AT_specification:
        if (is_reference) specification_ = value.val.uintval;
        break;
      case DW_AT_abstract_origin:
        if (is_reference) abstract_origin_ = value.val.uintval;
        break;
      case DW_AT_sibling:
        // A sibling offset counts from the start of the unit and needs no relocation, so a value
        // that was relocated is not taken as one.
        if (is_reference && value.aux == 0) sibling_offset_ = value.val.uintval;
        break;
      default:
        break;
    }
  }
  if (!in.ok()) {
    // An indirect form whose own LEB128 ran past the unit.
    reader_->report_corrupt_debug_info();
    return false;
  }

  // This is where the next DIE begins: its parent's first child if this DIE has children, else its
  // sibling. For a DIE at offset 11 with a one-byte code and 20 bytes of values it is 11 + 21 =
  // 32. Without children it overrides a DW_AT_sibling value; with children, sibling_offset_ stays
  // 0 unless that attribute set it.
  uint64_t end_offset = offset_ + static_cast<uint64_t>(in.position() - die);
  if (has_children())
    child_offset_ = end_offset;
  else
    sibling_offset_ = end_offset;
  attributes_read_ = true;
  return true;
}

const Dwarf_entry::Attribute_value* Dwarf_entry::find_attribute(uint32_t attr) {
  // A failed read leaves attributes_read_ false, so every further query on a corrupt DIE decodes
  // it and warns again.
  if (!attributes_read_ && !read_attributes()) return nullptr;
  // The first match wins when an attribute is repeated, whereas the cached fields keep the last
  // one.
  for (const Attribute_value& value : attributes_)
    if (value.attr == attr) return &value;
  return nullptr;
}

uint64_t Dwarf_entry::unsigned_attribute(uint32_t attr) {
  const Attribute_value* value = find_attribute(attr);
  // A result of 0 may mean a missing attribute, an unreadable DIE, another form or a real zero.
  // Callers that must tell these apart need find_attribute.
  if (value == nullptr) return 0;
  switch (value->form) {
    case DW_FORM_data1:
    case DW_FORM_data4:
    case DW_FORM_data8:
    case DW_FORM_flag:
    case DW_FORM_udata:
    case DW_FORM_flag_present:
    case DW_FORM_ref_sig8:
      return value->val.uintval;
    default:
      return 0;
  }
}

// Unit reader.

Dwarf_info_reader::Dwarf_info_reader(bool is_type_unit, Object* object, const unsigned char* symtab,
                                     uint64_t symtab_size, unsigned int shndx,
                                     unsigned int reloc_shndx, unsigned int reloc_type)
    : unit_type_(is_type_unit ? DW_UT_type : DW_UT_compile),
      object_(object),
      symtab_(symtab),
      symtab_size_(symtab_size),
      shndx_(shndx),
      reloc_shndx_(reloc_shndx),
      reloc_type_(reloc_type) {}

Dwarf_info_reader::~Dwarf_info_reader() {
  // Subclasses fill the cache and the reader frees it, so owned must be true only for a buffer
  // allocated with new[].
  release_contents(string_cache_.buffer, string_cache_.owned);
}

// The handlers do nothing by default, so a subclass overrides just the kinds of unit it needs.
void Dwarf_info_reader::handle_compilation_unit(uint64_t, uint64_t, Dwarf_entry*) {}

void Dwarf_info_reader::handle_type_unit(uint64_t, uint64_t, uint64_t, uint64_t, Dwarf_entry*) {}

void Dwarf_info_reader::handle_unvisited_unit(uint64_t, uint64_t) {}

void Dwarf_info_reader::report_corrupt_debug_info() {
  // This records the damage but does not stop the walk. When a visitor's attribute query fails,
  // the flags change and parse still goes on to the next unit.
  visited_every_unit_ = false;
  reported_corrupt_ = true;
  std::string section = object_->get_section_name(shndx_);
  report_warning(_("%s: corrupt debug info in %s"), object_->name().c_str(), section.c_str());
}

unsigned int Dwarf_info_reader::relocate_field(uint64_t field_offset, uint64_t* value) {
  uint64_t target_offset;
  // Relocations are looked up by section offset, so the unit's own offset is added. The mapper is
  // created in read_units, which must have run up to that point.
  unsigned int target = reloc_mapper_->get_reloc_target(cu_offset_ + field_offset, &target_offset);
  if (target == 0) return 0;
  // SHT_REL keeps the addend in the field: a stored 0x10 with a target offset of 0x200 gives
  // 0x210. SHT_RELA carries the addend in the relocation entry, so the field's old content is
  // replaced.
  if (reloc_type_ == SHT_REL)
    *value += target_offset;
  else
    *value = target_offset;
  return target;
}

void Dwarf_info_reader::read_units() {
  uint64_t length = 0;
  bool owned = false;
  const unsigned char* contents = section_bytes(object_, shndx_, &length, &owned);
  // A missing or empty section has no units, so it leaves all the flags as they were and gives no
  // corruption warning.
  if (contents == nullptr || length == 0) {
    release_contents(contents, owned);
    return;
  }
  uint64_t output_offset = object_->output_section_offset(shndx_);

  big_endian_ = object_->data_is_big_endian();
  // Only little-endian input is handled; the abbreviation parser also passes false for the byte
  // order.
  VARN_CHECK(!big_endian_, parse_site);
  // Made once: a reader may read several sections.
  if (!reloc_mapper_) reloc_mapper_.reset(make_elf_reloc_mapper(object_, symtab_, symtab_size_));
  reloc_mapper_->initialize(reloc_shndx_, reloc_type_);

  buffer_ = contents;
  buffer_end_ = contents + length;
  // The status flags are never reset, so after several set_shndx and read_units calls they
  // describe all the sections read so far.
  if (!parse(output_offset)) stopped_early_ = true;
  // Cleared before the bytes are released, so the reader keeps no pointer to a freed buffer.
  buffer_ = buffer_end_ = nullptr;
  release_contents(contents, owned);
}

bool Dwarf_info_reader::parse(uint64_t output_offset) {
  uint64_t section_size = static_cast<uint64_t>(buffer_end_ - buffer_);
  // Together with the test at the bottom of the loop, this ensures that each round starts with at
  // least the four bytes of a length field.
  if (section_size < 4) {
    report_corrupt_debug_info();
    return false;
  }
  uint64_t offset = 0;
  for (;;) {
    // The unit header; all values are checked against what remains.
    const unsigned char* start = buffer_ + offset;
    uint64_t remaining = section_size - offset;
    Unit_cursor in(start, buffer_end_, big_endian_);
    uint64_t unit_length = in.fixed(4);
    offset_size_ = 4;
    // This value marks 64-bit DWARF: the real length follows in eight bytes, which makes the field
    // 4 + 8 = 12 bytes long.
    if (unit_length == 0xffffffff) {
      if (remaining < 12) {
        report_corrupt_debug_info();
        return false;
      }
      unit_length = in.fixed(8);
      offset_size_ = 8;
    }
    uint64_t length_size = static_cast<uint64_t>(in.position() - start);
    // The length does not count its own field. Subtracting on the right avoids overflow with a
    // huge 64-bit length: with 100 bytes remaining and a 4-byte field, 96 is accepted and 97 is
    // not.
    if (unit_length > remaining - length_size) {
      report_corrupt_debug_info();
      return false;
    }
    // Both fields must be set before the cursor is rebuilt, because unit_end() is computed from
    // them. From then on reads are bounded by the unit instead of the section.
    cu_offset_ = offset;
    cu_length_ = length_size + unit_length;
    in = Unit_cursor(in.position(), unit_end(), big_endian_);
    // The version, abbreviation offset and address size take 7 bytes in 32-bit DWARF and 11 in
    // 64-bit. The extra unit type byte of version 5 is covered by the ok() check after the header.
    if (unit_length < 2 + offset_size_ + 1) {
      report_corrupt_debug_info();
      return false;
    }

    cu_version_ = static_cast<unsigned int>(in.fixed(2));
    unsigned int unit_type = unit_type_;
    uint64_t abbrev_offset;
    // Version 5 adds the unit type and moves the address size ahead of the abbreviation offset.
    if (cu_version_ >= 5) {
      unit_type = static_cast<unsigned int>(in.fixed(1));
      address_size_ = static_cast<unsigned int>(in.fixed(1));
      abbrev_offset = in.fixed(offset_size_);
    } else {
      abbrev_offset = in.fixed(offset_size_);
      address_size_ = static_cast<unsigned int>(in.fixed(1));
    }
    current_unit_type_ = unit_type;
    split_unit_id_ = 0;
    if (!in.ok()) {
      report_corrupt_debug_info();
      return false;
    }

    unsigned int abbrev_shndx = abbrev_shndx_;
    if (reloc_shndx_ != 0) {
      // This is the section offset of the abbreviation offset field. In 32-bit DWARF it lies 4 + 2
      // = 6 bytes into the unit, or 8 in version 5, after the unit type and address size.
      uint64_t field = offset + length_size + 2 + (cu_version_ >= 5 ? 2 : 0);
      uint64_t target_offset;
      unsigned int target = reloc_mapper_->get_reloc_target(field, &target_offset);
      // With a relocation section present, the field is expected to have a relocation. Without one
      // the walk ends with no corruption warning, and visited_every_unit() and stopped_early()
      // tell the caller.
      if (target == 0) {
        visited_every_unit_ = false;
        return false;
      }
      if (reloc_type_ == SHT_REL)
        abbrev_offset += target_offset;
      else
        abbrev_offset = target_offset;
      abbrev_shndx = target;
    }

    bool is_type_unit = unit_type == DW_UT_type || unit_type == DW_UT_split_type;
    uint64_t signature = 0;
    uint64_t type_offset = 0;
    if (is_type_unit) {
      if (!in.has(8 + offset_size_)) {
        report_corrupt_debug_info();
        return false;
      }
      // The signature and type offset come between the common header and the first DIE, so they
      // must be consumed for the DIE's offset to be right.
      signature = in.fixed(8);
      type_offset = in.fixed(offset_size_);
    } else if (cu_version_ >= 5 &&
               (unit_type == DW_UT_skeleton || unit_type == DW_UT_split_compile)) {
      // The unit id comes before the first DIE.
      if (!in.has(8)) {
        report_corrupt_debug_info();
        return false;
      }
      split_unit_id_ = in.fixed(8);
    }

    if (!abbrev_table_.read_abbrevs(object_, abbrev_shndx, abbrev_offset)) {
      report_corrupt_debug_info();
      return false;
    }

    // The first DIE.
    uint64_t die_offset = static_cast<uint64_t>(in.position() - unit_start());
    // Stays null when there is no room for a code, when the code is cut off or 0, and when the
    // table lacks it. All these cases end in handle_unvisited_unit.
    const Dwarf_abbrev_table::Abbrev_code* abbrev = nullptr;
    const unsigned char* code_start = in.position();
    if (!in.has(1)) {
      report_corrupt_debug_info();
    } else {
      uint64_t code = in.uleb();
      if (!in.ok())
        report_corrupt_debug_info();
      else if (code != 0)
        abbrev = abbrev_table_.get_abbrev(code);
    }
    if (abbrev != nullptr && abbrev->tag != 0) {
      // The DIE lives on the stack and has no parent, so handlers must not keep its address.
      Dwarf_entry die(this, nullptr, die_offset, static_cast<uint32_t>(in.position() - code_start),
                      abbrev);
      if (is_type_unit)
        handle_type_unit(output_offset + cu_offset_, cu_length_, type_offset, signature, &die);
      else
        handle_compilation_unit(output_offset + cu_offset_, cu_length_, &die);
      die.clear_attributes();
    } else {
      // The unit's length has been verified, so the walk can step over it and continue.
      visited_every_unit_ = false;
      handle_unvisited_unit(output_offset + cu_offset_, cu_length_);
    }

    // The checks above make cu_length_ at least 11, so every round advances, and offset cannot
    // pass section_size.
    offset += cu_length_;
    if (offset == section_size) return true;
    // One to three leftover bytes cannot hold another length field, so the section is reported as
    // corrupt.
    if (section_size - offset < 4) {
      report_corrupt_debug_info();
      return false;
    }
  }
}

}  // namespace varn
