/*
 * Turns one macro unit into a form that holds its strings inline. rewrite_macro_unit checks the
 * header, copies it, then walks the entries: each opcode is looked up in a table whose Operands
 * value decides whether the entry is copied, re-encoded with its string, or dropped. Output
 * gathers in a growing Macro_unit_bytes buffer, while the first problem stops the walk and is
 * described in a Macro_fault. macro_fault_text later turns that record into a message, so the
 * parsing code itself formats nothing.
 */
#include "tool/bund_macro.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/byte_order.h"
#include "core/unit_cursor.h"
#include "core/varn.h"
#include "util/alloc.h"

namespace varn {

namespace {

constexpr uint64_t first_capacity = 256;

// Offsets and sizes of the package format are 32-bit.
constexpr uint64_t package_limit = 0xffffffffu;

// The opcodes of version 4 macro units.
enum : uint8_t {
  DW_MACRO_GNU_define = 0x01,
  DW_MACRO_GNU_undef = 0x02,
  DW_MACRO_GNU_start_file = 0x03,
  DW_MACRO_GNU_end_file = 0x04,
  DW_MACRO_GNU_define_indirect = 0x05,
  DW_MACRO_GNU_undef_indirect = 0x06,
  DW_MACRO_GNU_transparent_include = 0x07,
};

// Header flags: 64-bit offsets, and an offset into the line table.
constexpr uint64_t offset_size_flag = 0x01;
constexpr uint64_t line_offset_flag = 0x02;

// What follows an opcode, and what the rewritten unit holds for it.
enum class Operands : uint8_t {
  none,             // end of file
  line_and_string,  // kept
  line_and_file,    // start of file, kept
  line_and_index,   // the string itself, under the inline opcode
  include_offset,   // dropped
};

// One row per opcode that can be read. The written_as field matters only where the opcode byte is
// written separately from its operands; entries copied whole carry their own, and a dropped
// include writes none.
struct Macro_opcode {
  uint8_t code;
  Operands operands;
  uint8_t written_as;
};

constexpr Macro_opcode macro_opcodes[] = {
    {DW_MACRO_GNU_define, Operands::line_and_string, DW_MACRO_GNU_define},
    {DW_MACRO_GNU_undef, Operands::line_and_string, DW_MACRO_GNU_undef},
    {DW_MACRO_GNU_start_file, Operands::line_and_file, DW_MACRO_GNU_start_file},
    {DW_MACRO_GNU_end_file, Operands::none, DW_MACRO_GNU_end_file},
    {DW_MACRO_GNU_define_indirect, Operands::line_and_index, DW_MACRO_GNU_define},
    {DW_MACRO_GNU_undef_indirect, Operands::line_and_index, DW_MACRO_GNU_undef},
    {DW_MACRO_GNU_transparent_include, Operands::include_offset, 0},
};

// Code 0 has no row, so the caller must handle the end of the unit before it looks up an opcode.
const Macro_opcode* find_opcode(uint64_t code) {
  for (const Macro_opcode& opcode : macro_opcodes)
    if (opcode.code == code) return &opcode;
  return nullptr;
}

// The string that entry INDEX of STRINGS' offsets names, with its NUL, in
// *TEXT and *LENGTH; false with the kind, value and limit of the fault.
bool indexed_string(const Macro_strings& strings, uint64_t index, const unsigned char** text,
                    uint64_t* length, Macro_fault* fault) {
  // Rounds down, so a partial entry at the end cannot be named: 10 bytes of offsets give 2
  // entries, and index 2 is a fault.
  uint64_t entries = strings.offsets.size() / 4;
  if (index >= entries) {
    *fault = Macro_fault{Macro_fault::string_index, 0, index, entries};
    return false;
  }
  uint32_t offset = load_uint<uint32_t>(strings.offsets.data() + 4 * index, strings.big_endian);
  // The search stops at the end of the string section. An offset past the end and a string with no
  // NUL before the end both leave nul null and give the same fault.
  const unsigned char* nul =
      offset < strings.strings.size()
          ? static_cast<const unsigned char*>(
                memchr(strings.strings.data() + offset, 0, strings.strings.size() - offset))
          : nullptr;
  if (nul == nullptr) {
    *fault = Macro_fault{Macro_fault::string_offset, 0, offset, strings.strings.size()};
    return false;
  }
  *text = strings.strings.data() + offset;
  *length = static_cast<uint64_t>(nul - *text) + 1;
  return true;
}

[[gnu::format(printf, 1, 2)]] std::string format_text(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  va_list again;
  va_copy(again, arguments);
  // The first vsnprintf, which only measures, uses up its argument list, so the second needs a
  // copy made beforehand.
  int length = vsnprintf(nullptr, 0, format, arguments);
  va_end(arguments);
  std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
  // The size passed includes the NUL, which lands on the terminator that std::string keeps after
  // its last character.
  if (length > 0) vsnprintf(text.data(), text.size() + 1, format, again);
  va_end(again);
  return text;
}

}  // namespace

// Only the fault's offset is moved by base; value and limit are printed as recorded, since they
// are versions, flags, opcodes, counts or positions in the string section.
std::string macro_fault_text(const Macro_fault& fault, uint64_t base) {
  auto at = static_cast<unsigned long long>(base + fault.offset);
  auto value = static_cast<unsigned long long>(fault.value);
  auto limit = static_cast<unsigned long long>(fault.limit);
  switch (fault.kind) {
    case Macro_fault::cut_short:
      return format_text(_("the entry at offset 0x%llx runs past the end of its macro unit"), at);
    case Macro_fault::version:
      return format_text(
          _("the macro unit at offset 0x%llx has version %llu, which cannot be read"), at, value);
    case Macro_fault::flags:
      return format_text(_("the macro unit at offset 0x%llx has flags 0x%llx, which ask for an "
                           "opcode table that cannot be read"),
                         at, value);
    case Macro_fault::opcode:
      return format_text(_("the entry at offset 0x%llx has opcode 0x%llx, which cannot be read"),
                         at, value);
    case Macro_fault::string_index:
      return format_text(_("the entry at offset 0x%llx names string %llu, but the unit's string "
                           "offsets hold %llu"),
                         at, value, limit);
    case Macro_fault::string_offset:
      return format_text(_("the entry at offset 0x%llx names a string at offset 0x%llx, which does "
                           "not lie in the string section of 0x%llx bytes"),
                         at, value, limit);
    case Macro_fault::unopened_file:
      return format_text(_("the end of a file at offset 0x%llx closes no file"), at);
    case Macro_fault::trailing_bytes:
      return format_text(_("bytes follow the end of the macro unit at offset 0x%llx"), at);
    case Macro_fault::too_large:
      return format_text(
          _("with its strings the macro unit would pass the 32-bit sizes of the "
            "package format"));
  }
  return std::string();
}

Macro_unit_bytes::~Macro_unit_bytes() { free(data_); }

void Macro_unit_bytes::append(const void* bytes, uint64_t length) {
  if (length > capacity_ - size_) {
    // Doubling keeps repeated small appends cheap, and the third term covers one large append.
    // With 250 of 256 bytes used, adding 10 gives 512, while adding 1000 gives 1250.
    uint64_t capacity = std::max({first_capacity, 2 * capacity_, size_ + length});
    // The block may move here, so a pointer taken from data() earlier does not outlive an append
    // that grows the buffer.
    data_ = static_cast<unsigned char*>(realloc_or_die(data_, capacity));
    capacity_ = capacity;
  }
  memcpy(data_ + size_, bytes, length);
  size_ += length;
}

// On failure, out may already hold the header and some entries, so its bytes are meaningful only
// when the result is true. Bytes already in out count toward the size limit.
bool rewrite_macro_unit(std::span<const unsigned char> unit, const Macro_strings& strings,
                        Macro_unit_bytes* out, Macro_fault* fault) {
  const unsigned char* begin = unit.data();
  Unit_cursor in(begin, begin + unit.size(), strings.big_endian);
  Macro_unit_bytes& writer = *out;
  auto fail = [&](Macro_fault::Kind kind, const unsigned char* where, uint64_t value = 0) {
    *fault = Macro_fault{kind, static_cast<uint64_t>(where - begin), value, 0};
    return false;
  };

  uint64_t version = in.fixed(2);
  uint64_t flags = in.fixed(1);
  // Tested before the version and flags are judged, so that a header cut short is not reported as
  // a wrong version.
  if (!in.ok()) return fail(Macro_fault::cut_short, begin);
  if (version != 4) return fail(Macro_fault::version, begin, version);
  if ((flags & ~(offset_size_flag | line_offset_flag)) != 0)
    return fail(Macro_fault::flags, begin, flags);
  unsigned int offset_size = (flags & offset_size_flag) != 0 ? 8 : 4;
  // The line-table offset, like the unit's own, is relative to the unit's
  // piece of the line table, which keeps its bytes: kept as it is.
  if ((flags & line_offset_flag) != 0) in.fixed(offset_size);
  if (!in.ok()) return fail(Macro_fault::cut_short, begin);
  // Copies everything read so far: 3 bytes without a line offset, 7 with a 4-byte one, 11 with an
  // 8-byte one.
  writer.append(begin, static_cast<uint64_t>(in.position() - begin));

  uint64_t open_files = 0;
  for (;;) {
    const unsigned char* entry = in.position();
    uint64_t code = in.fixed(1);
    if (!in.ok()) return fail(Macro_fault::cut_short, entry);
    if (code == 0) {
      // The empty literal supplies the single zero byte that ends the unit.
      writer.append("", 1);
      break;
    }
    const Macro_opcode* opcode = find_opcode(code);
    if (opcode == nullptr) return fail(Macro_fault::opcode, entry, code);
    switch (opcode->operands) {
      case Operands::none:
        if (open_files == 0) return fail(Macro_fault::unopened_file, entry);
        --open_files;
        writer.append(&opcode->written_as, 1);
        break;
      case Operands::line_and_string:
      case Operands::line_and_file:
        in.uleb();
        if (opcode->operands == Operands::line_and_string)
          in.string();
        else
          in.uleb();
        if (!in.ok()) return fail(Macro_fault::cut_short, entry);
        if (opcode->operands == Operands::line_and_file) ++open_files;
        writer.append(entry, static_cast<uint64_t>(in.position() - entry));
        break;
      case Operands::line_and_index: {
        in.uleb();
        const unsigned char* line_end = in.position();
        uint64_t index = in.uleb();
        if (!in.ok()) return fail(Macro_fault::cut_short, entry);
        const unsigned char* text;
        uint64_t length;
        if (!indexed_string(strings, index, &text, &length, fault)) {
          // indexed_string knows nothing of the unit and leaves the offset at 0, so the entry's
          // position is filled in here.
          fault->offset = static_cast<uint64_t>(entry - begin);
          return false;
        }
        // Tested before the string is copied, so an oversized one is never appended.
        if (length > package_limit - writer.size()) return fail(Macro_fault::too_large, entry);
        // The line number keeps its encoding.
        writer.append(&opcode->written_as, 1);
        writer.append(entry + 1, static_cast<uint64_t>(line_end - (entry + 1)));
        writer.append(text, length);
        break;
      }
      // The offset must still be read, at the width the header flags gave, to bring the cursor to
      // the next entry.
      case Operands::include_offset:
        in.fixed(offset_size);
        if (!in.ok()) return fail(Macro_fault::cut_short, entry);
        break;
    }
    if (writer.size() > package_limit) return fail(Macro_fault::too_large, entry);
  }
  if (in.position() != begin + unit.size()) return fail(Macro_fault::trailing_bytes, in.position());
  return true;
}

}  // namespace varn
