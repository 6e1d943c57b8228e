// Reading DWARF units: unit headers, abbreviation tables, the first DIE of
// each unit with its attribute values, and LEB128 numbers.  Every read is
// bounded by the end of its unit or section.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <unordered_map>
#include <vector>

#include "core/varn.h"

namespace varn {

class Object;
class Elf_reloc_mapper;
class Dwarf_info_reader;

// DWARF constants the readers use.
enum : uint32_t {
  DW_AT_sibling = 0x01,
  DW_AT_name = 0x03,
  DW_AT_comp_dir = 0x1b,
  DW_AT_abstract_origin = 0x31,
  DW_AT_specification = 0x47,
  DW_AT_linkage_name = 0x6e,
  DW_AT_str_offsets_base = 0x72,
  DW_AT_dwo_name = 0x76,
  DW_AT_MIPS_linkage_name = 0x2007,
  DW_AT_GNU_dwo_name = 0x2130,
  DW_AT_GNU_dwo_id = 0x2131,
};

enum : uint32_t {
  DW_UT_compile = 1,
  DW_UT_type = 2,
  DW_UT_skeleton = 4,
  DW_UT_split_compile = 5,
  DW_UT_split_type = 6,
};

enum : uint32_t {
  DW_FORM_addr = 0x01,
  DW_FORM_block2 = 0x03,
  DW_FORM_block4 = 0x04,
  DW_FORM_data2 = 0x05,
  DW_FORM_data4 = 0x06,
  DW_FORM_data8 = 0x07,
  DW_FORM_string = 0x08,
  DW_FORM_block = 0x09,
  DW_FORM_block1 = 0x0a,
  DW_FORM_data1 = 0x0b,
  DW_FORM_flag = 0x0c,
  DW_FORM_sdata = 0x0d,
  DW_FORM_strp = 0x0e,
  DW_FORM_udata = 0x0f,
  DW_FORM_ref_addr = 0x10,
  DW_FORM_ref1 = 0x11,
  DW_FORM_ref2 = 0x12,
  DW_FORM_ref4 = 0x13,
  DW_FORM_ref8 = 0x14,
  DW_FORM_ref_udata = 0x15,
  DW_FORM_indirect = 0x16,
  DW_FORM_sec_offset = 0x17,
  DW_FORM_exprloc = 0x18,
  DW_FORM_flag_present = 0x19,
  DW_FORM_strx = 0x1a,
  DW_FORM_addrx = 0x1b,
  DW_FORM_ref_sup4 = 0x1c,
  DW_FORM_line_strp = 0x1d,
  DW_FORM_data16 = 0x1e,
  DW_FORM_strp_sup = 0x1f,
  DW_FORM_ref_sig8 = 0x20,
  DW_FORM_implicit_const = 0x21,
  DW_FORM_loclistx = 0x22,
  DW_FORM_rnglistx = 0x23,
  DW_FORM_ref_sup8 = 0x24,
  DW_FORM_strx1 = 0x25,
  DW_FORM_strx2 = 0x26,
  DW_FORM_strx3 = 0x27,
  DW_FORM_strx4 = 0x28,
  DW_FORM_addrx1 = 0x29,
  DW_FORM_addrx2 = 0x2a,
  DW_FORM_addrx3 = 0x2b,
  DW_FORM_addrx4 = 0x2c,
  DW_FORM_GNU_addr_index = 0x1f01,
  DW_FORM_GNU_str_index = 0x1f02,
};

// The first section of OBJECT named NAME (".debug_" and the rest) or its
// compressed form (".zdebug_" and the rest); 0 when there is none.
unsigned int find_debug_section(Object* object, const char* name);

// Decodes the unsigned LEB128 number at BYTES, which must end before END.
// At most ten bytes contribute (the tenth only bit 63); an eleventh is
// consumed when the tenth continues, with a warning when it continues too.
// Stores the bytes consumed in *LENGTH, or 0 when END comes first.
uint64_t read_unsigned_leb128(const unsigned char* bytes, const unsigned char* end, size_t* length);

// Decodes a signed LEB128 number whose FIRST byte was read and continues;
// BYTES is what follows it.  *LENGTH counts the first byte too, and is 0
// when END comes first.
int64_t decode_sleb128_continuation(const unsigned char* bytes, const unsigned char* end,
                                    size_t* length, unsigned char first);

// A signed LEB128 number, first byte included; *LENGTH as above.
int64_t read_signed_leb128(const unsigned char* bytes, const unsigned char* end, size_t* length);

// The abbreviations of one unit, parsed as codes are asked for.
class Dwarf_abbrev_table {
 public:
  struct Attribute {
    uint32_t attr;
    uint32_t form;
    int32_t implicit_const;
  };

  struct Abbrev_code {
    uint32_t tag;
    bool has_children;
    bool has_sibling_attribute;
    // In the table's storage.
    std::span<const Attribute> attributes;
  };

  Dwarf_abbrev_table();
  ~Dwarf_abbrev_table();
  Dwarf_abbrev_table(const Dwarf_abbrev_table&) = delete;
  Dwarf_abbrev_table& operator=(const Dwarf_abbrev_table&) = delete;

  // Makes the table read the abbreviations at OFFSET in section SHNDX of
  // OBJECT (0: the object's .debug_abbrev).  False when OFFSET lies past
  // the section's end.
  bool read_abbrevs(Object* object, unsigned int shndx, uint64_t offset);

  // The abbreviation with CODE, or null.
  const Abbrev_code* get_abbrev(uint64_t code);

 private:
  void clear_abbrev_codes();
  // Parses the next abbreviation at the cursor; null at the table's end or
  // when the bytes run out.
  const Abbrev_code* parse_next(uint64_t* code);

  // The section and offset last asked for, whose entries the table holds.
  unsigned int requested_shndx_ = 0;
  uint64_t requested_offset_ = 0;
  bool loaded_ = false;
  unsigned int shndx_ = 0;  // the section whose bytes are loaded
  const unsigned char* buffer_ = nullptr;
  const unsigned char* buffer_end_ = nullptr;
  bool owns_buffer_ = false;
  const unsigned char* cursor_ = nullptr;
  // Entries by code: codes below dense_codes by index, others in the map.
  static constexpr uint64_t dense_codes = 1 << 16;
  std::vector<const Abbrev_code*> dense_abbrev_codes_;
  std::unordered_map<uint64_t, const Abbrev_code*> sparse_abbrev_codes_;
  std::vector<uint32_t> dense_codes_in_use_;

  // The entries and their attribute lists, in chunks that are kept when the
  // table is cleared, so that a reader of many units allocates little.
  template <typename T>
  struct Chunks {
    std::vector<std::unique_ptr<T[]>> chunks;
    std::vector<size_t> sizes;
    size_t current = 0;  // the chunk being filled
    size_t used = 0;     // its elements in use
    // Room for COUNT consecutive elements.
    T* take(size_t count, size_t chunk_size);
    void clear() { current = used = 0; }
  };
  Chunks<Abbrev_code> entries_;
  Chunks<Attribute> attributes_;
  std::vector<Attribute> parsed_attributes_;  // of the entry being parsed
};

// One DIE of the unit that a reader is reading, with its attribute values
// decoded on the first query.
class Dwarf_entry {
 public:
  struct Attribute_value {
    uint32_t attr;
    uint32_t form;  // the real form, after DW_FORM_indirect
    union {
      uint64_t uintval;
      int64_t intval;
      const unsigned char* blockval;
      const char* stringval;
    } val;
    // The relocation target section for relocated forms, the byte length
    // for blocks and DW_FORM_data16, else 0.
    uint32_t aux;
  };

  // OFFSET is the DIE's offset from the start of its unit; CODE_LENGTH the
  // size of its abbreviation code.
  Dwarf_entry(Dwarf_info_reader* reader, Dwarf_entry* parent, uint64_t offset, uint32_t code_length,
              const Dwarf_abbrev_table::Abbrev_code* abbrev)
      : reader_(reader),
        parent_(parent),
        offset_(offset),
        code_length_(code_length),
        abbrev_(abbrev) {}
  Dwarf_entry(const Dwarf_entry&) = delete;
  Dwarf_entry& operator=(const Dwarf_entry&) = delete;

  uint64_t offset() const { return offset_; }
  Dwarf_entry* parent() const { return parent_; }
  uint32_t tag() const { return abbrev_->tag; }
  bool has_children() const;

  // The value of ATTR, or null when the DIE has none or cannot be read.
  const Attribute_value* find_attribute(uint32_t attr);

  // The value of ATTR when its form is one of the unsigned constant forms
  // (data1, data4, data8, flag, udata, flag_present, ref_sig8), else 0.
  uint64_t unsigned_attribute(uint32_t attr);

  // Caches filled while the attributes are read.
  const char* name() const { return name_; }
  uint64_t name_string_offset() const { return name_string_offset_; }
  const char* linkage_name() const { return linkage_name_; }
  uint64_t linkage_name_string_offset() const { return linkage_name_string_offset_; }
  unsigned int string_shndx() const { return string_shndx_; }
  uint64_t specification_ref() const { return specification_; }
  uint64_t abstract_origin() const { return abstract_origin_; }
  uint64_t sibling_offset() const { return sibling_offset_; }
  uint64_t child_offset() const { return child_offset_; }

  // Decodes every attribute; false when the DIE cannot be read.
  bool read_attributes();

  // Drops the decoded values.
  void clear_attributes() { attributes_.clear(); }

 private:
  Dwarf_info_reader* reader_;
  Dwarf_entry* parent_;
  uint64_t offset_;
  uint32_t code_length_;
  uint64_t child_offset_ = 0;
  uint64_t sibling_offset_ = 0;
  const Dwarf_abbrev_table::Abbrev_code* abbrev_;
  std::vector<Attribute_value> attributes_;
  bool attributes_read_ = false;
  const char* name_ = nullptr;
  uint64_t name_string_offset_ = ~0ull;
  const char* linkage_name_ = nullptr;
  uint64_t linkage_name_string_offset_ = ~0ull;
  unsigned int string_shndx_ = 0;
  uint64_t specification_ = 0;
  uint64_t abstract_origin_ = 0;
};

// Walks the units of one .debug_info or .debug_types section (or their
// .dwo forms) and hands each unit's first DIE to a visitor.
class Dwarf_info_reader {
 public:
  // IS_TYPE_UNIT selects a .debug_types section.  SYMTAB and the relocation
  // section (0 = none, else SHT_REL or SHT_RELA in RELOC_TYPE) are for
  // relocatable objects.
  Dwarf_info_reader(bool is_type_unit, Object* object, const unsigned char* symtab,
                    uint64_t symtab_size, unsigned int shndx, unsigned int reloc_shndx,
                    unsigned int reloc_type);
  virtual ~Dwarf_info_reader();
  Dwarf_info_reader(const Dwarf_info_reader&) = delete;
  Dwarf_info_reader& operator=(const Dwarf_info_reader&) = delete;

  // The abbreviation section; 0 (the default) looks for .debug_abbrev.
  void set_abbrev_shndx(unsigned int shndx) { abbrev_shndx_ = shndx; }

  // The section that read_units reads next.  The abbreviation table stays
  // loaded, so that sections whose units share it parse it once.
  void set_shndx(unsigned int shndx) { shndx_ = shndx; }

  // Reads the whole section, visiting each unit whose first DIE has an
  // abbreviation.
  void read_units();

  // Relocates the VALUE read at FIELD_OFFSET in the current unit; returns
  // the target section, 0 when no relocation applies.
  unsigned int relocate_field(uint64_t field_offset, uint64_t* value);

  // Warns that the section being read is corrupt.
  void report_corrupt_debug_info();

  // Whether read_units visited every unit of the section: false after a
  // corrupt unit, and after a unit whose first DIE has no abbreviation.
  bool visited_every_unit() const { return visited_every_unit_; }
  // Whether read_units stopped before the end of a section, so that the
  // units after that point were not looked at.
  bool stopped_early() const { return stopped_early_; }
  // Whether report_corrupt_debug_info has warned.
  bool reported_corrupt() const { return reported_corrupt_; }

  Object* object() const { return object_; }
  // The section being read.
  unsigned int shndx() const { return shndx_; }
  unsigned int offset_size() const { return offset_size_; }
  unsigned int address_size() const { return address_size_; }
  unsigned int cu_version() const { return cu_version_; }
  // The current unit's DW_UT_* type: from its header in DWARF 5, else what
  // the section holds (DW_UT_compile or DW_UT_type).
  unsigned int unit_type() const { return current_unit_type_; }
  // The unit id in the header of a DWARF 5 skeleton or split compilation
  // unit; 0 for other units.
  uint64_t split_unit_id() const { return split_unit_id_; }
  uint64_t cu_offset() const { return cu_offset_; }
  uint64_t cu_length() const { return cu_length_; }
  // The bytes of the current unit, its initial length field included.
  const unsigned char* unit_start() const { return buffer_ + cu_offset_; }
  const unsigned char* unit_end() const { return buffer_ + cu_offset_ + cu_length_; }
  bool is_big_endian() const { return big_endian_; }

 protected:
  virtual void handle_compilation_unit(uint64_t unit_offset, uint64_t unit_length,
                                       Dwarf_entry* die);
  virtual void handle_type_unit(uint64_t unit_offset, uint64_t unit_length, uint64_t type_offset,
                                uint64_t signature, Dwarf_entry* die);
  // Called for a unit that is passed over because its first DIE has no
  // abbreviation or no room (the latter warned as corrupt), so that a
  // reader that must see every unit can say which one it missed.
  virtual void handle_unvisited_unit(uint64_t unit_offset, uint64_t unit_length);

  // The string section that visitors resolve offsets in (0 = none yet).
  struct String_section_cache {
    unsigned int shndx = 0;
    const unsigned char* buffer = nullptr;
    const unsigned char* buffer_end = nullptr;
    bool owned = false;
    uint64_t output_offset = 0;
  };
  String_section_cache string_cache_;

 private:
  // Walks the units in the section's bytes; false when it stops before
  // their end.
  bool parse(uint64_t output_offset);

  unsigned int unit_type_;
  Object* object_;
  const unsigned char* symtab_;
  uint64_t symtab_size_;
  unsigned int shndx_;
  unsigned int reloc_shndx_;
  unsigned int reloc_type_;
  unsigned int abbrev_shndx_ = 0;
  const unsigned char* buffer_ = nullptr;
  const unsigned char* buffer_end_ = nullptr;
  uint64_t cu_offset_ = 0;
  uint64_t cu_length_ = 0;
  unsigned int offset_size_ = 4;
  unsigned int address_size_ = 4;
  unsigned int cu_version_ = 0;
  unsigned int current_unit_type_ = 0;
  uint64_t split_unit_id_ = 0;
  bool big_endian_ = false;
  bool visited_every_unit_ = true;
  bool reported_corrupt_ = false;
  bool stopped_early_ = false;
  Dwarf_abbrev_table abbrev_table_;
  std::unique_ptr<Elf_reloc_mapper> reloc_mapper_;
};

}  // namespace varn
