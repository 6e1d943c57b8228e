#include "core/compressed_output.h"

#include <zlib.h>

#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "core/diagnostics.h"
#include "core/object.h"
#include "core/parameters.h"
#include "options/options.h"

namespace varn {

namespace {

constexpr Check_site other_class_site{"core/compressed_output.cc", 184, "decompress_input_section"};
constexpr Check_site zlib_size_site{"core/compressed_output.cc", 203, "decompress_input_section"};

constexpr uint32_t sht_progbits = 1;
constexpr uint64_t shf_alloc = 0x2;
constexpr uint64_t zlib_header_size = 12;
constexpr uint64_t elf32_chdr_size = 12;
constexpr uint64_t elf64_chdr_size = 24;

uint32_t read32_le(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

uint32_t read32_be(const unsigned char* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

uint64_t read64_be(const unsigned char* p) {
  return (static_cast<uint64_t>(read32_be(p)) << 32) | read32_be(p + 4);
}

bool has_zlib_header(const unsigned char* bytes, uint64_t length) {
  return length >= zlib_header_size && memcmp(bytes, "ZLIB", 4) == 0;
}

// Whether the run needs the section with this name suffix inflated at once.
bool needed_at_once(std::string_view suffix) {
  const General_options* options = Run_context::published_options();
  if (options == nullptr) return false;
  bool threads = options->threads.value;
  bool oxi_index = options->oxi_index.value;
  int incremental = Run_context::incremental_mode();
  if (threads && (incremental == 0 || oxi_index) && suffix == "str") return true;
  if (threads && oxi_index &&
      (suffix == "info" || suffix == "types" || suffix == "pubnames" || suffix == "pubtypes" ||
       suffix == "ranges" || suffix == "abbrev"))
    return true;
  return incremental == 0 && oxi_index && suffix == "str";
}

// Deflate turns at most 258 bytes into one bit-sized code, so no stream
// inflates to more than about 1032 times its length; a header that claims
// more lies, and its size is never allocated.
bool plausible_inflated_size(uint64_t compressed_size, uint64_t size) {
  return size / 1032 <= compressed_size;
}

// A buffer for SIZE inflated bytes, freed by its owner with delete[].
unsigned char* new_section_buffer(uint64_t size) {
  unsigned char* buffer = new (std::nothrow) unsigned char[size == 0 ? 1 : size];
  if (buffer == nullptr) report_out_of_memory();
  return buffer;
}

}  // namespace

Compressed_section_map* note_compressed_sections(Object* object,
                                                 const unsigned char* section_headers,
                                                 unsigned int shnum, const unsigned char* names,
                                                 uint64_t names_size, bool decompress_if_needed) {
  auto* map = new Compressed_section_map;
  for (unsigned int i = 1; i < shnum; ++i) {
    const unsigned char* header = section_headers + static_cast<uint64_t>(i) * elf32_shdr_size;
    uint32_t type = read32_le(header + 4);
    uint64_t flags = read32_le(header + 8);
    if (type != sht_progbits || (flags & shf_alloc) != 0) continue;

    uint32_t name_offset = read32_le(header);
    if (name_offset >= names_size) {
      object->report_error(_("bad section name offset for section %u: %lu"), i,
                           static_cast<unsigned long>(name_offset));
      continue;
    }
    const char* name_start = reinterpret_cast<const char*>(names) + name_offset;
    std::string_view name(name_start, strnlen(name_start, names_size - name_offset));

    Compressed_section_entry entry;
    entry.flag = flags;
    std::string_view suffix;
    bool candidate = false;
    if ((flags & shf_compressed) != 0) {
      uint64_t length;
      const unsigned char* bytes = object->get_section_contents(i, &length, false);
      // A section too short for its header is entered with nothing to
      // inflate, so that reading it fails like a corrupt stream.
      if (length >= elf32_chdr_size) {
        entry.size = read32_le(bytes + 4);
        entry.addralign = read32_le(bytes + 8);
      }
      if (name.size() > 6 && name[6] == '_') {
        candidate = true;
        suffix = name.substr(7);
      }
    } else if (name.starts_with(".zdebug")) {
      uint64_t length;
      const unsigned char* bytes = object->get_section_contents(i, &length, false);
      if (!has_zlib_header(bytes, length) || read64_be(bytes + 4) > UINT32_MAX)
        report_fatal(_("%s: section %s has an invalid ZLIB header"), object->name().c_str(),
                     std::string(name).c_str());
      entry.size = static_cast<uint32_t>(read64_be(bytes + 4));
      entry.addralign = read32_le(header + 32);
      if (name.size() > 7 && name[7] == '_') {
        candidate = true;
        suffix = name.substr(8);
      }
    } else {
      continue;
    }

    if (decompress_if_needed && candidate && needed_at_once(suffix)) {
      uint64_t length;
      const unsigned char* bytes = object->get_section_contents(i, &length, false);
      // A lying size is left for reading on demand, which reports it.
      if (!plausible_inflated_size(length, entry.size)) {
        (*map)[i] = std::move(entry);
        continue;
      }
      std::unique_ptr<unsigned char[]> contents(new_section_buffer(entry.size));
      if (decompress_input_section(bytes, length, contents.get(), entry.size, 32, false, flags))
        entry.contents = std::move(contents);
    }
    (*map)[i] = std::move(entry);
  }
  return map;
}

bool decompress_input_section(const unsigned char* compressed, uint64_t compressed_size,
                              unsigned char* out, uint64_t uncompressed_size, int elf_class_bits,
                              bool big_endian, uint64_t flags) {
  if ((flags & 0xffffffffu & shf_compressed) == 0) {
    if (!has_zlib_header(compressed, compressed_size)) return false;
    // The map took the size from this same header.
    VARN_CHECK(uncompressed_size == read32_be(compressed + 8), zlib_size_site);
    return inflate_concatenated(compressed + zlib_header_size, compressed_size - zlib_header_size,
                                out, uncompressed_size);
  }
  if (elf_class_bits == 32) {
    if (compressed_size < elf32_chdr_size) return false;
    uint32_t ch_type = big_endian ? read32_be(compressed) : read32_le(compressed);
    if (ch_type != elfcompress_zlib) return false;
    return inflate_concatenated(compressed + elf32_chdr_size, compressed_size - elf32_chdr_size,
                                out, uncompressed_size);
  }
  if (elf_class_bits == 64) {
    if (big_endian || compressed_size < elf64_chdr_size) return false;
    if (read32_le(compressed) != elfcompress_zlib) return false;
    return inflate_concatenated(compressed + elf64_chdr_size, compressed_size - elf64_chdr_size,
                                out, uncompressed_size);
  }
  check_failed<other_class_site>();
}

bool inflate_concatenated(const unsigned char* in, uint64_t in_size, unsigned char* out,
                          uint64_t out_size) {
  // Sections of an ELF32 file are below 4 GiB, which zlib's counters hold.
  if (in_size > UINT32_MAX || out_size > UINT32_MAX) return false;
  z_stream stream;
  memset(&stream, 0, sizeof stream);
  stream.next_in = const_cast<Bytef*>(in);
  stream.avail_in = static_cast<uInt>(in_size);
  stream.avail_out = static_cast<uInt>(out_size);
  int result = inflateInit(&stream);
  if (result != Z_OK) return false;
  bool failed = false;
  while (stream.avail_in > 0) {
    if (result != Z_OK) {
      failed = true;
      break;
    }
    stream.next_out = out + (out_size - stream.avail_out);
    result = inflate(&stream, Z_FINISH);
    if (result != Z_STREAM_END) {
      failed = true;
      break;
    }
    result = inflateReset(&stream);
  }
  result = inflateEnd(&stream);
  return !failed && result == Z_OK && stream.avail_out == 0;
}

const unsigned char* section_contents_decompressed(Object* object, unsigned int shndx,
                                                   uint64_t* plen, bool* is_new) {
  uint64_t length;
  const unsigned char* bytes = object->get_section_contents(shndx, &length, false);
  Compressed_section_map* map = object->compressed_sections();
  if (map != nullptr) {
    auto it = map->find(shndx);
    if (it != map->end()) {
      Compressed_section_entry& entry = it->second;
      *plen = entry.size;
      if (entry.contents != nullptr) {
        *is_new = false;
        return entry.contents.get();
      }
      *is_new = true;
      if (!plausible_inflated_size(length, entry.size)) {
        // Nothing could inflate to the promised size: the section reads as
        // empty rather than as gigabytes of zeros.
        object->report_error(_("could not decompress section %s"),
                             object->get_section_name(shndx).c_str());
        *plen = 0;
        return new_section_buffer(0);
      }
      unsigned char* buffer = new_section_buffer(entry.size);
      if (!decompress_input_section(bytes, length, buffer, entry.size, object->elf_class_bits(),
                                    object->data_is_big_endian(), entry.flag)) {
        object->report_error(_("could not decompress section %s"),
                             object->get_section_name(shndx).c_str());
        // The caller gets the size it was promised, never stale heap bytes.
        memset(buffer, 0, entry.size);
      }
      return buffer;
    }
  }
  *plen = length;
  *is_new = false;
  return bytes;
}

}  // namespace varn
