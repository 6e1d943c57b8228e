// One input of the package tool: a split-DWARF object, a package, the
// executable of -e or the package being verified.
#pragma once

#include <pthread.h>
#include <sys/stat.h>

#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace varn {

class Bund_output_file;
class Input_file_handle;
class Object;
template <int size, bool big_endian>
class Sized_relobj_dwo;
struct Dwo_file_entry;

// Where one input section landed in its package section; size 0 = not copied.
struct Section_bounds {
  uint32_t offset;
  uint32_t size;
};

struct String_offset_pair {
  uint32_t input_offset;
  uint32_t output_offset;
};

// What became of an input's macro information, which is rewritten on its
// way into the package or, when it cannot be read whole, left out with one
// warning per input.
struct Macro_copies {
  // A package input's macro pieces, by their offset and size in its macro
  // section and the offset and size of the string-offsets piece their
  // strings were read through, with where they landed (size 0: left out).
  using Key = std::tuple<uint32_t, uint32_t, uint32_t, uint32_t>;
  std::map<Key, Section_bounds> pieces;
  // The macro section of a split object left out.
  bool section_left_out = false;
  // The pieces of this many units of a package input left out, the first of
  // them that of FIRST_UNIT.
  uint32_t units_left_out = 0;
  uint64_t first_unit = 0;
  // Why, of the section or of the first unit's piece.
  std::string reason;
};

// Memory that inputs are read into, one input after another: it grows to
// the largest input and is reused, so that its pages are touched once.
class Input_buffer {
 public:
  // Room for SIZE bytes; ends the run when memory runs out.
  unsigned char* get(uint64_t size);

 private:
  std::unique_ptr<unsigned char[]> data_;
  uint64_t size_ = 0;
};

// Where one string of a string section lies, and its pool hash.  An empty
// string stands for the run of NUL bytes that starts with it: every one of
// them is an empty string, and the run ends where the next string starts.
struct Section_string {
  uint32_t offset;
  uint32_t length;
  uint32_t hash;
};

// The strings of a section, in memory that a failure to grow leaves as it
// was, so that the read-ahead thread can give up instead of ending the run.
class Section_string_list {
 public:
  Section_string_list() = default;
  ~Section_string_list() { free(strings_); }
  Section_string_list(const Section_string_list&) = delete;
  Section_string_list& operator=(const Section_string_list&) = delete;

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const Section_string& operator[](size_t index) const { return strings_[index]; }
  void clear() { size_ = 0; }
  // False when memory runs out.
  bool push_back(const Section_string& string) {
    if (size_ == capacity_ && !grow()) return false;
    strings_[size_++] = string;
    return true;
  }

 private:
  bool grow();

  Section_string* strings_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

// Finds every NUL-terminated string of the LENGTH bytes at BYTES, whose
// last byte is NUL, with its hash, in one pass; a run of NUL bytes takes
// one entry.  Replaces *STRINGS; false when memory ran out.
bool find_section_strings(const char* bytes, uint64_t length, Section_string_list* strings);

// One input as the read-ahead thread found it: its bytes, what fstat said
// of the file they came from and, when it found the input's string section,
// that section's strings.
struct Read_ahead_file {
  const unsigned char* bytes = nullptr;
  uint64_t size = 0;
  struct stat identity = {};
  // The string section the strings are of, by its place in the file;
  // string_section_size 0 = none found.
  uint64_t string_section_offset = 0;
  uint64_t string_section_size = 0;
  Section_string_list strings;
};

// Reads the inputs of a build, in order, on a thread of its own a few inputs
// ahead of their processing, so that reading overlaps the work on earlier
// inputs.  The thread only opens, reads and closes files: every check and
// every message stays with the main thread, which takes the bytes only when
// its own descriptor names the same file (see adopt) and otherwise reads the
// input itself.  So it does when the thread cannot start, and for the
// inputs after one for which the thread's memory ran out: the thread then
// stops reading ahead rather than end the run.
class Read_ahead {
 public:
  explicit Read_ahead(std::vector<std::string> names);
  ~Read_ahead();
  Read_ahead(const Read_ahead&) = delete;
  Read_ahead& operator=(const Read_ahead&) = delete;

  // Input INDEX as read ahead, or null when it could not be read there;
  // inputs are taken in order, and what was taken before is released.
  const Read_ahead_file* take(size_t index);

 private:
  struct Free_deleter {
    void operator()(unsigned char* data) const { free(data); }
  };
  struct Slot {
    // From malloc, whose failure the thread survives.
    std::unique_ptr<unsigned char, Free_deleter> data;
    uint64_t capacity = 0;
    Read_ahead_file file;
    // Whether the bytes are there; INDEX: the input the slot was last read
    // for, set when the reading has ended.
    bool read = false;
    size_t index = 0;
  };

  static void* start(void* self);
  void run();
  // Reads NAME into SLOT; false when memory ran out.
  bool read_into(Slot* slot, const std::string& name);

  std::vector<std::string> names_;
  std::vector<Slot> slots_;
  std::mutex lock_;
  std::condition_variable changed_;
  // The inputs before this one are done with.
  size_t released_ = 0;
  bool stopping_ = false;
  bool started_ = false;
  pthread_t thread_;
};

class Section_contents;

class Package_input {
 public:
  explicit Package_input(const char* name) : name_(name) {}
  // Deletes the object, then the file handle, which releases the descriptor.
  ~Package_input();
  Package_input(const Package_input&) = delete;
  Package_input& operator=(const Package_input&) = delete;

  const char* name() const { return name_.c_str(); }
  Sized_relobj_dwo<32, false>* object() const { return object_; }
  void set_object(Sized_relobj_dwo<32, false>* object) { object_ = object; }
  Input_file_handle* input_file() const { return input_file_; }
  void set_input_file(Input_file_handle* input_file) { input_file_ = input_file; }

  std::vector<Section_bounds>& section_bounds() { return section_bounds_; }
  std::vector<String_offset_pair>& string_offset_pairs() { return string_offset_pairs_; }
  // The pairs, by index in increasing order, that stand for a run of two
  // or more empty strings, which reaches to the next pair's input offset.
  std::vector<uint32_t>& empty_string_runs() { return empty_string_runs_; }

  // The pieces of a package input's sections copied so far, by section
  // kind, offset and size in the input, with their offsets in the package:
  // units that share a piece share its copy.
  using Piece_key = std::tuple<uint32_t, uint32_t, uint32_t>;
  std::map<Piece_key, uint32_t>& copied_pieces() { return copied_pieces_; }

  Macro_copies& macro_copies() { return macro_copies_; }
  // The bytes of the input's string section, kept from the pooling of its
  // strings for the macro entries that name them; null when not kept.
  const Section_contents* strings() const { return strings_.get(); }
  void keep_strings(std::unique_ptr<Section_contents> strings) { strings_ = std::move(strings); }

  // What an input of a build is read into, whole (set_buffer keeps the
  // pointer, not the buffer); none for the executable and the verified
  // package, of which only some sections are read.
  Input_buffer* buffer() const { return buffer_; }
  void set_buffer(Input_buffer* buffer) { buffer_ = buffer; }
  // The input's bytes read ahead, when they were (not owned).
  const Read_ahead_file* read_ahead() const { return read_ahead_; }
  void set_read_ahead(const Read_ahead_file* file) { read_ahead_ = file; }

 private:
  std::string name_;
  Sized_relobj_dwo<32, false>* object_ = nullptr;
  Input_file_handle* input_file_ = nullptr;
  std::vector<Section_bounds> section_bounds_;
  std::vector<String_offset_pair> string_offset_pairs_;
  std::vector<uint32_t> empty_string_runs_;
  std::map<Piece_key, uint32_t> copied_pieces_;
  Macro_copies macro_copies_;
  std::unique_ptr<Section_contents> strings_;
  Input_buffer* buffer_ = nullptr;
  const Read_ahead_file* read_ahead_ = nullptr;
};

// Section bytes, read decompressed; freed when they were decompressed into
// a new buffer.  Section index 0 gives no bytes.
class Section_contents {
 public:
  Section_contents(Object* object, unsigned int shndx);
  ~Section_contents() {
    if (owned_) delete[] bytes_;
  }
  Section_contents(const Section_contents&) = delete;
  Section_contents& operator=(const Section_contents&) = delete;

  const unsigned char* bytes() const { return bytes_; }
  uint64_t length() const { return length_; }
  // Whether the bytes are a new buffer (decompressed) rather than the file's.
  bool owned() const { return owned_; }
  // Hands the bytes over: the new buffer itself, or a copy of bytes that
  // belong to the file.
  unsigned char* release_copy();

 private:
  const unsigned char* bytes_ = nullptr;
  uint64_t length_ = 0;
  bool owned_ = false;
};

// For a section whose name begins with ".debug_" or ".zdebug_", stores the
// rest of the name in *SUFFIX (in place in the object's name table) and
// returns true.
bool debug_section_name_suffix(Sized_relobj_dwo<32, false>* object, unsigned int shndx,
                               std::string_view* suffix);

// The same, for a section of type SHT_PROGBITS only.
bool debug_section_suffix(Sized_relobj_dwo<32, false>* object, unsigned int shndx,
                          std::string_view* suffix);

// Ends the run unless section SHNDX of INPUT, which the run needs, is of
// type SHT_PROGBITS: a section of another type holds no bytes to use.
void check_section_type(Package_input* input, unsigned int shndx);

// Adds one input of a build to the package: its strings, its sections and
// its units.  READ_AHEAD, when given, holds its bytes as read ahead.  The
// input is released before this returns.
void process_input(const Dwo_file_entry& entry, Bund_output_file* output,
                   const Read_ahead_file* read_ahead = nullptr);

// The package string-table offset of the input's string offset OFFSET.
uint32_t remap_str_offset(Package_input* input, uint32_t offset);

// Copies section SHNDX of the input, of section kind KIND, into the package
// once; returns where it landed.  String offsets are rewritten on the way.
Section_bounds copy_input_section(Package_input* input, Bund_output_file* output,
                                  unsigned int shndx, uint32_t kind);

// Writes to TO the LENGTH bytes of string offsets at FROM, entries
// FIRST_ENTRY on of the input's section SHNDX, each rewritten to the
// package string table.
void remap_string_offsets(Package_input* input, unsigned int shndx, uint64_t first_entry,
                          const unsigned char* from, uint64_t length, unsigned char* to);

// Copies the macro section of the split object INPUT, whose sections of
// each kind SECTION_KINDS gives, into the package once, rewritten so that
// readers take it; returns where it landed, size 0 when it was left out.
Section_bounds copy_macro_section(Package_input* input, Bund_output_file* output,
                                  const uint32_t* section_kinds);

// The same for one unit's piece PIECE of a package input's macro section,
// whose bytes are MACRO, with its strings read through the piece
// STRING_OFFSETS_PIECE of the input's string offsets STRING_OFFSETS (null
// when the input has none) into the input's string section; SIGNATURE
// names the unit in the warning.  The caller has checked that the pieces
// lie in their sections.
Section_bounds copy_macro_piece(Package_input* input, Bund_output_file* output,
                                const Section_contents& macro, Section_bounds piece,
                                const Section_contents* string_offsets,
                                Section_bounds string_offsets_piece, uint64_t signature);

// Reports, once, the input's macro information that was left out.
void report_macro_left_out(Package_input* input);

// Enters each unit of the input's unit sections that the package lacks,
// with its bytes; the sections the units share are copied when the first
// unit enters.  SECTION_KINDS holds a section index per kind; UNIT_SECTIONS
// are the .debug_info.dwo section or, with IS_TYPES, the .debug_types.dwo
// sections, read in order by one reader, so that they share its
// abbreviation table.  A compilation unit that ENTRY's program records
// under another dwo_id is reported and not entered.  Returns the number of
// compilation units read.
size_t add_unit_set(Package_input* input, Bund_output_file* output, const uint32_t* section_kinds,
                    bool is_types, const std::vector<uint32_t>& unit_sections,
                    const Dwo_file_entry& entry);

// Re-enters the units of a package input's CU index (or, with IS_TU, its TU
// index), section SHNDX, that the package lacks: copies each one's bytes
// and its pieces of the sections it uses, and enters it with its
// contributions rebased to the package.
void sized_read_unit_index(Package_input* input, unsigned int shndx, const uint32_t* section_kinds,
                           Bund_output_file* output, bool is_tu);

}  // namespace varn
