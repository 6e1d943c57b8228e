// Compressed input sections: a ".zdebug" section whose bytes begin with a
// "ZLIB" header, or a section flagged SHF_COMPRESSED whose bytes begin with
// an ELF compression header.  They are noted when an object is made and
// inflated on demand.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

namespace varn {

class Object;

constexpr uint64_t shf_compressed = 0x800;
constexpr uint32_t elfcompress_zlib = 1;

struct Compressed_section_entry {
  uint32_t size = 0;       // uncompressed size
  uint64_t flag = 0;       // the section header's sh_flags
  uint64_t addralign = 0;  // alignment of the uncompressed data
  // The uncompressed bytes when they were inflated while the object was made.
  std::unique_ptr<unsigned char[]> contents;
};

// By section index.
using Compressed_section_map = std::map<unsigned int, Compressed_section_entry>;

// Notes the compressed sections among the SHNUM 40-byte headers at
// SECTION_HEADERS, whose names are in NAMES (NAMES_SIZE bytes).  With
// DECOMPRESS_IF_NEEDED, sections that the run needs at once are inflated.
// The caller owns the map.
Compressed_section_map* note_compressed_sections(Object* object,
                                                 const unsigned char* section_headers,
                                                 unsigned int shnum, const unsigned char* names,
                                                 uint64_t names_size, bool decompress_if_needed);

// Inflates one section's stored bytes into OUT, which has room for exactly
// UNCOMPRESSED_SIZE bytes.  ELF_CLASS_BITS, BIG_ENDIAN and FLAGS describe the
// object and the section.
bool decompress_input_section(const unsigned char* compressed, uint64_t compressed_size,
                              unsigned char* out, uint64_t uncompressed_size, int elf_class_bits,
                              bool big_endian, uint64_t flags);

// Inflates one or more zlib streams laid back to back; true only when they
// fill OUT_SIZE bytes exactly.
bool inflate_concatenated(const unsigned char* in, uint64_t in_size, unsigned char* out,
                          uint64_t out_size);

// The bytes of section SHNDX, inflated when it is compressed.  With *IS_NEW
// set the caller owns the buffer and frees it with delete[].
const unsigned char* section_contents_decompressed(Object* object, unsigned int shndx,
                                                   uint64_t* plen, bool* is_new);

}  // namespace varn
