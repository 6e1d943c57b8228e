// Raw binary input turned into an ELF32 relocatable image in memory.
#include "core/binary.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "core/diagnostics.h"
#include "core/dirsearch.h"
#include "core/elf_constants.h"
#include "core/fileread.h"
#include "core/parameters.h"
#include "core/stringpool.h"
#include "core/target.h"
#include "options/options.h"
#include "util/char_class.h"

namespace varn {

namespace {

constexpr Check_site force_target_site{"core/parameters.cc", 327, "parameters_force_valid_target"};
constexpr Check_site convert_32_big_site{"core/binary.cc", 91, "convert"};
constexpr Check_site convert_64_little_site{"core/binary.cc", 102, "convert"};
constexpr Check_site convert_64_big_site{"core/binary.cc", 110, "convert"};
constexpr Check_site convert_size_site{"core/binary.cc", 115, "convert"};
constexpr Check_site convert_types_site{"core/varn.h", 196, "convert_types"};
constexpr Check_site sized_convert_site{"core/binary.cc", 258, "sized_convert"};

constexpr uint32_t ehdr_size = 52;
constexpr uint32_t shdr_size = 40;
constexpr uint32_t section_count = 5;
constexpr uint32_t sym_size = 16;
constexpr uint32_t symbol_count = 4;
// Where the bytes begin: after the ELF header and the section headers.
constexpr uint32_t data_offset = ehdr_size + section_count * shdr_size;

// Records the output target when none is yet: from the output format, or
// not at all (this program knows no targets, so the run then ends).
void parameters_force_valid_target(const std::string& path) {
  if (Run_context::target_valid()) return;
  const General_options* options = Run_context::published_options();
  VARN_CHECK(options != nullptr, force_target_site);
  if (options->oformat.was_given) {
    Target* target = Run_context::find_target_by_format_name(options->oformat.value);
    if (target != nullptr) {
      Run_context::set_target(target);
      return;
    }
    // Reporting an unknown format does not end the run by itself: control falls through to the
    // checks below, which finish with a fatal report.
    report_error(_("unrecognized output format %s"), options->oformat.value);
  }
  if (options->m.was_given) report_error(_("unrecognized emulation %s"), options->m.value);
  if (options->endianness_choice == 1) report_fatal(_("no supported target for -EB/-EL option"));
  report_fatal(_("%s: no output target is configured, so binary input cannot be converted"),
               path.c_str());
}

// Appends little-endian fields to the image under construction.
class Image_writer {
 public:
  // START must have room for everything that is written, because no method checks a bound.
  // sized_convert works out the total size first and compares the final position with it.
  explicit Image_writer(unsigned char* start) : p_(start) {}

  void u8(uint8_t v) { *p_++ = v; }
  void u16(uint16_t v) {
    u8(static_cast<uint8_t>(v));
    u8(static_cast<uint8_t>(v >> 8));
  }
  // The low half goes first, so 0x11223344 is stored as 44 33 22 11 whatever the byte order of the
  // host.
  void u32(uint32_t v) {
    u16(static_cast<uint16_t>(v));
    u16(static_cast<uint16_t>(v >> 16));
  }
  void bytes(const unsigned char* data, size_t length) {
    // An empty input file arrives here with a null DATA, which memcpy must not be given even for a
    // length of zero.
    if (length != 0) memcpy(p_, data, length);
    p_ += length;
  }
  void zeros(size_t length) {
    memset(p_, 0, length);
    p_ += length;
  }
  unsigned char* position() const { return p_; }
  void skip(size_t length) { p_ += length; }

  // Writes ten 32-bit fields, 40 bytes in all, which must stay equal to shdr_size because the
  // offsets of the data and of all that follows are computed from it.
  void section_header(uint32_t name, uint32_t type, uint32_t flags, uint32_t offset, uint32_t size,
                      uint32_t link, uint32_t info, uint32_t align, uint32_t entsize) {
    u32(name);
    u32(type);
    u32(flags);
    u32(0);  // address
    u32(offset);
    u32(size);
    u32(link);
    u32(info);
    u32(align);
    u32(entsize);
  }
  // Writes 4 + 4 + 4 + 1 + 1 + 2 = 16 bytes, which must match sym_size. This is the ELF32 field
  // order, with value and size before info.
  void symbol(uint32_t name, uint32_t value, uint32_t size, uint8_t info, uint16_t shndx) {
    u32(name);
    u32(value);
    u32(size);
    u8(info);
    u8(0);  // st_other
    u16(shndx);
  }

 private:
  unsigned char* p_;
};

// Images handed to input files: never freed, reachable to the end.
std::vector<const unsigned char*>& kept_images() {
  // The vector itself is allocated with new so that no destructor runs for it at exit, and the
  // images stay reachable through it.
  static std::vector<const unsigned char*>* images = new std::vector<const unsigned char*>;
  return *images;
}

}  // namespace

// Frees the image only if it was not taken: release_converted_data leaves data_ null, and deleting
// null does nothing.
Binary_to_elf::~Binary_to_elf() { delete[] data_; }

// Directory parts count too: "dir/a-1.bin" gives "_binary_dir_a_1_bin". Different paths can give
// the same prefix, as "a-b" and "a.b" do.
std::string Binary_to_elf::symbol_prefix(const std::string& filename) {
  std::string prefix = "_binary_";
  for (char c : filename) prefix += char_is_alnum(c) ? c : '_';
  return prefix;
}

// Only a 32-bit little-endian target gets as far as sized_convert. Every other size or byte order
// ends in a failed check, and both orders of a 64-bit target do so, each at its own site.
bool Binary_to_elf::convert(const Task* task) {
  const Target& target = Run_context::target();
  int size = target.get_size();
  bool big_endian = target.is_big_endian();
  if (size == 32) {
    VARN_CHECK(!big_endian, convert_32_big_site);
    return sized_convert(task);
  }
  if (size == 64) {
    VARN_CHECK(big_endian, convert_64_little_site);
    check_failed<convert_64_big_site>();
  }
  check_failed<convert_size_site>();
}

bool Binary_to_elf::sized_convert(const Task* task) {
  File_read raw;
  if (!raw.open(task, filename_)) {
    // Reporting may change errno, so it is saved first and put back for the caller.
    int error = errno;
    report_error(_("cannot open %s: %s:"), filename_.c_str(), strerror(error));
    errno = error;
    return false;
  }

  uint64_t file_size = raw.filesize();
  // The image holds sizes and offsets in 32-bit fields, so a larger file must stop here, before
  // the narrowing cast.
  VARN_CHECK(file_size <= 0xffffffffu, convert_types_site);
  uint32_t n = static_cast<uint32_t>(file_size);
  const unsigned char* contents = nullptr;
  if (n != 0) contents = raw.get_view(0, 0, n, false, false);

  std::string prefix = symbol_prefix(filename_);
  std::string start_name = prefix + "_start";
  std::string end_name = prefix + "_end";
  std::string size_name = prefix + "_size";
  Stringpool_template<char> strtab;
  Stringpool_template<char>::Key start_key, end_key, size_key;
  strtab.add_with_length(start_name.c_str(), start_name.size(), true, &start_key);
  strtab.add_with_length(end_name.c_str(), end_name.size(), true, &end_key);
  strtab.add_with_length(size_name.c_str(), size_name.size(), true, &size_key);
  // Offsets are looked up by key and the table size is read further down, so they are assigned
  // once all three names are in.
  strtab.assign_string_offsets();

  Stringpool_template<char> shstrtab;
  Stringpool_template<char>::Key data_key, symtab_key, strtab_key, shstrtab_key;
  shstrtab.add_with_length(".data", 5, false, &data_key);
  shstrtab.add_with_length(".symtab", 7, false, &symtab_key);
  shstrtab.add_with_length(".strtab", 7, false, &strtab_key);
  shstrtab.add_with_length(".shstrtab", 9, false, &shstrtab_key);
  shstrtab.assign_string_offsets();

  // Pads the data to a multiple of four so that the symbol table after it is aligned. With n = 5,
  // aligned is 8; data_offset is 52 + 5 * 40 = 252, so the symbols start at 260 and the string
  // table at 260 + 4 * 16 = 324.
  uint32_t aligned = (n + 3) & ~3u;
  uint32_t strtab_size = strtab.get_strtab_size();
  uint32_t shstrtab_size = shstrtab.get_strtab_size();
  uint32_t symtab_offset = data_offset + aligned;
  uint32_t strtab_offset = symtab_offset + symbol_count * sym_size;
  uint32_t shstrtab_offset = strtab_offset + strtab_size;
  uint64_t total = uint64_t{shstrtab_offset} + shstrtab_size;

  // A second conversion replaces the image of the first.
  delete[] data_;
  data_ = new unsigned char[total];
  size_ = total;
  Image_writer out(data_);

  // After the magic come the 32-bit class, little-endian data and the ELF version; the remaining
  // bytes are zero.
  static const unsigned char ident[16] = {0x7f, 'E', 'L', 'F', 1, 1, 1};
  out.bytes(ident, sizeof ident);
  out.u16(1);  // ET_REL
  out.u16(machine_);
  out.u32(1);  // EV_CURRENT
  out.u32(0);  // e_entry
  out.u32(0);  // e_phoff
  out.u32(ehdr_size);
  out.u32(0);  // e_flags
  out.u16(ehdr_size);
  out.u16(0);  // e_phentsize
  out.u16(0);  // e_phnum
  out.u16(shdr_size);
  out.u16(section_count);
  out.u16(4);  // e_shstrndx

  // The order of the headers fixes the section indexes used elsewhere: 0 is the null section, 1
  // .data, 2 .symtab, 3 .strtab and 4 .shstrtab, the last being the e_shstrndx written above.
  out.zeros(shdr_size);
  out.section_header(shstrtab.get_offset_from_key(data_key), elf::SHT_PROGBITS,
                     elf::SHF_ALLOC | elf::SHF_WRITE, data_offset, n, 0, 0, 1, 0);
  // Link 3 names .strtab as the home of the symbol names. Info 1 is the index of the first global
  // symbol, as only the null symbol comes before it.
  out.section_header(shstrtab.get_offset_from_key(symtab_key), elf::SHT_SYMTAB, 0, symtab_offset,
                     symbol_count * sym_size, 3, 1, 4, sym_size);
  out.section_header(shstrtab.get_offset_from_key(strtab_key), elf::SHT_STRTAB, 0, strtab_offset,
                     strtab_size, 0, 0, 1, 0);
  out.section_header(shstrtab.get_offset_from_key(shstrtab_key), elf::SHT_STRTAB, 0,
                     shstrtab_offset, shstrtab_size, 0, 0, 1, 0);

  out.bytes(contents, n);
  out.zeros(aligned - n);

  // For a file of 5 bytes, start is 0 and end is 5, both relative to .data, while size is the
  // absolute value 5, which does not move when .data is placed.
  const uint8_t global_notype = elf::STB_GLOBAL << 4 | elf::STT_NOTYPE;
  out.symbol(0, 0, 0, 0, 0);
  out.symbol(strtab.get_offset_from_key(start_key), 0, n, global_notype, 1);
  out.symbol(strtab.get_offset_from_key(end_key), n, 0, global_notype, 1);
  out.symbol(strtab.get_offset_from_key(size_key), n, 0, global_notype, elf::SHN_ABS);

  strtab.write_to_buffer(out.position(), strtab_size);
  out.skip(strtab_size);
  shstrtab.write_to_buffer(out.position(), shstrtab_size);
  out.skip(shstrtab_size);
  VARN_CHECK(out.position() == data_ + total, sized_convert_site);

  // The contents have been copied into the image by now, so the file's view is no longer needed.
  raw.unlock(task);
  return true;
}

// The target has to be settled first, since both the machine code and convert read it. The image
// is then taken from the converter, whose destructor would otherwise free it while file_ still
// uses it.
bool Input_file_handle::open_raw_binary(const Task* task, const std::string& path) {
  parameters_force_valid_target(path);
  Binary_to_elf binary(Run_context::target().machine_code(), path);
  if (!binary.convert(task)) return false;
  uint64_t size = binary.converted_size();
  const unsigned char* image = binary.release_converted_data();
  kept_images().push_back(image);
  return file_.open(task, path, image, size);
}

}  // namespace varn
