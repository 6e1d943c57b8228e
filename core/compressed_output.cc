#include "core/compressed_output.h"

#include <zlib.h>

#include <algorithm>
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

// A section that claims to inflate to at most this size, or to at most this
// many times its compressed size (real debug sections inflate to a few
// times theirs), gets its buffer at once.  A larger claim is first checked
// against what the streams give, which pass through a small window and are
// dropped: a size they do not reach is never allocated.
constexpr uint64_t trusted_size = uint64_t{1} << 20;
constexpr uint64_t trusted_ratio = 16;
constexpr uint64_t window_size = uint64_t{64} << 10;

// Inflates the zlib streams laid back to back in the IN_SIZE bytes at IN,
// which must give exactly OUT_SIZE bytes, into OUT, which holds CAPACITY
// bytes: all of them when CAPACITY is OUT_SIZE; a smaller OUT is a window
// that the bytes pass through, of which only the count is kept.
bool inflate_streams(const unsigned char* in, uint64_t in_size, uint64_t out_size,
                     unsigned char* out, uint64_t capacity) {
  // Sections of an ELF32 file are below 4 GiB, which zlib's counters hold.
  if (in_size > UINT32_MAX || out_size > UINT32_MAX) return false;
  bool window = capacity < out_size;
  z_stream stream;
  memset(&stream, 0, sizeof stream);
  stream.next_in = const_cast<Bytef*>(in);
  stream.avail_in = static_cast<uInt>(in_size);
  if (inflateInit(&stream) != Z_OK) return false;
  uint64_t produced = 0;
  bool failed = false;
  while (!failed && stream.avail_in > 0) {
    int result;
    do {
      uint64_t left = out_size - produced;
      stream.next_out = window ? out : out + produced;
      stream.avail_out = static_cast<uInt>(window ? std::min(capacity, left) : left);
      uInt room = stream.avail_out;
      result = inflate(&stream, Z_NO_FLUSH);
      produced += room - stream.avail_out;
    } while (result == Z_OK);
    // Anything but the stream's end is a corrupt stream, one cut short or
    // one that gives more than the promised size.
    failed = result != Z_STREAM_END || inflateReset(&stream) != Z_OK;
  }
  return inflateEnd(&stream) == Z_OK && !failed && produced == out_size;
}

// The zlib streams after the header of a compressed section's COMPRESSED
// bytes, in *PAYLOAD and *PAYLOAD_SIZE; false for a header that is not one
// this reads.
bool compressed_payload(const unsigned char* compressed, uint64_t compressed_size,
                        uint64_t uncompressed_size, int elf_class_bits, bool big_endian,
                        uint64_t flags, const unsigned char** payload, uint64_t* payload_size) {
  uint64_t header_size;
  if ((flags & 0xffffffffu & shf_compressed) == 0) {
    if (!has_zlib_header(compressed, compressed_size)) return false;
    // The map took the size from this same header.
    VARN_CHECK(uncompressed_size == read32_be(compressed + 8), zlib_size_site);
    header_size = zlib_header_size;
  } else if (elf_class_bits == 32) {
    if (compressed_size < elf32_chdr_size) return false;
    uint32_t ch_type = big_endian ? read32_be(compressed) : read32_le(compressed);
    if (ch_type != elfcompress_zlib) return false;
    header_size = elf32_chdr_size;
  } else if (elf_class_bits == 64) {
    if (big_endian || compressed_size < elf64_chdr_size) return false;
    if (read32_le(compressed) != elfcompress_zlib) return false;
    header_size = elf64_chdr_size;
  } else {
    check_failed<other_class_site>();
  }
  *payload = compressed + header_size;
  *payload_size = compressed_size - header_size;
  return true;
}

// The SIZE inflated bytes of a compressed section in a new buffer, or null
// when its stored bytes do not give them.
unsigned char* inflate_section(const unsigned char* compressed, uint64_t compressed_size,
                               uint64_t size, int elf_class_bits, bool big_endian, uint64_t flags) {
  if (!plausible_inflated_size(compressed_size, size)) return nullptr;
  const unsigned char* payload;
  uint64_t payload_size;
  if (!compressed_payload(compressed, compressed_size, size, elf_class_bits, big_endian, flags,
                          &payload, &payload_size))
    return nullptr;
  if (size > std::max(trusted_size, payload_size * trusted_ratio)) {
    std::unique_ptr<unsigned char[]> window(new_bytes_or_die(window_size));
    if (!inflate_streams(payload, payload_size, size, window.get(), window_size)) return nullptr;
  }
  std::unique_ptr<unsigned char[]> buffer(new_bytes_or_die(size));
  if (!inflate_streams(payload, payload_size, size, buffer.get(), size)) return nullptr;
  return buffer.release();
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
      // A section that does not inflate is left for reading on demand,
      // which reports it.
      entry.contents.reset(inflate_section(bytes, length, entry.size, 32, false, flags));
    }
    (*map)[i] = std::move(entry);
  }
  return map;
}

bool decompress_input_section(const unsigned char* compressed, uint64_t compressed_size,
                              unsigned char* out, uint64_t uncompressed_size, int elf_class_bits,
                              bool big_endian, uint64_t flags) {
  const unsigned char* payload;
  uint64_t payload_size;
  return compressed_payload(compressed, compressed_size, uncompressed_size, elf_class_bits,
                            big_endian, flags, &payload, &payload_size) &&
         inflate_concatenated(payload, payload_size, out, uncompressed_size);
}

bool inflate_concatenated(const unsigned char* in, uint64_t in_size, unsigned char* out,
                          uint64_t out_size) {
  return inflate_streams(in, in_size, out_size, out, out_size);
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
      unsigned char* buffer = inflate_section(bytes, length, entry.size, object->elf_class_bits(),
                                              object->data_is_big_endian(), entry.flag);
      if (buffer == nullptr) {
        // The section reads as empty: never as the promised size of zeros,
        // which the streams did not give and which may be gigabytes.
        object->report_error(_("could not decompress section %s"),
                             object->get_section_name(shndx).c_str());
        *plen = 0;
        return new_bytes_or_die(0);
      }
      return buffer;
    }
  }
  *plen = length;
  *is_new = false;
  return bytes;
}

}  // namespace varn
