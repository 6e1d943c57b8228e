/*
 * Finds the section and offset that the relocation at a given place refers to, for ELF32
 * little-endian input. do_attach_reloc_section loads the entries; do_find_reloc_target moves a
 * cursor to the wanted offset, takes the symbol index from the entry there and has symbol_section
 * look the symbol up. Lookups move the cursor only forward, so the entries must be sorted by
 * offset.
 */
#include "core/reloc.h"

#include "core/byte_order.h"
#include "core/object.h"
#include "core/parameters.h"
#include "core/target.h"
#include "core/varn.h"

namespace varn {

namespace {

constexpr Check_site initialize_site{"core/reloc.cc", 1533, "initialize"};
constexpr Check_site symbol_section_site{"core/dwarf_reader.cc", 62, "symbol_section"};

constexpr unsigned int SHN_LORESERVE = 0xff00;
constexpr unsigned int SHN_XINDEX = 0xffff;
constexpr uint64_t symbol_size = 16;

}  // namespace

bool Sized_elf_reloc_mapper<32, false>::do_attach_reloc_section(unsigned int reloc_shndx,
                                                                unsigned int reloc_type) {
  reloc_type_ = reloc_type;
  if (reloc_shndx == -1u) return false;
  // Nothing is loaded for index 0, so a fresh mapper keeps data_length_ at 0 and finds no target
  // for any offset.
  if (reloc_shndx == 0) return true;
  uint64_t length = 0;
  reloc_data_ = object_->get_section_contents(reloc_shndx, &length, false);
  data_length_ = static_cast<uint32_t>(length);
  if (reloc_type == SHT_REL)
    entry_size_ = 8;
  else if (reloc_type == SHT_RELA)
    entry_size_ = 12;
  else
    VARN_CHECK(false, initialize_site);
  // A partial last entry would let the loads run past the data. With 12-byte entries, 36 bytes are
  // accepted and 40 refused.
  if (data_length_ % entry_size_ != 0) {
    object_->report_error(_("reloc section size %zu is not a multiple of reloc size %d\n"),
                          static_cast<size_t>(data_length_), entry_size_);
    reloc_data_ = nullptr;
    data_length_ = 0;
    return false;
  }
  cursor_ = 0;
  return true;
}

uint64_t Sized_elf_reloc_mapper<32, false>::do_next_reloc_offset() {
  if (cursor_ >= data_length_) return ~0ull;
  return load_le32(reloc_data_ + cursor_);
}

void Sized_elf_reloc_mapper<32, false>::do_skip_relocs_before(uint64_t offset) {
  while (cursor_ < data_length_ && load_le32(reloc_data_ + cursor_) < offset)
    cursor_ += static_cast<uint32_t>(entry_size_);
}

unsigned int Sized_elf_reloc_mapper<32, false>::symbol_section(unsigned int symndx,
                                                               uint64_t* value) {
  // Widening before the addition keeps index 0xffffffff from wrapping to 0. A 48-byte table admits
  // indices 0 to 2.
  VARN_CHECK((static_cast<uint64_t>(symndx) + 1) * symbol_size <= symtab_size_,
             symbol_section_site);
  const unsigned char* symbol = symtab_ + symndx * symbol_size;
  *value = load_le32(symbol + 4);
  unsigned int shndx = load_le16(symbol + 14);
  if (shndx < SHN_LORESERVE) return shndx;
  // Other reserved indices, such as those of absolute and common symbols, name no section.
  if (shndx != SHN_XINDEX) return 0;
  // The extended index table is made on first use; the objects of this
  // program have none, and asking for it ends in their internal error.
  object_->initialize_xindex();
  return 0;
}

unsigned int Sized_elf_reloc_mapper<32, false>::do_find_reloc_target(uint64_t offset,
                                                                     uint64_t* target_offset) {
  do_skip_relocs_before(offset);
  if (cursor_ >= data_length_ || load_le32(reloc_data_ + cursor_) != offset) return 0;
  const unsigned char* entry = reloc_data_ + cursor_;
  uint32_t r_info = load_le32(entry + 4);
  unsigned int symndx = Run_context::sized_target().reloc_symbol_index(r_info, reloc_type_);
  uint64_t value;
  unsigned int shndx = symbol_section(symndx, &value);
  if (shndx == 0) return 0;
  // Only RELA entries carry an addend. It is signed: 0xfffffffc added to value 0x10 gives 0xc.
  if (reloc_type_ == SHT_RELA) value += static_cast<int32_t>(load_le32(entry + 8));
  *target_offset = static_cast<uint32_t>(value);
  return shndx;
}

}  // namespace varn
