/*
 * Opens an ELF input, accepts 32-bit little-endian files only, and answers queries about its
 * sections. Control starts in make_object, which opens the file, brings in its bytes, checks the
 * identification, builds the object and then calls setup. Later queries pass through the section
 * reader, which settles the section count and the name-table index once, and then read header
 * fields straight from the file's bytes. Pointers handed out are borrowed from the file layer. The
 * base classes add checked tables for output sections, output offsets and local GOT entries;
 * operations that an object does not support end in a failed check.
 */
#include "core/object.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/dirsearch.h"
#include "core/fileread.h"
#include "core/parameters.h"
#include "options/options.h"
#include "tool/bund_input.h"
#include "tool/bund_output.h"

namespace varn {

namespace {

// Each site holds the file, line and function names that a failed check is given. Several methods
// may share one: output_offset_index_site serves both readers of out_offsets_.
constexpr Check_site convert_types_site{"core/object.cc", 112, "convert_types"};
constexpr Check_site no_output_section_site{"core/object.cc", 453, "do_output_section_address"};
constexpr Check_site input_file_site{"core/object.cc", 526, "input_file"};
constexpr Check_site object_output_section_site{"core/object.cc", 1000, "do_output_section"};
constexpr Check_site object_output_section_address_site{"core/object.cc", 1005,
                                                        "do_output_section_address"};
constexpr Check_site object_output_section_offset_site{"core/object.cc", 1010,
                                                       "do_output_section_offset"};
constexpr Check_site object_reloc_base_site{"core/object.cc", 1077,
                                            "do_get_incremental_reloc_base"};
constexpr Check_site object_reloc_count_site{"core/object.cc", 1083,
                                             "do_get_incremental_reloc_count"};
constexpr Check_site output_view_site{"core/object.cc", 1088, "do_get_output_view"};
constexpr Check_site section_included_site{"core/object.h", 1315, "is_section_included"};
constexpr Check_site output_section_index_site{"core/object.cc", 1504, "do_output_section"};
constexpr Check_site relobj_reloc_base_site{"core/object.cc", 1531,
                                            "do_get_incremental_reloc_base"};
constexpr Check_site relobj_reloc_count_site{"core/object.cc", 1538,
                                             "do_get_incremental_reloc_count"};
constexpr Check_site output_offset_index_site{"core/object.cc", 2063, "get_output_section_offset"};
constexpr Check_site set_offset_index_site{"core/object.cc", 2103, "do_set_section_offset"};
constexpr Check_site got_no_list_site{"core/object.cc", 2132, "do_local_got_offset"};
constexpr Check_site got_no_entry_site{"core/object.cc", 2134, "do_local_got_offset"};
constexpr Check_site got_insert_site{"core/object.cc", 2154, "do_set_local_got_offset"};

// The package tool's object supports no symbol reading, layout or relocation.
#define VARN_UNSUPPORTED_SITES(X)      \
  X(do_read_symbols, 293)              \
  X(do_layout, 298)                    \
  X(do_add_symbols, 309)               \
  X(do_should_include_member, 314)     \
  X(do_for_all_global_symbols, 320)    \
  X(do_section_flags, 325)             \
  X(do_section_entsize, 330)           \
  X(do_section_address, 335)           \
  X(do_section_link, 340)              \
  X(do_section_info, 345)              \
  X(do_section_addralign, 350)         \
  X(do_initialize_xindex, 355)         \
  X(do_get_global_symbol_counts, 360)  \
  X(do_read_relocs, 399)               \
  X(do_gc_process_relocs, 405)         \
  X(do_scan_relocs, 410)               \
  X(do_local_symbol_value, 370)        \
  X(do_local_plt_offset, 374)          \
  X(do_local_is_tls, 379)              \
  X(do_local_symbol_count, 384)        \
  X(do_output_local_symbol_count, 389) \
  X(do_local_symbol_offset, 394)       \
  X(do_count_local_symbols, 416)       \
  X(do_finalize_local_symbols, 421)    \
  X(do_set_local_dynsym_indexes, 426)  \
  X(do_set_local_dynsym_offset, 431)   \
  X(do_relocate, 436)                  \
  X(do_layout_deferred_sections, 304)

// Turns X(do_layout, 298) into an object do_layout_unsupported holding {"core/object.cc", 298,
// "do_layout"}. VARN_UNSUPPORTED(do_layout) passes that object as a template argument to
// check_failed, so a method missing from the list above does not compile.
#define VARN_DEFINE_UNSUPPORTED_SITE(name, line) \
  constexpr Check_site name##_unsupported{"core/object.cc", line, #name};
VARN_UNSUPPORTED_SITES(VARN_DEFINE_UNSUPPORTED_SITE)
#undef VARN_DEFINE_UNSUPPORTED_SITE

#define VARN_UNSUPPORTED(name) check_failed<name##_unsupported>()

const unsigned char empty_bytes[1] = {0};

// Builds the value byte by byte, lowest byte first, so neither the alignment of p nor the host's
// byte order matters: bytes 34 12 (hex) give 0x1234.
uint16_t read16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

uint32_t read32(const unsigned char* p) {
  // The bytes are widened to unsigned before shifting; as a plain int, a top byte of 0x80 or more
  // would be shifted into the sign bit.
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Section header fields (ELF32).
constexpr unsigned int sh_name_offset = 0;
// These are byte positions within one section header. Every field read through them is 32 bits
// wide, so each goes through read32.
constexpr unsigned int sh_type_offset = 4;
constexpr unsigned int sh_offset_offset = 16;
constexpr unsigned int sh_size_offset = 20;
constexpr unsigned int sh_link_offset = 24;
constexpr uint32_t sht_strtab = 3;
// As e_shstrndx, this value says that the real index did not fit in 16 bits and stands in the
// sh_link field of section header 0.
constexpr uint32_t shn_xindex = 0xffff;
// Start of the reserved index range 0xff00 to 0xffff, which spans 0x100 values.
constexpr uint32_t shn_loreserve = 0xff00;

}  // namespace

// Object

Object::Object(const std::string& name, Input_file_handle* input_file, uint64_t offset)
    : name_(name),
      input_file_(input_file),
      offset_(offset),
      shnum_(~0u),
      flags_(0),
      xindex_(nullptr),
      compressed_sections_(nullptr) {}

// Gives back the count that make_object took with increment_object_count; the constructor itself
// takes none. The compressed-section map is owned here and may be null.
Object::~Object() {
  if (input_file_ != nullptr) input_file_->file().decrement_object_count();
  delete compressed_sections_;
}

// An object may be built with a null input file, so code that needs the file goes through this
// check instead of using input_file_ directly.
Input_file_handle* Object::input_file() const {
  VARN_CHECK(input_file_ != nullptr, input_file_site);
  return input_file_;
}

// The message is formatted first and then passed as an argument for "%s", so a percent sign in the
// finished text is not taken as a conversion. It returns to the caller, which has to go on with
// some usable value.
void Object::report_error(const char* format, ...) const {
  va_list args;
  va_start(args, format);
  char* text = nullptr;
  int length = vasprintf(&text, format, args);
  va_end(args);
  // On failure vasprintf leaves text undefined, so it must be neither printed nor freed.
  if (length < 0) report_out_of_memory();
  varn::report_error(_("%s: %s"), name_.c_str(), text);
  free(text);
}

// START is relative to the object; offset_ places it in the file. File_read::get_view does not
// accept a size of 0, so an empty request gets a pointer to a static byte that callers must not
// count as data.
const unsigned char* Object::get_view(uint64_t start, uint64_t size, bool aligned, bool cache) {
  if (size == 0) return empty_bytes;
  return input_file()->file().get_view(offset_, start, size, aligned, cache);
}

// Asks the open descriptor, not the path, so the time belongs to the file actually being read even
// if the name now leads elsewhere.
File_time Object::file_modification_time() {
  File_read& file = input_file()->file();
  // The descriptor cache may have closed the descriptor since the last use, and fstat64 needs one
  // that is held.
  file.reopen_descriptor();
  struct stat64 s;
  if (fstat64(file.descriptor(), &s) < 0)
    report_fatal(_("%s: stat failed: %s"), file.filename().c_str(), strerror(errno));
  return File_time{static_cast<int32_t>(s.st_mtim.tv_sec), static_cast<int32_t>(s.st_mtim.tv_nsec)};
}

// This and the next five methods are the defaults for objects that have no output sections,
// incremental relocations or output view. Reaching one means that a derived class did not override
// it, and the check fails.
Output_section* Object::do_output_section(unsigned int) {
  check_failed<object_output_section_site>();
}

uint64_t Object::do_output_section_address(unsigned int) {
  check_failed<object_output_section_address_site>();
}

uint64_t Object::do_output_section_offset(unsigned int) {
  check_failed<object_output_section_offset_site>();
}

uint32_t Object::do_get_incremental_reloc_base(unsigned int) {
  check_failed<object_reloc_base_site>();
}

uint32_t Object::do_get_incremental_reloc_count(unsigned int) {
  check_failed<object_reloc_count_site>();
}

const unsigned char* Object::do_get_output_view(unsigned int, uint64_t*) {
  check_failed<output_view_site>();
}

// Relobj

bool Relobj::is_section_included(unsigned int shndx) const {
  // A null entry marks a section without an output section. An index past the table is an error in
  // the caller and not a "no", so it fails the check.
  VARN_CHECK(shndx < out_sections_.size(), section_included_site);
  return out_sections_[shndx] != nullptr;
}

// May return null for a section that is not included; only the index is checked here.
Output_section* Relobj::do_output_section(unsigned int shndx) {
  VARN_CHECK(shndx < out_sections_.size(), output_section_index_site);
  return out_sections_[shndx];
}

// The arrays exist only in an incremental link.
uint32_t Relobj::do_get_incremental_reloc_base(unsigned int symndx) {
  // Outside an incremental link the array is null, and the check fails before it is indexed.
  VARN_CHECK(reloc_bases_ != nullptr && symndx < reloc_array_size_, relobj_reloc_base_site);
  return reloc_bases_[symndx];
}

uint32_t Relobj::do_get_incremental_reloc_count(unsigned int symndx) {
  VARN_CHECK(reloc_counts_ != nullptr && symndx < reloc_array_size_, relobj_reloc_count_site);
  return reloc_counts_[symndx];
}

// Sized_relobj

template <int size, bool big_endian>
Sized_relobj<size, big_endian>::Sized_relobj(const std::string& name, Input_file_handle* input_file,
                                             uint64_t offset)
    : Relobj(name, input_file, offset), local_got_table_(1) {
  local_got_table_.max_load_factor(1.0f);
}

// The table holds only the head of each symbol's list, and the entries belong to this object. The
// next pointer is read before the entry is deleted, as it is gone afterwards.
template <int size, bool big_endian>
Sized_relobj<size, big_endian>::~Sized_relobj() {
  for (auto& entry : local_got_table_) {
    Local_got_entry* got = entry.second;
    while (got != nullptr) {
      Local_got_entry* next = got->next;
      delete got;
      got = next;
    }
  }
}

// Gives the address of the whole output section, without the offset of this section inside it. An
// input used for its symbols alone has no output sections, so the section's own address in the
// input is returned instead.
template <int size, bool big_endian>
uint64_t Sized_relobj<size, big_endian>::do_output_section_address(unsigned int shndx) {
  const Input_file_spec* argument = this->input_file()->input_argument();
  if (argument != nullptr && argument->just_symbols) return this->do_section_address(shndx);
  Output_section* os = this->do_output_section(shndx);
  // A section that was left out of the output has no address, so callers must know that it is
  // included.
  VARN_CHECK(os != nullptr, no_output_section_site);
  return output_section_address_of(os);
}

// Offsets are stored in 32 bits with ~0u meaning unset, but callers test for the 64-bit all-ones
// value. The marker is therefore widened explicitly: 0x40 comes back as 0x40, while a stored
// 0xffffffff comes back as 0xffffffffffffffff.
template <int size, bool big_endian>
uint64_t Sized_relobj<size, big_endian>::do_output_section_offset(unsigned int shndx) {
  VARN_CHECK(shndx < out_offsets_.size(), output_offset_index_site);
  uint32_t offset = out_offsets_[shndx];
  return offset == ~0u ? ~uint64_t{0} : offset;
}

template <int size, bool big_endian>
bool Sized_relobj<size, big_endian>::do_section_offset_is_unset(unsigned int shndx) {
  VARN_CHECK(shndx < out_offsets_.size(), output_offset_index_site);
  return out_offsets_[shndx] == ~0u;
}

// The inverse of do_output_section_offset: the 64-bit unset marker is narrowed to ~0u before the
// range check, which it would otherwise fail.
template <int size, bool big_endian>
void Sized_relobj<size, big_endian>::do_set_section_offset(unsigned int shndx, uint64_t offset) {
  VARN_CHECK(shndx < out_offsets_.size(), set_offset_index_site);
  if (offset == ~uint64_t{0}) {
    out_offsets_[shndx] = ~0u;
    return;
  }
  // A larger offset must fail here, since the cast would silently drop its high bits: 0x100000000
  // would be stored as 0.
  VARN_CHECK(offset <= UINT32_MAX, convert_types_site);
  out_offsets_[shndx] = static_cast<uint32_t>(offset);
}

// Returns null when the symbol has no list; the list stays owned by the table.
template <int size, bool big_endian>
typename Sized_relobj<size, big_endian>::Local_got_entry*
Sized_relobj<size, big_endian>::find_local_got_list(unsigned int symndx) const {
  auto it = local_got_table_.find(symndx);
  return it == local_got_table_.end() ? nullptr : it->second;
}

// Records one GOT offset for the triple of symbol, type and addend. There are four cases: no list
// yet, an empty head entry that is filled in place, an existing pair of type and addend whose
// offset is replaced, and a new pair that is linked in. A pair thus occurs at most once in a list,
// which lets the lookups stop at the first match.
template <int size, bool big_endian>
void Sized_relobj<size, big_endian>::do_set_local_got_offset(unsigned int symndx, uint32_t got_type,
                                                             uint32_t got_offset, uint64_t addend) {
  Local_got_entry* first = find_local_got_list(symndx);
  if (first == nullptr) {
    auto inserted = local_got_table_.insert(
        std::make_pair(symndx, new Local_got_entry{got_type, got_offset, addend, nullptr}));
    VARN_CHECK(inserted.second, got_insert_site);
    return;
  }
  // A got_type of ~0u marks a head that describes no entry yet. It is reused so that no unused
  // entry stays at the front, where the visitor would take it as a reason to skip the list.
  if (first->got_type == ~0u) {
    first->got_type = got_type;
    first->got_offset = got_offset;
    first->addend = addend;
    return;
  }
  for (Local_got_entry* e = first; e != nullptr; e = e->next) {
    if (e->got_type == got_type && e->addend == addend) {
      e->got_offset = got_offset;
      return;
    }
  }
  // Linking in behind the head leaves the pointer in the table unchanged. Adding types 1, 2 and 3
  // in turn gives the order 1, 3, 2, so the list order is not the order of insertion.
  first->next = new Local_got_entry{got_type, got_offset, addend, first->next};
}

// An entry whose offset is still ~0u counts as absent. A symbol without a list is a plain "no"
// here, whereas do_local_got_offset fails its check for it, so this is the question to ask first.
template <int size, bool big_endian>
bool Sized_relobj<size, big_endian>::do_local_has_got_entry(unsigned int symndx, uint32_t got_type,
                                                            uint64_t addend) {
  for (Local_got_entry* e = find_local_got_list(symndx); e != nullptr; e = e->next)
    if (e->got_type == got_type && e->addend == addend && e->got_offset != ~0u) return true;
  return false;
}

// Requires that the entry exists and has its offset. A missing list, a missing pair of type and
// addend, and an unset offset all fail a check, so ~0u is never returned as an offset.
template <int size, bool big_endian>
uint32_t Sized_relobj<size, big_endian>::do_local_got_offset(unsigned int symndx, uint32_t got_type,
                                                             uint64_t addend) {
  Local_got_entry* first = find_local_got_list(symndx);
  VARN_CHECK(first != nullptr, got_no_list_site);
  for (Local_got_entry* e = first; e != nullptr; e = e->next) {
    if (e->got_type == got_type && e->addend == addend) {
      VARN_CHECK(e->got_offset != ~0u, got_no_entry_site);
      return e->got_offset;
    }
  }
  check_failed<got_no_entry_site>();
}

// Goes by symbol index instead of iterating over the table, so symbols are visited in ascending
// order and not in the table's own order. Entries listed under an index at or beyond
// local_symbol_total() are not visited.
template <int size, bool big_endian>
void Sized_relobj<size, big_endian>::do_visit_local_got_entries(Local_got_visitor* visitor) {
  unsigned int count = this->local_symbol_total();
  for (unsigned int i = 0; i < count; ++i) {
    Local_got_entry* first = find_local_got_list(i);
    if (first == nullptr || first->got_type == ~0u) continue;
    for (Local_got_entry* e = first; e != nullptr; e = e->next)
      visitor->visit(e->got_type, e->got_offset, e->addend);
  }
}

// Elf_section_reader

template <int size, bool big_endian>
void Elf_section_reader<size, big_endian>::resolve_section_count_and_shstrndx() {
  // Many queries call this, but the work is done once. The flag is set before the work, so a bad
  // index is reported a single time.
  if (resolved_) return;
  resolved_ = true;
  // Section header 0 is needed only when the ELF header could not hold the count (stored as 0) or
  // the name-table index (stored as shn_xindex). Without a header table there is nothing to read,
  // and the count stays as it is.
  if ((shnum_ != 0 && shstrndx_ != shn_xindex) || shoff_ == 0) return;
  const unsigned char* header0 = object_->get_view(shoff_, elf32_shdr_size, true, true);
  // The count is settled before the index, because the index is compared with it below.
  if (shnum_ == 0) shnum_ = read32(header0 + sh_size_offset);
  if (shstrndx_ == shn_xindex) {
    shstrndx_ = read32(header0 + sh_link_offset);
    if (shstrndx_ >= shnum_) {
      // Handles an index counted as if the 0x100 reserved values had been skipped. With 65400
      // sections and a stored index of 65655, the index is at least 0x10000 and becomes 65655 -
      // 256 = 65399, the last section. An index that is still too large is reported and kept, so
      // users of shstrndx() must compare it with shnum() again.
      if (shstrndx_ >= shn_loreserve + 0x100) {
        index_adjust_ = -0x100;
        shstrndx_ -= 0x100;
      }
      if (shstrndx_ >= shnum_)
        object_->report_error(_("bad shstrndx: %u >= %u"), shstrndx_, shnum_);
    }
  }
}

// Reports a bad index but still computes an offset for it, so a caller must check the index itself
// before reading there. For valid input the result is the table's start plus a multiple of the
// header size: index 3 lies 120 bytes in.
template <int size, bool big_endian>
uint64_t Elf_section_reader<size, big_endian>::section_header_offset(unsigned int shndx) {
  if (shnum_ == 0 && shoff_ != 0)
    object_->report_error(_("ELF file has not been initialized yet (internal error)"));
  else if (shndx >= shnum_)
    object_->report_error(_("section_header_offset: bad shndx %u >= %u"), shndx, shnum_);
  return shoff_ + static_cast<uint64_t>(elf32_shdr_size) * shndx;
}

// Sized_relobj_dwo

template <int size, bool big_endian>
Sized_relobj_dwo<size, big_endian>::Sized_relobj_dwo(const std::string& name,
                                                     Input_file_handle* input_file,
                                                     const unsigned char* ehdr)
    : Sized_relobj<size, big_endian>(name, input_file, 0),
      reader_(this, read32(ehdr + 32), read16(ehdr + 48), read16(ehdr + 50)),
      e_machine_(read16(ehdr + 18)),
      e_ehsize_(read16(ehdr + 40)),
      e_shentsize_(read16(ehdr + 46)),
      e_shstrndx_(read16(ehdr + 50)) {}

// Second stage of construction, run once by make_object. It settles the section count, sizes the
// tables and finds the compressed sections. The size mismatches below are only reported; the code
// goes on with the standard ELF32 sizes as its stride.
template <int size, bool big_endian>
void Sized_relobj_dwo<size, big_endian>::setup() {
  if (e_ehsize_ != elf32_ehdr_size)
    this->report_error(_("bad e_ehsize (%d != %d)"), e_ehsize_, elf32_ehdr_size);
  if (e_shentsize_ != elf32_shdr_size)
    this->report_error(_("bad e_shentsize (%d != %d)"), e_shentsize_, elf32_shdr_size);

  // Must come before shnum() and shstrndx() are read, which until then hold the raw 16-bit header
  // values.
  reader_.resolve_section_count_and_shstrndx();
  unsigned int shnum = reader_.shnum();
  this->set_shnum(shnum);

  // The table is viewed before anything is sized by the count, so that a
  // count the file cannot hold ends in the file layer's report.
  const unsigned char* headers =
      this->get_view(reader_.shoff(), static_cast<uint64_t>(shnum) * elf32_shdr_size, true, false);
  const File_read& file = this->input_file()->file();
  // The bytes are taken from position 0 of the file, while section offsets count from the start of
  // the object. The two agree only when the object begins at offset 0.
  if (file.whole_file_view() != nullptr && this->offset() == 0) {
    file_bytes_ = file.whole_file_view()->bytes_at(0);
    file_size_ = file.filesize();
  }
  // Every section starts with offset 0, which does not count as unset. The output-section table is
  // left empty, so is_section_included and do_output_section fail their check for any index.
  this->out_offsets_.assign(shnum, 0);
  this->out_sections_.clear();

  const unsigned char* names = nullptr;
  uint64_t names_size = 0;
  unsigned int shstrndx = reader_.shstrndx();
  // With a bad index, names stays null and names_size stays 0, and the scan for compressed
  // sections runs without names. A wrong section type is reported, but the table is still used.
  if (shstrndx < shnum) {
    const unsigned char* header = headers + static_cast<uint64_t>(shstrndx) * elf32_shdr_size;
    uint32_t type = read32(header + sh_type_offset);
    if (type != sht_strtab) this->report_error(_("section name section has wrong type: %u"), type);
    names_size = read32(header + sh_size_offset);
    names = this->get_view(read32(header + sh_offset_offset), names_size, false, false);
  } else if (e_shstrndx_ != shn_xindex) {
    // An index taken from section header 0 was reported while resolving.
    this->report_error(_("bad shstrndx: %u >= %u"), shstrndx, shnum);
  }

  // The returned map belongs to the caller. An empty one is freed at once, so compressed_sections_
  // stays null for a file without compressed sections; any other is handed to the object, whose
  // destructor frees it.
  Compressed_section_map* map =
      note_compressed_sections(this, headers, shnum, names, names_size, true);
  if (map->empty())
    delete map;
  else
    this->set_compressed_sections(map);
}

// Common guard of the type, size and contents queries: true means that the error has been reported
// and the caller must return its empty result. The count is resolved first, since a file with a
// stored count of 0 would otherwise have every index rejected.
template <int size, bool big_endian>
bool Sized_relobj_dwo<size, big_endian>::bad_index(unsigned int shndx, Section_query query) {
  reader_.resolve_section_count_and_shstrndx();
  if (shndx < reader_.shnum()) return false;
  // The message is looked up only when it is needed: queries are many.
  const char* format;
  switch (query) {
    case Section_query::type:
      format = _("section_type: bad shndx %u >= %u");
      break;
    case Section_query::length:
      format = _("section_size: bad shndx %u >= %u");
      break;
    // Covers Section_query::contents, and also ensures that format is set on every path.
    default:
      format = _("section_contents: bad shndx %u >= %u");
      break;
  }
  this->report_error(format, shndx, reader_.shnum());
  return true;
}

// Prefers the bytes already in memory and falls back on a cached view when bytes_in_file returns
// null. Callers check the index beforehand; a bad one would be reported by section_header_offset
// and then read anyway.
template <int size, bool big_endian>
const unsigned char* Sized_relobj_dwo<size, big_endian>::section_header(unsigned int shndx) {
  if (shndx < reader_.shnum()) {
    const unsigned char* header =
        bytes_in_file(reader_.shoff() + uint64_t{elf32_shdr_size} * shndx, elf32_shdr_size);
    if (header != nullptr) return header;
  }
  return this->get_view(reader_.section_header_offset(shndx), elf32_shdr_size, true, true);
}

// A bad index has been reported; it reads as an empty section rather than
// as whatever bytes follow the header table.
template <int size, bool big_endian>
uint32_t Sized_relobj_dwo<size, big_endian>::do_get_section_type(unsigned int shndx) {
  if (bad_index(shndx, Section_query::type)) return 0;
  return read32(section_header(shndx) + sh_type_offset);
}

// Returns sh_size as stored, so for a compressed section it is the compressed length.
template <int size, bool big_endian>
uint64_t Sized_relobj_dwo<size, big_endian>::do_get_section_size(unsigned int shndx) {
  if (bad_index(shndx, Section_query::length)) return 0;
  return read32(section_header(shndx) + sh_size_offset);
}

// Returns a borrowed pointer and puts the length in *plen. The length is cleared first, so a bad
// index leaves 0 there along with a valid pointer.
template <int size, bool big_endian>
const unsigned char* Sized_relobj_dwo<size, big_endian>::do_get_section_contents(unsigned int shndx,
                                                                                 uint64_t* plen,
                                                                                 bool cache) {
  *plen = 0;
  if (bad_index(shndx, Section_query::contents)) return empty_bytes;
  const unsigned char* header = section_header(shndx);
  uint64_t length = read32(header + sh_size_offset);
  *plen = length;
  // Returning before the offset is read means that an empty section may carry any sh_offset, even
  // one past the end of the file.
  if (length == 0) return empty_bytes;
  return file_bytes(read32(header + sh_offset_offset), length, true, cache);
}

// Copies the name, so the result does not depend on the file's views, unlike that of
// section_name_in_place.
template <int size, bool big_endian>
std::string Sized_relobj_dwo<size, big_endian>::do_get_section_name(unsigned int shndx) {
  return std::string(section_name_in_place(shndx));
}

// Returns the name as a view into the string table without copying; it is valid only as long as
// the file's bytes are. An index outside the table, an unusable name table or a bad name offset
// gives an empty view.
template <int size, bool big_endian>
std::string_view Sized_relobj_dwo<size, big_endian>::section_name_in_place(unsigned int shndx) {
  reader_.resolve_section_count_and_shstrndx();
  // Reports an index outside the table.
  reader_.section_header_offset(shndx);
  unsigned int shnum = reader_.shnum();
  // Headers outside the table are never read, and a name never runs past
  // the end of its table.
  if (shndx >= shnum || reader_.shstrndx() >= shnum) return std::string_view();
  uint32_t name_offset = read32(section_header(shndx) + sh_name_offset);
  const unsigned char* names_header = section_header(reader_.shstrndx());
  uint64_t names_size = read32(names_header + sh_size_offset);
  // This also rejects every name when the table is empty. Past this point at least one byte is
  // left for the name.
  if (name_offset >= names_size) {
    this->report_error(_("bad section name offset for section %u: %u"), shndx, name_offset);
    return std::string_view();
  }
  const char* names = reinterpret_cast<const char*>(
      file_bytes(read32(names_header + sh_offset_offset), names_size, false, true));
  // The search for the terminator is limited to the rest of the table. With names_size 20 and
  // name_offset 15, room is 5; if none of those 5 bytes is null, the error is reported and the 5
  // bytes are returned as the name.
  uint64_t room = names_size - name_offset;
  const char* name = names + name_offset;
  size_t length = strnlen(name, room);
  if (length == room)
    this->report_error(_("missing null terminator for name of section %u"), shndx);
  return std::string_view(name, length);
}

// Shorthand for the heads of the stubs below, undefined again after the last of them.
#define VARN_SIZED_DWO Sized_relobj_dwo<size, big_endian>
#define VARN_SIZED_DWO_TEMPLATE template <int size, bool big_endian>

// The stubs from here on satisfy the base class's interface. Each fails the check with a site of
// its own, so the message names the operation that was called. Those with a result have no return
// statement, because check_failed does not return.
VARN_SIZED_DWO_TEMPLATE void VARN_SIZED_DWO::do_read_symbols(Read_symbols_data*) {
  VARN_UNSUPPORTED(do_read_symbols);
}
VARN_SIZED_DWO_TEMPLATE void VARN_SIZED_DWO::do_layout(Link_symbol_table*, Output_layout*,
                                                       Read_symbols_data*) {
  VARN_UNSUPPORTED(do_layout);
}
VARN_SIZED_DWO_TEMPLATE void VARN_SIZED_DWO::do_add_symbols(Link_symbol_table*, Read_symbols_data*,
                                                            Output_layout*) {
  VARN_UNSUPPORTED(do_add_symbols);
}
VARN_SIZED_DWO_TEMPLATE bool VARN_SIZED_DWO::do_should_include_member(Link_symbol_table*,
                                                                      Output_layout*,
                                                                      Read_symbols_data*,
                                                                      std::string*) {
  VARN_UNSUPPORTED(do_should_include_member);
}
VARN_SIZED_DWO_TEMPLATE void VARN_SIZED_DWO::do_for_all_global_symbols(Read_symbols_data*,
                                                                       Global_symbol_visitor*) {
  VARN_UNSUPPORTED(do_for_all_global_symbols);
}
VARN_SIZED_DWO_TEMPLATE uint64_t VARN_SIZED_DWO::do_section_flags(unsigned int) {
  VARN_UNSUPPORTED(do_section_flags);
}
VARN_SIZED_DWO_TEMPLATE uint64_t VARN_SIZED_DWO::do_section_entsize(unsigned int) {
  VARN_UNSUPPORTED(do_section_entsize);
}
VARN_SIZED_DWO_TEMPLATE uint64_t VARN_SIZED_DWO::do_section_address(unsigned int) {
  VARN_UNSUPPORTED(do_section_address);
}
VARN_SIZED_DWO_TEMPLATE unsigned int VARN_SIZED_DWO::do_section_link(unsigned int) {
  VARN_UNSUPPORTED(do_section_link);
}
VARN_SIZED_DWO_TEMPLATE unsigned int VARN_SIZED_DWO::do_section_info(unsigned int) {
  VARN_UNSUPPORTED(do_section_info);
}
VARN_SIZED_DWO_TEMPLATE uint64_t VARN_SIZED_DWO::do_section_addralign(unsigned int) {
  VARN_UNSUPPORTED(do_section_addralign);
}
VARN_SIZED_DWO_TEMPLATE Xindex* VARN_SIZED_DWO::do_initialize_xindex() {
  VARN_UNSUPPORTED(do_initialize_xindex);
}
VARN_SIZED_DWO_TEMPLATE void VARN_SIZED_DWO::do_get_global_symbol_counts(const Link_symbol_table*,
                                                                         size_t*, size_t*) {
  VARN_UNSUPPORTED(do_get_global_symbol_counts);
}
VARN_SIZED_DWO_TEMPLATE void VARN_SIZED_DWO::do_read_relocs(Read_relocs_data*) {
  VARN_UNSUPPORTED(do_read_relocs);
}
VARN_SIZED_DWO_TEMPLATE void VARN_SIZED_DWO::do_gc_process_relocs(Link_symbol_table*,
                                                                  Output_layout*,
                                                                  Read_relocs_data*) {
  VARN_UNSUPPORTED(do_gc_process_relocs);
}
VARN_SIZED_DWO_TEMPLATE void VARN_SIZED_DWO::do_scan_relocs(Link_symbol_table*, Output_layout*,
                                                            Read_relocs_data*) {
  VARN_UNSUPPORTED(do_scan_relocs);
}
VARN_SIZED_DWO_TEMPLATE uint64_t VARN_SIZED_DWO::do_local_symbol_value(unsigned int, uint64_t) {
  VARN_UNSUPPORTED(do_local_symbol_value);
}
VARN_SIZED_DWO_TEMPLATE unsigned int VARN_SIZED_DWO::do_local_plt_offset(unsigned int) {
  VARN_UNSUPPORTED(do_local_plt_offset);
}
VARN_SIZED_DWO_TEMPLATE bool VARN_SIZED_DWO::do_local_is_tls(unsigned int) {
  VARN_UNSUPPORTED(do_local_is_tls);
}
VARN_SIZED_DWO_TEMPLATE unsigned int VARN_SIZED_DWO::do_local_symbol_count() {
  VARN_UNSUPPORTED(do_local_symbol_count);
}
VARN_SIZED_DWO_TEMPLATE unsigned int VARN_SIZED_DWO::do_output_local_symbol_count() {
  VARN_UNSUPPORTED(do_output_local_symbol_count);
}
VARN_SIZED_DWO_TEMPLATE uint64_t VARN_SIZED_DWO::do_local_symbol_offset() {
  VARN_UNSUPPORTED(do_local_symbol_offset);
}
VARN_SIZED_DWO_TEMPLATE void VARN_SIZED_DWO::do_count_local_symbols(Stringpool_template<char>*,
                                                                    Stringpool_template<char>*) {
  VARN_UNSUPPORTED(do_count_local_symbols);
}
VARN_SIZED_DWO_TEMPLATE unsigned int VARN_SIZED_DWO::do_finalize_local_symbols(unsigned int,
                                                                               uint64_t,
                                                                               Link_symbol_table*) {
  VARN_UNSUPPORTED(do_finalize_local_symbols);
}
VARN_SIZED_DWO_TEMPLATE unsigned int VARN_SIZED_DWO::do_set_local_dynsym_indexes(unsigned int) {
  VARN_UNSUPPORTED(do_set_local_dynsym_indexes);
}
VARN_SIZED_DWO_TEMPLATE unsigned int VARN_SIZED_DWO::do_set_local_dynsym_offset(uint64_t) {
  VARN_UNSUPPORTED(do_set_local_dynsym_offset);
}
VARN_SIZED_DWO_TEMPLATE void VARN_SIZED_DWO::do_relocate(Link_symbol_table*, Output_layout*,
                                                         Image_output_file*) {
  VARN_UNSUPPORTED(do_relocate);
}
VARN_SIZED_DWO_TEMPLATE void VARN_SIZED_DWO::do_layout_deferred_sections(Output_layout*) {
  VARN_UNSUPPORTED(do_layout_deferred_sections);
}

#undef VARN_SIZED_DWO
#undef VARN_SIZED_DWO_TEMPLATE

// The member templates are defined in this source file, so other sources can link only against the
// instantiations named here. Another class or byte order would need more than new lines: read16
// and read32 take the low byte first, and the header offsets are those of ELF32.
template class Sized_relobj<32, false>;
template class Elf_section_reader<32, false>;
template class Sized_relobj_dwo<32, false>;

// make_object

namespace {

constexpr unsigned char elf_magic[4] = {0x7f, 'E', 'L', 'F'};
// Positions of single bytes within the 16-byte identification at the start of the file.
constexpr int ei_class = 4;
constexpr int ei_data = 5;
constexpr int ei_version = 6;
constexpr uint64_t ei_nident = 16;

// The identification's complaint, or null when it is sound.
const char* check_identification(const unsigned char* ident, uint64_t available, char* buffer,
                                 size_t buffer_size) {
  // Must come first: the tests below index bytes 4 to 6 and may do so only once 16 bytes are known
  // to be there.
  if (available < ei_nident) return _("ELF file too short");
  int version = ident[ei_version];
  if (version == 0) return _("invalid ELF version 0");
  if (version != 1) {
    // This complaint lives in the caller's buffer, while the fixed ones do not. The caller must
    // keep the buffer until the message has been printed.
    snprintf(buffer, buffer_size, _("unsupported ELF version %d"), version);
    return buffer;
  }
  int elf_class = ident[ei_class];
  if (elf_class == 0) return _("invalid ELF class 0");
  if (elf_class != 1 && elf_class != 2) {
    snprintf(buffer, buffer_size, _("unsupported ELF class %d"), elf_class);
    return buffer;
  }
  int data = ident[ei_data];
  if (data == 0) return _("invalid ELF data encoding");
  if (data != 1 && data != 2) {
    snprintf(buffer, buffer_size, _("unsupported ELF data encoding %d"), data);
    return buffer;
  }
  // The full header takes 52 bytes in class 1 and 64 in class 2, so a 60-byte file passes as class
  // 1 but is too short as class 2. Code that reads header fields after a null result relies on
  // this.
  if ((elf_class == 1 && available < 52) || (elf_class == 2 && available < 64))
    return _("ELF file too short");
  return nullptr;
}

// Whether PATH lies in a library directory that counts as a system directory.
bool in_system_library_directory(const std::string& path) {
  // Until options have been published there is no library path to compare with, so no directory
  // counts as a system one.
  const General_options* options = Run_context::published_options();
  if (options == nullptr) return false;
  for (const Search_directory& directory : options->library_path.value)
    if (directory.is_system_directory() &&
        path.compare(0, directory.name.size(), directory.name) == 0)
      return true;
  return false;
}

// Whether the bytes read ahead are those of the file that FILE has open:
// the same file, unchanged since, by what fstat tells of both.
bool is_same_file(const File_read& file, const Read_ahead_file& ahead) {
  struct stat now;
  // When identity cannot be established the answer is "no", which costs the caller only a fresh
  // read of the file.
  if (!file.is_descriptor_opened() || fstat(file.descriptor(), &now) != 0) return false;
  const struct stat& then = ahead.identity;
  // Device and inode identify the file; size and modification time to the nanosecond show a change
  // since the read. The last comparison ensures that the buffer covers exactly the size this
  // File_read works with, as adopt_whole_file requires.
  return now.st_dev == then.st_dev && now.st_ino == then.st_ino && now.st_size == then.st_size &&
         now.st_mtim.tv_sec == then.st_mtim.tv_sec && now.st_mtim.tv_nsec == then.st_mtim.tv_nsec &&
         file.filesize() == ahead.size;
}

}  // namespace

// Builds the object for one input and registers both the file handle and the object with INPUT.
// Any failure to open or recognise the file is fatal, so the result is never null. OUTPUT may be
// null.
Sized_relobj_dwo<32, false>* make_object(Package_input* input, Bund_output_file* output) {
  const char* name = input->name();
  auto argument = std::make_unique<Input_file_spec>(name, 0, std::string(), false,
                                                    Input_file_settings(default_option_set));
  Input_file_handle* handle = new Input_file_handle(std::move(argument));
  input->set_input_file(handle);
  Search_path_list no_directories;
  int index = 0;
  // The empty directory list leaves no search path, and the null task means that no task is named
  // as the holder of the lock.
  if (!handle->open(&no_directories, nullptr, &index)) report_fatal(_("%s: can't open"), name);

  // An input of a build is read whole, into the buffer it brings (a pipe
  // is read whole when it is opened); files past the bound are viewed piece
  // by piece instead of taking that much memory at once.
  File_read& file = handle->file();
  // The bound is 1 GiB, and a file of exactly that size is still read whole.
  constexpr uint64_t whole_file_bound = uint64_t{1} << 30;
  // This must precede the first get_view below, because a whole-file view can be installed only
  // while the file has no views. A pipe already has one and is skipped, as is an empty file, which
  // has nothing to read.
  if (input->buffer() != nullptr && file.whole_file_view() == nullptr && file.filesize() != 0 &&
      file.filesize() <= whole_file_bound) {
    // Bytes read ahead are used only if the file opened now is still the one they came from;
    // otherwise it is read again into the input's buffer.
    const Read_ahead_file* ahead = input->read_ahead();
    if (ahead != nullptr && is_same_file(file, *ahead))
      file.adopt_whole_file(ahead->bytes);
    else
      file.read_whole_file(input->buffer()->get(file.filesize()));
  }

  // A file too short for the magic number is not ELF; no view of nothing.
  uint64_t available = std::min<uint64_t>(file.filesize(), 64);
  // At most 64 bytes are viewed, the size of the larger ELF header. A 3-byte file gives a null
  // ehdr and is reported as not ELF; a 10-byte file with the right magic gets past this test and
  // is then reported as too short.
  const unsigned char* ehdr =
      available >= 4 ? file.get_view(0, 0, available, true, false) : nullptr;
  if (ehdr == nullptr || memcmp(ehdr, elf_magic, 4) != 0)
    report_fatal(_("%s: not an ELF object file"), name);

  // Declared here, not inside the check, because complaint may point into it when report_fatal
  // prints it.
  char buffer[256];
  const char* complaint = check_identification(ehdr, available, buffer, sizeof buffer);
  if (complaint != nullptr) report_fatal(_("%s: %s"), name, complaint);
  // No object can represent another class or byte order.
  if (ehdr[ei_class] != 1 || ehdr[ei_data] != 1)
    report_fatal(_("%s: %s"), name, _("only 32-bit little-endian ELF files are supported"));

  // The constructor reads fields up to byte 51 of ehdr, which the length check for class 1 has
  // shown to be present. It copies the values out, so the object does not keep the header pointer.
  auto* object = new Sized_relobj_dwo<32, false>(name, handle, ehdr);
  input->set_object(object);
  unsigned char flags = 0;
  // Either being under the sysroot or lying in a system library directory is enough to set the
  // flag.
  if (handle->is_in_sysroot() || in_system_library_directory(handle->filename()))
    flags |= Object::flag_in_system_directory;
  if (handle->input_argument()->settings.as_needed) flags |= Object::flag_as_needed;
  object->set_flags(flags);
  // Balanced by the decrement in ~Object. The count also tells the file layer whether several
  // objects share the file, in which case views are kept across unlocks.
  file.increment_object_count();

  // Runs after the object is registered and counted, since it takes views through the object's
  // input file and reports errors under the object's name.
  object->setup();

  // Only an output whose elf_size() is still 0 takes its machine type from this object; one that
  // already has a size is left alone.
  if (output != nullptr && output->elf_size() == 0)
    output->initialize_from_input(object->e_machine());
  return object;
}

}  // namespace varn
