#include "tool/bund_input.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>

#include "core/byte_order.h"
#include "core/compressed_output.h"
#include "core/diagnostics.h"
#include "core/dirsearch.h"
#include "core/object.h"
#include "core/stringpool.h"

namespace varn {

namespace {

constexpr uint32_t SHT_PROGBITS = 1;

// Inputs held ahead at most, and the largest input read ahead: larger ones
// are read by the main thread, so that the memory ahead stays small.
constexpr size_t read_ahead_depth = 4;
constexpr uint64_t read_ahead_bound = uint64_t{32} << 20;
constexpr size_t no_index = SIZE_MAX;
// The thread's calls are shallow: a small stack, so that it starts where
// memory is short.
constexpr size_t read_ahead_stack_size = size_t{256} << 10;
constexpr size_t first_string_capacity = 256;

// The end of the run of NUL bytes that starts at P, or END.
const char* skip_nul_bytes(const char* p, const char* end) {
  while (end - p >= 8) {
    uint64_t word;
    memcpy(&word, p, 8);
    if (word != 0) break;
    p += 8;
  }
  while (p < end && *p == 0) ++p;
  return p;
}

}  // namespace

Read_ahead::Read_ahead(std::vector<std::string> names)
    : names_(std::move(names)), slots_(read_ahead_depth) {
  for (Slot& slot : slots_) slot.index = no_index;
  if (names_.empty()) return;
  // Signals are the main thread's to take, which removes what the run has
  // written before it ends: the thread starts with every one blocked.
  sigset_t all, previous;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) == 0) {
    pthread_attr_setstacksize(&attributes, read_ahead_stack_size);
    started_ = pthread_create(&thread_, &attributes, &Read_ahead::start, this) == 0;
    pthread_attr_destroy(&attributes);
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

Read_ahead::~Read_ahead() {
  if (!started_) return;
  {
    std::lock_guard<std::mutex> guard(lock_);
    stopping_ = true;
  }
  changed_.notify_all();
  pthread_join(thread_, nullptr);
}

void* Read_ahead::start(void* self) {
  static_cast<Read_ahead*>(self)->run();
  return nullptr;
}

const Read_ahead_file* Read_ahead::take(size_t index) {
  // Without the thread the main thread reads every input itself.
  if (!started_ || index >= names_.size()) return nullptr;
  Slot& slot = slots_[index % slots_.size()];
  {
    std::unique_lock<std::mutex> guard(lock_);
    // Everything before INDEX is done with; its slots may be read into.
    released_ = index;
    changed_.notify_all();
    changed_.wait(guard, [&] { return slot.index == index; });
  }
  return slot.read ? &slot.file : nullptr;
}

void Read_ahead::run() {
  // Once memory has run out here the main thread reads the rest itself.
  bool reading = true;
  for (size_t i = 0; i < names_.size(); ++i) {
    Slot& slot = slots_[i % slots_.size()];
    {
      std::unique_lock<std::mutex> guard(lock_);
      changed_.wait(guard, [&] { return stopping_ || i < released_ + slots_.size(); });
      if (stopping_) return;
    }
    if (reading)
      reading = read_into(&slot, names_[i]);
    else
      slot.read = false;
    {
      std::lock_guard<std::mutex> guard(lock_);
      slot.index = i;
    }
    changed_.notify_all();
  }
}

bool Section_string_list::grow() {
  size_t capacity = capacity_ == 0 ? first_string_capacity : capacity_ * 2;
  if (capacity > SIZE_MAX / sizeof(Section_string)) return false;
  void* grown = realloc(strings_, capacity * sizeof(Section_string));
  if (grown == nullptr) return false;
  strings_ = static_cast<Section_string*>(grown);
  capacity_ = capacity;
  return true;
}

bool find_section_strings(const char* bytes, uint64_t length, Section_string_list* strings) {
  strings->clear();
  const char* end = bytes + length;
  for (const char* p = bytes; p < end;) {
    size_t string_length;
    uint32_t hash = Stringpool::string_hash_to_nul(p, end, &string_length);
    if (!strings->push_back(Section_string{static_cast<uint32_t>(p - bytes),
                                           static_cast<uint32_t>(string_length), hash}))
      return false;
    p += string_length + 1;
    // The NUL bytes after an empty string are empty strings too, which
    // all go where the first one goes: one entry stands for the run.
    if (string_length == 0) p = skip_nul_bytes(p, end);
  }
  return true;
}

namespace {

// The last uncompressed .debug_str.dwo section of the 32-bit little-endian
// ELF file in the SIZE bytes at BYTES whose bytes end in a NUL, as its
// offset and size in *OFFSET and *LENGTH; false when there is none or the
// file is not one the tool reads.  Every field is checked against the
// file's size: the file is still unchecked input here.
bool find_string_section(const unsigned char* bytes, uint64_t size, uint64_t* offset,
                         uint64_t* length) {
  static const char wanted[] = ".debug_str.dwo";
  constexpr uint32_t shf_compressed = 0x800;
  if (size < 52 || memcmp(bytes, "\177ELF", 4) != 0 || bytes[4] != 1 || bytes[5] != 1) return false;
  uint32_t shoff = load_uint<uint32_t>(bytes + 32, false);
  uint16_t shentsize = load_uint<uint16_t>(bytes + 46, false);
  uint16_t shnum = load_uint<uint16_t>(bytes + 48, false);
  uint16_t shstrndx = load_uint<uint16_t>(bytes + 50, false);
  if (shentsize != 40 || shnum == 0 || shstrndx >= shnum || shoff > size ||
      uint64_t{shnum} * 40 > size - shoff)
    return false;
  const unsigned char* headers = bytes + shoff;
  auto field = [&](unsigned int index, unsigned int at) {
    return load_uint<uint32_t>(headers + uint64_t{index} * 40 + at, false);
  };
  uint32_t names_offset = field(shstrndx, 16);
  uint32_t names_size = field(shstrndx, 20);
  if (names_offset > size || names_size > size - names_offset) return false;
  const char* names = reinterpret_cast<const char*>(bytes + names_offset);
  bool found = false;
  for (unsigned int i = 1; i < shnum; ++i) {
    uint32_t name = field(i, 0);
    uint32_t section_offset = field(i, 16);
    uint32_t section_size = field(i, 20);
    if (field(i, 4) != SHT_PROGBITS || (field(i, 8) & shf_compressed) != 0 || name >= names_size ||
        names_size - name < sizeof wanted || memcmp(names + name, wanted, sizeof wanted) != 0)
      continue;
    if (section_size == 0 || section_offset > size || section_size > size - section_offset ||
        bytes[section_offset + section_size - 1] != 0)
      continue;
    *offset = section_offset;
    *length = section_size;
    found = true;
  }
  return found;
}

}  // namespace

bool Read_ahead::read_into(Slot* slot, const std::string& name) {
  slot->read = false;
  // Only a regular file is opened here: a pipe opened here would wait for a
  // writer, or leave the main thread's own opening nothing to read; the
  // main thread reads it.  Should a pipe take the file's place after the
  // stat, opening it without blocking does not wait.
  struct stat before;
  if (stat(name.c_str(), &before) != 0 || !S_ISREG(before.st_mode)) return true;
  int descriptor = open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (descriptor < 0) return true;
  bool memory_left = true;
  struct stat& identity = slot->file.identity;
  if (fstat(descriptor, &identity) == 0 && S_ISREG(identity.st_mode) && identity.st_size > 0 &&
      static_cast<uint64_t>(identity.st_size) <= read_ahead_bound) {
    uint64_t size = static_cast<uint64_t>(identity.st_size);
    if (size > slot->capacity) {
      slot->data.reset();
      slot->capacity = 0;
      slot->data.reset(static_cast<unsigned char*>(malloc(size)));
      if (slot->data != nullptr)
        slot->capacity = size;
      else
        memory_left = false;
    }
    uint64_t done = 0;
    while (slot->data != nullptr && done < size) {
      ssize_t got =
          pread(descriptor, slot->data.get() + done, size - done, static_cast<off_t>(done));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      done += static_cast<uint64_t>(got);
    }
    if (slot->data != nullptr && done == size) {
      Read_ahead_file& file = slot->file;
      file.bytes = slot->data.get();
      file.size = size;
      slot->read = true;
      file.string_section_size = 0;
      file.strings.clear();
      if (find_string_section(file.bytes, size, &file.string_section_offset,
                              &file.string_section_size) &&
          !find_section_strings(
              reinterpret_cast<const char*>(file.bytes + file.string_section_offset),
              file.string_section_size, &file.strings)) {
        // The bytes are handed over all the same; the strings are left to
        // the main thread.
        file.string_section_size = 0;
        file.strings.clear();
        memory_left = false;
      }
    }
  }
  close(descriptor);
  return memory_left;
}

unsigned char* Input_buffer::get(uint64_t size) {
  if (size > size_) {
    data_.reset();
    data_.reset(new_bytes_or_die(size));
    size_ = size;
  }
  return data_.get();
}

Package_input::~Package_input() {
  // The object reads through the handle, so it goes first.
  delete object_;
  delete input_file_;
}

Section_contents::Section_contents(Object* object, unsigned int shndx) {
  if (shndx != 0) bytes_ = section_contents_decompressed(object, shndx, &length_, &owned_);
}

unsigned char* Section_contents::release_copy() {
  unsigned char* result;
  if (owned_) {
    result = const_cast<unsigned char*>(bytes_);
    owned_ = false;
  } else {
    result = new unsigned char[length_ == 0 ? 1 : length_];
    if (length_ != 0) memcpy(result, bytes_, length_);
  }
  return result;
}

bool debug_section_name_suffix(Sized_relobj_dwo<32, false>* object, unsigned int shndx,
                               std::string_view* suffix) {
  std::string_view name = object->section_name_in_place(shndx);
  if (name.starts_with(".debug_"))
    *suffix = name.substr(7);
  else if (name.starts_with(".zdebug_"))
    *suffix = name.substr(8);
  else
    return false;
  return true;
}

bool debug_section_suffix(Sized_relobj_dwo<32, false>* object, unsigned int shndx,
                          std::string_view* suffix) {
  return object->get_section_type(shndx) == SHT_PROGBITS &&
         debug_section_name_suffix(object, shndx, suffix);
}

void check_section_type(Package_input* input, unsigned int shndx) {
  uint32_t type = input->object()->get_section_type(shndx);
  if (type != SHT_PROGBITS)
    report_fatal(_("%s: section %s has type 0x%x instead of SHT_PROGBITS; its contents cannot be "
                   "used"),
                 input->name(), input->object()->get_section_name(shndx).c_str(), type);
}

}  // namespace varn
