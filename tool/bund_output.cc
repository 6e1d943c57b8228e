#include "tool/bund_output.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <new>

#include "core/byte_order.h"
#include "core/diagnostics.h"
#include "core/varn.h"

namespace varn {

const char* const section_kind_names[section_kind_count] = {
    nullptr,
    ".debug_info.dwo",
    ".debug_types.dwo",
    ".debug_abbrev.dwo",
    ".debug_line.dwo",
    ".debug_loc.dwo",
    ".debug_str_offsets.dwo",
    ".debug_macinfo.dwo",
    ".debug_macro.dwo",
};

namespace {

constexpr size_t elf_header_size = 52;

constexpr Check_site kind_site{"tool/bund.cc", 1628, "add_contribution"};
constexpr Check_site info_site{"tool/bund.cc", 1650, "add_contribution"};
constexpr Check_site shdr_site{"tool/bund.cc", 2177, "write_shdr"};
constexpr Check_site ehdr_site{"tool/bund.cc", 2095, "write_ehdr"};

constexpr Check_site reserve_site{"tool/bund.cc", 1700, "reserve_contribution"};
constexpr Check_site interrupted_site{"tool/bund_output.cc", 559, "put_in_place"};

constexpr uint32_t SHT_PROGBITS = 1;
constexpr uint32_t SHT_STRTAB = 3;
constexpr uint32_t SHN_LORESERVE = 0xff00;
constexpr uint32_t SHN_XINDEX = 0xffff;

// Offsets and sizes of the package format are 32-bit.
constexpr uint64_t package_limit = 0xffffffffu;

// Contributions are gathered, and the package is written, in pieces of
// this size: large enough that writing costs few calls, small enough that
// no piece of the package needs a buffer of its own size.
constexpr uint64_t piece_size = uint64_t{1} << 20;
constexpr size_t direct_write_size = size_t{64} << 10;

inline uint64_t align_up(uint64_t value, uint64_t alignment) {
  return (value + alignment - 1) & ~(alignment - 1);
}

// Symbolic links nested deeper than this are taken for a loop, as the
// system takes them.
constexpr int link_depth_limit = 40;
// Attempts at a free temporary name before the run gives up.
constexpr int temporary_name_attempts = 1000;
// Room for the rest of a temporary name within the limit of a file name.
constexpr size_t temporary_base_limit = 200;

// NAME with the symbolic links that it ends in followed, as opening it
// would follow them; a link to a missing file gives that file's name.
// False, with errno set, for a loop.
bool follow_links(const std::string& name, std::string* target) {
  std::string path = name;
  for (int depth = 0; depth < link_depth_limit; ++depth) {
    struct stat status;
    if (lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
      *target = path;
      return true;
    }
    std::string link(static_cast<size_t>(std::max<off_t>(status.st_size, 255)) + 1, '\0');
    ssize_t length;
    while ((length = readlink(path.c_str(), link.data(), link.size())) ==
           static_cast<ssize_t>(link.size()))
      link.resize(link.size() * 2);
    if (length <= 0) {
      *target = path;
      return true;
    }
    link.resize(static_cast<size_t>(length));
    size_t slash = path.rfind('/');
    if (link[0] != '/' && slash != std::string::npos) link = path.substr(0, slash + 1) + link;
    path = link;
  }
  errno = ELOOP;
  return false;
}

std::string directory_of(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The name of an open descriptor under /proc, through which a file
// without a name gets one.
std::string descriptor_path(int descriptor) {
  return "/proc/self/fd/" + std::to_string(descriptor);
}

// A name for the package on its way to TARGET, in the same directory and
// hidden, that no other file is likely to have; each call gives another.
std::string temporary_name(const std::string& target) {
  static uint64_t state = 0;
  if (state == 0) {
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    state = (static_cast<uint64_t>(getpid()) << 32) ^ static_cast<uint64_t>(now.tv_nsec) ^
            static_cast<uint64_t>(now.tv_sec);
  }
  state = state * 6364136223846793005u + 1442695040888963407u;
  static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  char suffix[7];
  uint64_t bits = state >> 16;
  for (int i = 0; i < 6; ++i, bits /= sizeof letters - 1)
    suffix[i] = letters[bits % (sizeof letters - 1)];
  suffix[6] = '\0';
  size_t slash = target.rfind('/');
  std::string base = target.substr(slash == std::string::npos ? 0 : slash + 1);
  if (base.size() > temporary_base_limit) base.resize(temporary_base_limit);
  std::string name = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  return name + "." + base + "." + suffix;
}

// Makes a file under a new temporary name for TARGET, which it stores in
// *NAME; returns its descriptor, or -1 with errno set.
int create_temporary(const std::string& target, std::string* name) {
  for (int attempt = 0; attempt < temporary_name_attempts; ++attempt) {
    *name = temporary_name(target);
    int descriptor = open(name->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (descriptor >= 0 || errno != EEXIST) return descriptor;
  }
  return -1;
}

}  // namespace

bool Bund_output_file::prefer_unnamed_file = true;

Bund_output_file::Bund_output_file(const char* name) : name_(name) {}

Bund_output_file::~Bund_output_file() { discard(); }

void Bund_output_file::initialize_from_input(uint16_t machine) {
  machine_ = machine;
  elf_size_ = 32;
  big_endian_ = false;
  next_file_offset_ = elf_header_size;
  create_file();
  setvbuf(file_, nullptr, _IOFBF, piece_size);
  static const char zeros[elf_header_size] = {};
  if (fwrite(zeros, 1, elf_header_size, file_) != elf_header_size)
    report_fatal(_("%s: %s"), name_.c_str(), strerror(errno));
}

void Bund_output_file::create_file() {
  int descriptor = -1;
  struct stat status;
  // Whatever the name leads to, through every link, those of /dev/stdout
  // and /proc/self/fd among them, which name no file when they lead to a
  // pipe or a socket.
  if (stat(name_.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
    descriptor = open_device(status.st_mode);
    mode_ = Output_mode::direct;
  } else {
    if (!follow_links(name_, &target_)) report_fatal(_("%s: %s"), name_.c_str(), strerror(errno));
    if (prefer_unnamed_file) {
      descriptor = open(directory_of(target_).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
      // Without /proc the file could never be given its name.
      if (descriptor >= 0 && access(descriptor_path(descriptor).c_str(), F_OK) != 0) {
        ::close(descriptor);
        descriptor = -1;
      }
      if (descriptor >= 0) mode_ = Output_mode::unnamed;
    }
    // Where the file system makes no file without a name, one with a
    // temporary name, which every failure removes.  The ending signals wait
    // from before the name is made until the run knows it, so that none can
    // end the run with the file left behind.
    if (descriptor < 0) {
      sigset_t ending, previous;
      fill_ending_signals(&ending);
      pthread_sigmask(SIG_BLOCK, &ending, &previous);
      descriptor = create_temporary(target_, &temporary_);
      int error = errno;
      if (descriptor >= 0) {
        set_unfinished_file(temporary_.c_str());
        mode_ = Output_mode::named;
      }
      pthread_sigmask(SIG_SETMASK, &previous, nullptr);
      errno = error;
    }
  }
  if (descriptor < 0) report_fatal(_("%s: %s"), name_.c_str(), strerror(errno));
  file_ = fdopen(descriptor, "wb");
  if (file_ == nullptr) report_fatal(_("%s: %s"), name_.c_str(), strerror(errno));
}

int Bund_output_file::open_device(mode_t mode) {
  // No package lives there that a failed run could destroy.  A device
  // that can seek (/dev/null) is written as it is; nothing else can take a
  // package, whose headers are written last, and the run ends before it
  // opens the output, so that a FIFO with no reader cannot make it wait.
  if (!S_ISCHR(mode) && !S_ISBLK(mode)) report_not_regular(mode);
  // Without waiting, should a FIFO have taken the device's place, and
  // without making a terminal the run's own.
  int descriptor = open(name_.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (descriptor < 0) report_fatal(_("%s: %s"), name_.c_str(), strerror(errno));
  struct stat status;
  if (fstat(descriptor, &status) != 0) {
    int error = errno;
    ::close(descriptor);
    report_fatal(_("%s: %s"), name_.c_str(), strerror(error));
  }
  if ((!S_ISCHR(status.st_mode) && !S_ISBLK(status.st_mode)) ||
      lseek(descriptor, 0, SEEK_CUR) < 0) {
    ::close(descriptor);
    report_not_regular(status.st_mode);
  }
  int flags = fcntl(descriptor, F_GETFL);
  if (flags >= 0) fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK);
  return descriptor;
}

void Bund_output_file::report_not_regular(mode_t mode) const {
  const char* kind = S_ISFIFO(mode)                   ? _("a FIFO or pipe, which cannot seek")
                     : S_ISSOCK(mode)                 ? _("a socket")
                     : S_ISDIR(mode)                  ? _("a directory")
                     : S_ISCHR(mode) || S_ISBLK(mode) ? _("a device that cannot seek")
                                                      : _("a file of this kind");
  report_fatal(_("%s: not a regular file: a package cannot be written to %s"), name_.c_str(), kind);
}

const char* Bund_output_file::write_reason() const {
  return strerror(write_error_ != 0 ? write_error_ : EIO);
}

void Bund_output_file::report_section_write_error(const char* section) const {
  report_fatal(_("%s: error writing section '%s': %s"), name_.c_str(), section, write_reason());
}

void Bund_output_file::report_too_large(const char* what) const {
  report_fatal(_("%s: package too large: %s would pass the 32-bit offsets and sizes of the "
                 "package format"),
               name_.c_str(), what);
}

void Bund_output_file::check_limit(uint64_t end, const char* what) const {
  if (end > package_limit) report_too_large(what);
}

bool Bund_output_file::write_at(uint64_t offset, const void* data, size_t length) {
  // Seeking flushes the stream, so it is done only when the position moves.
  errno = 0;
  if (file_position_ == UINT64_MAX) {
    off_t position = ftello(file_);
    if (position >= 0) file_position_ = static_cast<uint64_t>(position);
  }
  if (file_position_ != offset) {
    if (fseeko(file_, static_cast<off_t>(offset), SEEK_SET) != 0) {
      write_error_ = errno;
      file_position_ = UINT64_MAX;
      return false;
    }
    file_position_ = offset;
  }
  if (length < direct_write_size) {
    size_t written = fwrite(data, 1, length, file_);
    file_position_ += written;
    if (written == length) return true;
    write_error_ = errno;
    return false;
  }
  // Large pieces go to the file as they are, not through the stream's
  // buffer; the emptied stream then goes on where they end.
  if (fflush(file_) != 0) {
    write_error_ = errno;
    return false;
  }
  const char* bytes = static_cast<const char*>(data);
  while (length > 0) {
    ssize_t n = write(fileno(file_), bytes, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      write_error_ = n < 0 ? errno : ENOSPC;
      file_position_ = UINT64_MAX;
      return false;
    }
    bytes += n;
    length -= static_cast<size_t>(n);
    file_position_ += static_cast<uint64_t>(n);
  }
  return true;
}

uint32_t Bund_output_file::append_package_section(const char* name, int align) {
  sections_.push_back(Section{name, 0, 0, align, {}});
  return section_count_++;
}

uint64_t Bund_output_file::place_new_section(const char* name, uint64_t length, int align) {
  Stringpool::Key key;
  const char* pooled = section_names_.add_with_length(name, strlen(name), false, &key);
  uint64_t offset = align_up(next_file_offset_, static_cast<uint64_t>(align));
  check_limit(offset + length, pooled);
  append_package_section(pooled, align);
  Section& section = sections_.back();
  section.size = static_cast<uint32_t>(length);
  section.offset = offset;
  next_file_offset_ = offset + length;
  return offset;
}

void Bund_output_file::write_new_section(const char* name, const unsigned char* data,
                                         uint64_t length, int align) {
  uint64_t offset = place_new_section(name, length, align);
  if (!write_at(offset, data, length)) report_section_write_error(sections_.back().name);
}

Bund_output_file::Section& Bund_output_file::section_of(uint32_t kind) {
  VARN_CHECK(kind < section_kind_count, kind_site);
  if (section_of_kind_[kind] == 0) {
    const char* kind_name = section_kind_names[kind];
    Stringpool::Key key;
    const char* pooled = section_names_.add_with_length(kind_name, strlen(kind_name), false, &key);
    section_of_kind_[kind] = append_package_section(pooled, 1);
  }
  return sections_[section_of_kind_[kind] - 1];
}

uint32_t Bund_output_file::add_contribution(uint32_t kind, unsigned char* data, uint64_t length) {
  Section& section = section_of(kind);
  if (kind == DW_SECT_INFO) {
    VARN_CHECK(elf_size_ > 0 && static_cast<int64_t>(next_file_offset_) > 0, info_site);
    check_limit(next_file_offset_ + length, section.name);
    if (section.offset == 0) section.offset = next_file_offset_;
    if (section.align < 1) section.align = 1;
    section.size = static_cast<uint32_t>(next_file_offset_ + length - section.offset);
    uint64_t offset = next_file_offset_;
    if (!write_at(offset, data, length)) report_section_write_error(section.name);
    next_file_offset_ += length;
    return static_cast<uint32_t>(offset - section.offset);
  }

  std::unique_ptr<unsigned char[]> owned(data);
  if (section.align < 1) section.align = 1;
  check_limit(section.size + length, section.name);
  uint32_t offset = section.size;
  section.size += static_cast<uint32_t>(length);
  if (length != 0)
    section.pieces.push_back(
        Piece{std::move(owned), static_cast<uint32_t>(length), static_cast<uint32_t>(length)});
  return offset;
}

uint32_t Bund_output_file::copy_contribution(uint32_t kind, const unsigned char* data,
                                             uint64_t length) {
  if (kind == DW_SECT_INFO) return add_contribution(kind, const_cast<unsigned char*>(data), length);
  uint32_t offset;
  unsigned char* room = reserve_contribution(kind, length, &offset);
  if (length != 0) memcpy(room, data, length);
  return offset;
}

unsigned char* Bund_output_file::reserve_contribution(uint32_t kind, uint64_t length,
                                                      uint32_t* offset) {
  VARN_CHECK(kind != DW_SECT_INFO, reserve_site);
  Section& section = section_of(kind);
  if (section.align < 1) section.align = 1;
  check_limit(section.size + length, section.name);
  *offset = section.size;
  section.size += static_cast<uint32_t>(length);
  if (section.pieces.empty() ||
      section.pieces.back().capacity - section.pieces.back().size < length) {
    // The rest of the last chunk stays unused; a contribution larger than
    // a chunk gets a piece of its own size.
    uint64_t capacity = std::max(piece_size, length);
    section.pieces.push_back(Piece{std::unique_ptr<unsigned char[]>(new_bytes_or_die(capacity)), 0,
                                   static_cast<uint32_t>(capacity)});
  }
  Piece& piece = section.pieces.back();
  unsigned char* room = piece.data.get() + piece.size;
  piece.size += static_cast<uint32_t>(length);
  return room;
}

void Bund_output_file::write_pending_sections() {
  for (Section& section : sections_) {
    if (static_cast<int64_t>(section.offset) > 0 || section.size == 0) continue;
    uint64_t offset = align_up(next_file_offset_, static_cast<uint64_t>(section.align));
    check_limit(offset + section.size, section.name);
    section.offset = offset;
    uint64_t position = offset;
    for (Piece& piece : section.pieces) {
      if (!write_at(position, piece.data.get(), piece.size))
        report_section_write_error(section.name);
      position += piece.size;
      piece.data.reset();
    }
    section.pieces.clear();
    next_file_offset_ = offset + section.size;
  }
}

void Bund_output_file::write_string_section() {
  if (!have_strings_) return;
  string_pool_.assign_string_offsets();
  uint32_t size = string_pool_.get_strtab_size();
  static const char name[] = ".debug_str.dwo";
  uint64_t position = place_new_section(name, size, 1);
  // The table is as large as every distinct string: it is written through
  // a piece-sized buffer instead of being built whole.
  std::unique_ptr<unsigned char[]> buffer(new unsigned char[piece_size]);
  bool written = string_pool_.write_in_pieces(
      buffer.get(), piece_size, [this, &position](const unsigned char* bytes, size_t length) {
        if (!write_at(position, bytes, length)) return false;
        position += length;
        return true;
      });
  if (!written) report_section_write_error(name);
}

void Bund_output_file::write_container() {
  uint64_t shstrtab_offset = next_file_offset_;
  shstrndx_ = section_count_++;

  static const char shstrtab_name[] = ".shstrtab";
  Stringpool::Key key;
  section_names_.add_with_length(shstrtab_name, sizeof shstrtab_name - 1, false, &key);
  section_names_.assign_string_offsets();
  uint32_t shstrtab_size = section_names_.get_strtab_size();
  check_limit(shstrtab_offset + shstrtab_size, shstrtab_name);
  std::unique_ptr<unsigned char[]> buffer(new unsigned char[shstrtab_size]());
  section_names_.write_to_buffer(buffer.get(), shstrtab_size);
  if (!write_at(shstrtab_offset, buffer.get(), shstrtab_size))
    report_section_write_error(shstrtab_name);

  uint64_t header_size = elf_size_ == 64 ? 64 : 40;
  shoff_ = align_up(shstrtab_offset + shstrtab_size, elf_size_ == 64 ? 8 : 4);
  if (elf_size_ != 64)
    check_limit(shoff_ + header_size * section_count_, "the section header table");
  // The gap before the table is a hole in a new file, so it reads as zeros.
  if (fseeko(file_, static_cast<off_t>(shoff_), SEEK_SET) != 0)
    report_fatal(_("%s: error writing section header table: %s"), name_.c_str(), strerror(errno));
  file_position_ = shoff_;

  uint32_t count = section_count_;
  write_shdr(nullptr, 0, 0, count >= SHN_LORESERVE ? count : 0,
             shstrndx_ >= SHN_LORESERVE ? shstrndx_ : 0, 0);
  for (const Section& section : sections_)
    write_shdr(section.name, SHT_PROGBITS, section.offset, section.size, 0,
               static_cast<uint64_t>(section.align));
  write_shdr(shstrtab_name, SHT_STRTAB, shstrtab_offset, shstrtab_size, 0, 1);
  next_file_offset_ = shoff_ + header_size * count;

  write_ehdr();
}

void Bund_output_file::write_shdr(const char* name, uint32_t type, uint64_t offset, uint32_t size,
                                  uint32_t link, uint64_t align) {
  VARN_CHECK(elf_size_ == 32 || elf_size_ == 64, shdr_site);
  uint32_t name_offset = name == nullptr ? 0 : section_names_.get_offset_with_length(name);
  bool big = big_endian_;
  unsigned char header[64] = {};
  size_t length;
  if (elf_size_ == 32) {
    store_uint<uint32_t>(header + 0, name_offset, big);
    store_uint<uint32_t>(header + 4, type, big);
    store_uint<uint32_t>(header + 16, static_cast<uint32_t>(offset), big);
    store_uint<uint32_t>(header + 20, size, big);
    store_uint<uint32_t>(header + 24, link, big);
    store_uint<uint32_t>(header + 32, static_cast<uint32_t>(align), big);
    length = 40;
  } else {
    store_uint<uint32_t>(header + 0, name_offset, big);
    store_uint<uint32_t>(header + 4, type, big);
    store_uint<uint64_t>(header + 24, offset, big);
    store_uint<uint64_t>(header + 32, size, big);
    store_uint<uint32_t>(header + 40, link, big);
    store_uint<uint64_t>(header + 48, align, big);
    length = 64;
  }
  if (!write_at(file_position_, header, length))
    report_fatal(_("%s: error writing section header table: %s"), name_.c_str(), write_reason());
}

void Bund_output_file::write_ehdr() {
  VARN_CHECK(elf_size_ == 32 || elf_size_ == 64, ehdr_site);
  bool elf64 = elf_size_ == 64;
  bool big = big_endian_;
  unsigned char header[64] = {0x7f, 'E', 'L', 'F'};
  header[4] = elf64 ? 2 : 1;
  header[5] = big ? 2 : 1;
  header[6] = 1;
  uint32_t count = section_count_;
  uint16_t shnum = count < SHN_LORESERVE ? static_cast<uint16_t>(count) : 0;
  uint16_t shstrndx = shstrndx_ < SHN_LORESERVE ? static_cast<uint16_t>(shstrndx_)
                                                : static_cast<uint16_t>(SHN_XINDEX);
  store_uint<uint16_t>(header + 16, 1, big);  // ET_REL
  store_uint<uint16_t>(header + 18, machine_, big);
  store_uint<uint32_t>(header + 20, 1, big);
  size_t length;
  if (!elf64) {
    store_uint<uint32_t>(header + 32, static_cast<uint32_t>(shoff_), big);
    store_uint<uint16_t>(header + 40, 52, big);
    store_uint<uint16_t>(header + 46, 40, big);
    store_uint<uint16_t>(header + 48, shnum, big);
    store_uint<uint16_t>(header + 50, shstrndx, big);
    length = 52;
  } else {
    store_uint<uint64_t>(header + 40, shoff_, big);
    store_uint<uint16_t>(header + 52, 64, big);
    store_uint<uint16_t>(header + 58, 64, big);
    store_uint<uint16_t>(header + 60, shnum, big);
    store_uint<uint16_t>(header + 62, shstrndx, big);
    length = 64;
  }
  if (!write_at(0, header, length))
    report_fatal(_("%s: error writing ELF header: %s"), name_.c_str(), write_reason());
}

void Bund_output_file::close() {
  FILE* file = file_;
  if (file == nullptr) return;
  file_ = nullptr;
  // The file without a name is linked in through a descriptor of its own,
  // so that the stream's close, which may report a late write error, comes
  // before the package is in place.
  int descriptor = -1;
  if (mode_ == Output_mode::unnamed) {
    descriptor = dup(fileno(file));
    if (descriptor < 0) {
      int error = errno;
      fclose(file);
      report_fatal(_("%s: error closing the package: %s"), name_.c_str(), strerror(error));
    }
  }
  if (fclose(file) != 0) {
    int error = errno;
    if (descriptor >= 0) ::close(descriptor);
    report_fatal(_("%s: error closing the package: %s"), name_.c_str(), strerror(error));
  }
  if (mode_ != Output_mode::direct) put_in_place(descriptor);
  mode_ = Output_mode::none;
}

void Bund_output_file::put_in_place(int descriptor) {
  // The ending signals wait while the package gets its name: none may come
  // between a temporary name and the rename that takes it away, and one
  // that came before ends the run with the earlier file in place.  Once the
  // package has its name the run is finished, so they stay blocked to the
  // end of the process: one that comes later cannot turn the run into a
  // stopped one.
  sigset_t ending, previous;
  fill_ending_signals(&ending);
  pthread_sigmask(SIG_BLOCK, &ending, &previous);
  int error = 0;
  bool interrupted = false;
  if (mode_ == Output_mode::unnamed) {
    std::string from = descriptor_path(descriptor);
    error = EEXIST;
    for (int attempt = 0; attempt < temporary_name_attempts && error == EEXIST; ++attempt) {
      temporary_ = temporary_name(target_);
      error = linkat(AT_FDCWD, from.c_str(), AT_FDCWD, temporary_.c_str(), AT_SYMLINK_FOLLOW) == 0
                  ? 0
                  : errno;
    }
    ::close(descriptor);
    if (error == 0)
      set_unfinished_file(temporary_.c_str());
    else
      temporary_.clear();
  }
  if (error == 0) {
    interrupted = ending_signal_waits(previous);
    if (!interrupted && rename(temporary_.c_str(), target_.c_str()) != 0) error = errno;
    if (interrupted || error != 0) unlink(temporary_.c_str());
    set_unfinished_file(nullptr);
    temporary_.clear();
  }
  if (interrupted || error != 0) {
    // A signal that waited now ends the run.
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    VARN_CHECK(!interrupted, interrupted_site);
  }
  if (error != 0)
    report_fatal(_("%s: error putting the package in place: %s"), name_.c_str(), strerror(error));
}

void Bund_output_file::discard() {
  if (file_ != nullptr) fclose(file_);
  file_ = nullptr;
  if (!temporary_.empty()) {
    unlink(temporary_.c_str());
    set_unfinished_file(nullptr);
    temporary_.clear();
  }
  mode_ = Output_mode::none;
}

}  // namespace varn
