// A small reader and writer of ELF32 little-endian relocatable files for
// tests: read a real object, change or compress its sections, write it back,
// or build a file from scratch.  Only for well-formed test inputs.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace varn_test {

// Turns the bytes of an ELF32 file into an editable list of sections and back again. parse_elf
// fills an Elf_file, a test changes its sections, and serialize_elf lays the file out anew, so
// offsets and sizes are not kept in between but computed from each section's data. Link and info
// are written back as they stand, so a test that inserts, removes or reorders sections must
// renumber any indexes in them itself. The byte helpers work on strings at fixed offsets, and the
// compression helpers build contents for a section's data without touching its flags.
struct Elf_section {
  std::string name;
  uint32_t type = 1;  // SHT_PROGBITS
  uint32_t flags = 0;
  uint32_t link = 0;
  uint32_t info = 0;
  uint32_t align = 1;
  uint32_t entsize = 0;
  std::string data;
};

// The sections after the null section; the section-name table is rebuilt
// when the file is written and keeps its place in the list.
struct Elf_file {
  // After the magic come 32-bit class, little-endian data and version 1; the other nine bytes are
  // zero.
  unsigned char ident[16] = {0x7f, 'E', 'L', 'F', 1, 1, 1};
  uint16_t type = 1;
  uint16_t machine = 3;
  uint32_t flags = 0;
  std::vector<Elf_section> sections;
  uint32_t shstrndx = 0;  // 0: append a section-name table at the end

  // Gives the first section of that name, or null. The pointer goes into the vector, so adding or
  // removing sections may invalidate it.
  Elf_section* find(const std::string& name) {
    for (Elf_section& s : sections)
      if (s.name == name) return &s;
    return nullptr;
  }
};

// A file that cannot be opened reads as an empty string, which parse_elf then rejects as too
// short.
inline std::string read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void write_bytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline uint32_t get32(const std::string& b, size_t offset) {
  uint32_t v = 0;
  // Starts from the highest byte, so 78 56 34 12 gives 0x12345678. The cast keeps a byte of 0x80
  // or more from being sign-extended over the others.
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(b[offset + i]);
  return v;
}
inline uint16_t get16(const std::string& b, size_t offset) {
  return static_cast<uint16_t>(static_cast<unsigned char>(b[offset]) |
                               static_cast<unsigned char>(b[offset + 1]) << 8);
}
inline uint64_t get64(const std::string& b, size_t offset) {
  return get32(b, offset) | static_cast<uint64_t>(get32(b, offset + 4)) << 32;
}
// Overwrites in place: the four bytes at OFFSET must exist already. append32 grows the string
// first for that reason.
inline void put32(std::string* b, size_t offset, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*b)[offset + i] = static_cast<char>(v >> (8 * i));
}
inline void put64(std::string* b, size_t offset, uint64_t v) {
  put32(b, offset, static_cast<uint32_t>(v));
  put32(b, offset + 4, static_cast<uint32_t>(v >> 32));
}
inline void append32(std::string* b, uint32_t v) {
  b->append(4, '\0');
  put32(b, b->size() - 4, v);
}
// The unsigned LEB128 number at *AT of B, with *AT moved past it.
inline uint64_t read_uleb(const std::string& b, size_t* at) {
  uint64_t value = 0;
  for (int shift = 0;; shift += 7) {
    // at() throws when the number runs past the end of B, instead of reading on.
    unsigned char byte = static_cast<unsigned char>(b.at((*at)++));
    // The lowest seven bits come first: ac 02 gives 0x2c + (2 << 7) = 300.
    value |= static_cast<uint64_t>(byte & 0x7f) << shift;
    if ((byte & 0x80) == 0) return value;
  }
}
// VALUE as an unsigned LEB128 number of as few bytes as it takes.
inline std::string uleb(uint64_t value) {
  std::string out;
  // The body runs once even for zero, which takes one byte. 300 gives 0x2c with the continuation
  // bit, then 0x02: ac 02.
  do {
    unsigned char byte = value & 0x7f;
    value >>= 7;
    if (value != 0) byte |= 0x80;
    out += static_cast<char>(byte);
  } while (value != 0);
  return out;
}

// On false the sections are untouched, but the header fields may already have been replaced.
inline bool parse_elf(const std::string& b, Elf_file* file) {
  if (b.size() < 52 ||
      b.compare(0, 4,
                "\x7f"
                "ELF") != 0 ||
      b[4] != 1 || b[5] != 1)
    return false;
  memcpy(file->ident, b.data(), 16);
  file->type = get16(b, 16);
  file->machine = get16(b, 18);
  file->flags = get32(b, 36);
  uint32_t shoff = get32(b, 32);
  uint32_t shnum = get16(b, 48);
  file->shstrndx = get16(b, 50);
  // The 64-bit factor keeps the sum from wrapping at 32 bits. An empty section table fails too,
  // since no name-table index is below zero.
  if (shoff + 40ull * shnum > b.size() || file->shstrndx >= shnum) return false;
  uint32_t names = get32(b, shoff + 40 * file->shstrndx + 16);
  file->sections.clear();
  for (uint32_t i = 1; i < shnum; ++i) {
    size_t h = shoff + 40 * i;
    Elf_section s;
    // The name ends at the first zero byte in the table.
    s.name = b.c_str() + names + get32(b, h);
    s.type = get32(b, h + 4);
    s.flags = get32(b, h + 8);
    uint32_t offset = get32(b, h + 16), size = get32(b, h + 20);
    s.link = get32(b, h + 24);
    s.info = get32(b, h + 28);
    s.align = get32(b, h + 32);
    s.entsize = get32(b, h + 36);
    // substr shortens a range that runs past the end of the file and throws when the offset itself
    // lies beyond it.
    if (s.type != 8) s.data = b.substr(offset, size);  // SHT_NOBITS holds no bytes
    file->sections.push_back(s);
  }
  return true;
}

inline bool read_elf(const std::string& path, Elf_file* file) {
  return parse_elf(read_bytes(path), file);
}

// The file's bytes; section offsets follow their alignment.
inline std::string serialize_elf(const Elf_file& file) {
  // Works on a copy, so the appended name table and the rebuilt names never show up in FILE.
  std::vector<Elf_section> sections = file.sections;
  uint32_t shstrndx = file.shstrndx;
  if (shstrndx == 0) {
    Elf_section names;
    names.name = ".shstrtab";
    names.type = 3;
    sections.push_back(names);
    // The null section takes index 0 but is not in the list, so the size after the push is the new
    // section's index: three sections and the table give 4.
    shstrndx = static_cast<uint32_t>(sections.size());
  }
  // Offset 0 holds the empty name the null section uses; with .text and .data the names start at 1
  // and 7.
  std::string names(1, '\0');
  std::vector<uint32_t> name_offsets;
  for (const Elf_section& s : sections) {
    name_offsets.push_back(static_cast<uint32_t>(names.size()));
    names += s.name;
    names += '\0';
  }
  // Must come before the layout below, because the table's length moves every section after it.
  sections[shstrndx - 1].data = names;

  // Room for the file header, whose fields are filled in last, once the place of the section table
  // is known.
  std::string out(52, '\0');
  memcpy(&out[0], file.ident, 16);
  std::vector<uint32_t> offsets;
  for (const Elf_section& s : sections) {
    // Zero means no alignment and would divide by zero below; the header still records the
    // original value.
    uint32_t align = s.align == 0 ? 1 : s.align;
    while (out.size() % align != 0) out += '\0';
    offsets.push_back(static_cast<uint32_t>(out.size()));
    out += s.data;
  }
  while (out.size() % 4 != 0) out += '\0';
  uint32_t shoff = static_cast<uint32_t>(out.size());
  // The null section's header, all zero.
  out.append(40, '\0');
  for (size_t i = 0; i < sections.size(); ++i) {
    const Elf_section& s = sections[i];
    append32(&out, name_offsets[i]);
    append32(&out, s.type);
    append32(&out, s.flags);
    // The address, zero for every section.
    append32(&out, 0);
    append32(&out, offsets[i]);
    append32(&out, static_cast<uint32_t>(s.data.size()));
    append32(&out, s.link);
    append32(&out, s.info);
    append32(&out, s.align);
    append32(&out, s.entsize);
  }
  out[16] = static_cast<char>(file.type);
  out[17] = static_cast<char>(file.type >> 8);
  out[18] = static_cast<char>(file.machine);
  out[19] = static_cast<char>(file.machine >> 8);
  put32(&out, 20, 1);
  put32(&out, 32, shoff);
  put32(&out, 36, file.flags);
  out[40] = 52;
  out[46] = 40;
  uint32_t count = static_cast<uint32_t>(sections.size() + 1);
  out[48] = static_cast<char>(count);
  out[49] = static_cast<char>(count >> 8);
  out[50] = static_cast<char>(shstrndx);
  out[51] = static_cast<char>(shstrndx >> 8);
  return out;
}

inline void write_elf(const std::string& path, const Elf_file& file) {
  write_bytes(path, serialize_elf(file));
}

inline std::string zlib_compress(const std::string& data) {
  // The worst-case length; compress2 replaces it with the length really used, to which the string
  // is then cut.
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::string out(size, '\0');
  compress2(reinterpret_cast<Bytef*>(&out[0]), &size, reinterpret_cast<const Bytef*>(data.data()),
            static_cast<uLong>(data.size()), 9);
  out.resize(size);
  return out;
}

// Section bytes in the ELF compression-header form (SHF_COMPRESSED).
inline std::string elf_compressed(const std::string& data, uint32_t align = 1) {
  std::string out;
  append32(&out, 1);  // ELFCOMPRESS_ZLIB
  // The size before compression, which a reader needs to allocate its buffer.
  append32(&out, static_cast<uint32_t>(data.size()));
  append32(&out, align);
  return out + zlib_compress(data);
}

// Section bytes in the "ZLIB" form of .zdebug sections.
inline std::string zlib_gnu_compressed(const std::string& data) {
  std::string out = "ZLIB";
  // The uncompressed size as eight bytes, highest first, unlike the other numbers here: 300 ends
  // in 01 2c. Widening first keeps the shift by 56 valid where size_t has 32 bits.
  for (int i = 7; i >= 0; --i)
    out += static_cast<char>(static_cast<uint64_t>(data.size()) >> (8 * i));
  return out + zlib_compress(data);
}

}  // namespace varn_test
