// Maps offsets in a DWARF section of a relocatable object to the section
// and offset that a relocation at that place refers to.
#pragma once

#include <cstdint>

namespace varn {

class Object;

constexpr unsigned int SHT_RELA = 4;
constexpr unsigned int SHT_REL = 9;

class Elf_reloc_mapper {
 public:
  virtual ~Elf_reloc_mapper() = default;

  // Attaches relocation section RELOC_SHNDX of type RELOC_TYPE; index 0
  // means no relocations.  False when the section cannot be used.
  bool initialize(unsigned int reloc_shndx, unsigned int reloc_type) {
    return do_attach_reloc_section(reloc_shndx, reloc_type);
  }

  // The offset of the next relocation, all ones at the end.
  uint64_t next_offset() { return do_next_reloc_offset(); }

  // Moves past every relocation before OFFSET.
  void skip_relocs_before(uint64_t offset) { do_skip_relocs_before(offset); }

  // The section that the relocation at exactly OFFSET refers to, with the
  // offset within it in *TARGET_OFFSET; 0 when none applies.  Offsets are
  // asked for in increasing order.
  unsigned int get_reloc_target(uint64_t offset, uint64_t* target_offset) {
    return do_find_reloc_target(offset, target_offset);
  }

  uint32_t save() { return do_save_cursor(); }
  void restore(uint32_t cursor) { do_restore_cursor(cursor); }

 protected:
  virtual bool do_attach_reloc_section(unsigned int reloc_shndx, unsigned int reloc_type) = 0;
  virtual uint64_t do_next_reloc_offset() = 0;
  virtual void do_skip_relocs_before(uint64_t offset) = 0;
  virtual unsigned int do_find_reloc_target(uint64_t offset, uint64_t* target_offset) = 0;
  virtual uint32_t do_save_cursor() = 0;
  virtual void do_restore_cursor(uint32_t cursor) = 0;
};

template <int size, bool big_endian>
class Sized_elf_reloc_mapper;

// The ELF32 little-endian mapper, the only one there is.
template <>
class Sized_elf_reloc_mapper<32, false> : public Elf_reloc_mapper {
 public:
  Sized_elf_reloc_mapper(Object* object, const unsigned char* symtab, uint64_t symtab_size)
      : object_(object), symtab_(symtab), symtab_size_(symtab_size) {}

 protected:
  bool do_attach_reloc_section(unsigned int reloc_shndx, unsigned int reloc_type) override;
  uint64_t do_next_reloc_offset() override;
  void do_skip_relocs_before(uint64_t offset) override;
  unsigned int do_find_reloc_target(uint64_t offset, uint64_t* target_offset) override;
  uint32_t do_save_cursor() override { return cursor_; }
  void do_restore_cursor(uint32_t cursor) override { cursor_ = cursor; }

 private:
  // The section of symbol SYMNDX, with its value in *VALUE; 0 when none.
  unsigned int symbol_section(unsigned int symndx, uint64_t* value);

  Object* object_;
  const unsigned char* symtab_;
  uint64_t symtab_size_;
  unsigned int reloc_type_ = 0;
  const unsigned char* reloc_data_ = nullptr;
  uint32_t data_length_ = 0;
  uint32_t cursor_ = 0;
  int entry_size_ = 0;
};

}  // namespace varn
