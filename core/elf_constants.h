// ELF constants that the linker side names: section types and flags,
// special section indexes, symbol bindings, types and visibilities, segment
// types and flags.  They live in their own namespace so that files keeping a
// local constant of the same name (and the system's <elf.h>, which none of
// ours includes) cannot clash with them.
#pragma once

#include <cstdint>

namespace varn::elf {

// Section types.
constexpr uint32_t SHT_NULL = 0;
constexpr uint32_t SHT_PROGBITS = 1;
constexpr uint32_t SHT_SYMTAB = 2;
constexpr uint32_t SHT_STRTAB = 3;
constexpr uint32_t SHT_RELA = 4;
constexpr uint32_t SHT_HASH = 5;
constexpr uint32_t SHT_DYNAMIC = 6;
constexpr uint32_t SHT_NOTE = 7;
constexpr uint32_t SHT_NOBITS = 8;
constexpr uint32_t SHT_REL = 9;
constexpr uint32_t SHT_SHLIB = 10;
constexpr uint32_t SHT_DYNSYM = 11;
constexpr uint32_t SHT_INIT_ARRAY = 14;
constexpr uint32_t SHT_FINI_ARRAY = 15;
constexpr uint32_t SHT_PREINIT_ARRAY = 16;
constexpr uint32_t SHT_GNU_HASH = 0x6ffffff6;
constexpr uint32_t SHT_GNU_verdef = 0x6ffffffd;
constexpr uint32_t SHT_GNU_verneed = 0x6ffffffe;
constexpr uint32_t SHT_GNU_versym = 0x6fffffff;

// Section flags.
constexpr uint64_t SHF_WRITE = 0x1;
constexpr uint64_t SHF_ALLOC = 0x2;
constexpr uint64_t SHF_EXECINSTR = 0x4;
constexpr uint64_t SHF_TLS = 0x400;
constexpr uint64_t SHF_COMPRESSED = 0x800;

// Special section indexes.
constexpr unsigned int SHN_UNDEF = 0;
constexpr unsigned int SHN_ABS = 0xfff1;
constexpr unsigned int SHN_COMMON = 0xfff2;

// Symbol bindings (the high four bits of st_info).
constexpr unsigned char STB_LOCAL = 0;
constexpr unsigned char STB_GLOBAL = 1;
constexpr unsigned char STB_WEAK = 2;
constexpr unsigned char STB_GNU_UNIQUE = 10;

// Symbol types (the low four bits of st_info).
constexpr unsigned char STT_NOTYPE = 0;
constexpr unsigned char STT_OBJECT = 1;
constexpr unsigned char STT_FUNC = 2;
constexpr unsigned char STT_SECTION = 3;
constexpr unsigned char STT_FILE = 4;
constexpr unsigned char STT_COMMON = 5;
constexpr unsigned char STT_TLS = 6;

// Symbol visibilities (the low two bits of st_other).
constexpr unsigned char STV_DEFAULT = 0;
constexpr unsigned char STV_INTERNAL = 1;
constexpr unsigned char STV_HIDDEN = 2;
constexpr unsigned char STV_PROTECTED = 3;

// Segment types.
constexpr uint32_t PT_NULL = 0;
constexpr uint32_t PT_LOAD = 1;
constexpr uint32_t PT_DYNAMIC = 2;
constexpr uint32_t PT_INTERP = 3;
constexpr uint32_t PT_NOTE = 4;
constexpr uint32_t PT_SHLIB = 5;
constexpr uint32_t PT_PHDR = 6;
constexpr uint32_t PT_TLS = 7;
constexpr uint32_t PT_GNU_EH_FRAME = 0x6474e550;
constexpr uint32_t PT_GNU_STACK = 0x6474e551;
constexpr uint32_t PT_GNU_RELRO = 0x6474e552;

// Segment flags.
constexpr uint32_t PF_X = 1;
constexpr uint32_t PF_W = 2;
constexpr uint32_t PF_R = 4;

// ELF compression header type.
constexpr uint32_t ELFCOMPRESS_ZLIB = 1;

}  // namespace varn::elf
