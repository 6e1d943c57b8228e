// The package being built: its file, identity, sections and indexes.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/stringpool.h"
#include "tool/bund_index.h"
#include "tool/bund_input.h"

namespace varn {

// The output section name of each section kind; kind 0 names none.
extern const char* const section_kind_names[section_kind_count];

class Bund_output_file {
 public:
  // Bytes of a section waiting to be written, in order: a buffer handed
  // over whole, or a chunk that many contributions are copied into, so that
  // small contributions cost no allocation each and are written together.
  struct Piece {
    std::unique_ptr<unsigned char[]> data;
    uint32_t size;      // bytes in use
    uint32_t capacity;  // bytes allocated
  };

  struct Section {
    const char* name;  // pooled in the section-name pool
    uint64_t offset;   // file offset; 0 = not placed yet
    uint32_t size;
    int align;
    std::vector<Piece> pieces;
  };

  explicit Bund_output_file(const char* name);
  ~Bund_output_file();
  Bund_output_file(const Bund_output_file&) = delete;
  Bund_output_file& operator=(const Bund_output_file&) = delete;

  const char* name() const { return name_.c_str(); }
  uint16_t machine() const { return machine_; }
  // ELF class in bits: 0 until the first input initialises the record.
  int elf_size() const { return elf_size_; }
  bool big_endian() const { return big_endian_; }
  uint64_t next_file_offset() const { return next_file_offset_; }

  // Takes the package's identity from the first input and creates the file,
  // reserving its first 52 bytes for the ELF header, which is written last.
  // The package is written to a new file in the output's directory, which
  // close puts in place; until then the file at the output name stays as
  // it was.
  void initialize_from_input(uint16_t machine);

  // Whether the package is written to a file without a name until close
  // links it in, where the file system allows; tests turn it off to take
  // the road of a named temporary file.
  static bool prefer_unnamed_file;

  // Sections in creation order; section index = position + 1.
  const std::vector<Section>& sections() const { return sections_; }
  // Section header entries so far, counting the null section.
  uint32_t section_count() const { return section_count_; }
  // The section index of KIND's output section, 0 while it has none.
  uint32_t section_of_kind(uint32_t kind) const { return section_of_kind_[kind]; }
  uint64_t shoff() const { return shoff_; }
  uint32_t shstrndx() const { return shstrndx_; }

  // The merged .debug_str.dwo strings.
  Stringpool& string_pool() { return string_pool_; }
  bool have_strings() const { return have_strings_; }
  void set_have_strings() { have_strings_ = true; }

  // What the inputs of the build are read into, one after another.
  Input_buffer& input_buffer() { return input_buffer_; }

  // Some input could not be read whole, so that the package lacks units.
  void set_incomplete() { incomplete_ = true; }
  bool incomplete() const { return incomplete_; }

  Unit_index& cu_index() { return cu_index_; }
  Unit_index& tu_index() { return tu_index_; }
  // The last TU index lookup, which add_tu_entry reuses.
  uint64_t last_type_signature = 0;
  uint32_t last_type_slot = 0;

  // Appends an unplaced, empty section and returns its index.
  uint32_t append_package_section(const char* name, int align);

  // Appends a section holding the LENGTH bytes of DATA and writes it at the
  // next file offset aligned to ALIGN.
  void write_new_section(const char* name, const unsigned char* data, uint64_t length, int align);

  // Adds LENGTH bytes to KIND's output section and returns their offset in
  // it.  .debug_info.dwo bytes are written at once and stay the caller's;
  // the package takes every other kind's DATA (allocated with new[]) and
  // writes it after the last input.
  uint32_t add_contribution(uint32_t kind, unsigned char* data, uint64_t length);

  // The same with a copy of DATA, which stays the caller's.
  uint32_t copy_contribution(uint32_t kind, const unsigned char* data, uint64_t length);

  // Room for a contribution of LENGTH bytes to KIND's section (not
  // .debug_info.dwo), which the caller fills before the next contribution;
  // stores its offset in the section in *OFFSET.
  unsigned char* reserve_contribution(uint32_t kind, uint64_t length, uint32_t* offset);

  // Places and writes every section that is still unplaced.
  void write_pending_sections();

  // Writes .debug_str.dwo, when any string was pooled.
  void write_string_section();

  // Writes .shstrtab, the section header table and the ELF header.
  void write_container();

  // Writes one section header at the current file position.
  void write_shdr(const char* name, uint32_t type, uint64_t offset, uint32_t size, uint32_t link,
                  uint64_t align);

  // Writes the ELF header at offset 0.
  void write_ehdr();

  // Closes the package file and puts it in place under the output name;
  // a failure ends the run, the earlier file at that name left as it was.
  void close();

  // Drops the package: closes the file and removes what was written, so
  // that the earlier file at the output name stays as it was.  Destroying
  // a package that was not closed does the same.
  void discard();

  // Ends the run: WHAT would not fit in the package format's 32-bit offsets.
  [[noreturn]] void report_too_large(const char* what) const;

 private:
  // How the package reaches the output name.
  enum class Output_mode {
    none,     // no file yet
    direct,   // written in place: the output is a device that can seek
    unnamed,  // a file without a name, linked in at the end
    named,    // a temporary name in the output's directory, renamed at the end
  };

  // Creates the file that the package is written to.
  void create_file();
  // Opens the output, which stat found to be of MODE and no regular file,
  // to be written as it is; ends the run when it cannot take a package.
  int open_device(mode_t mode);
  // Ends the run: the output is of MODE, which cannot take a package.
  [[noreturn]] void report_not_regular(mode_t mode) const;
  // Puts the finished package in place: links the unnamed file open as
  // DESCRIPTOR under a temporary name, or takes the named one, and renames
  // it over the target.
  void put_in_place(int descriptor);
  // The system's text for the last write error.
  const char* write_reason() const;
  // Ends the run: writing SECTION failed, for the last write error's reason.
  [[noreturn]] void report_section_write_error(const char* section) const;

  // Writes LENGTH bytes at OFFSET; false on a short write, with the reason
  // in write_error_.
  bool write_at(uint64_t offset, const void* data, size_t length);
  // KIND's output section, made when it receives its first contribution.
  Section& section_of(uint32_t kind);
  // Appends an unplaced section of LENGTH bytes and places it at the next
  // file offset aligned to ALIGN, where the caller writes it; returns that
  // offset.
  uint64_t place_new_section(const char* name, uint64_t length, int align);
  // Ends the run when END, the end of something named WHAT, passes the
  // 32-bit offsets of the package format.
  void check_limit(uint64_t end, const char* what) const;

  std::string name_;
  // The file the package replaces: the output name with symbolic links
  // followed.
  std::string target_;
  // The temporary name of the package in the target's directory, while it
  // has one.
  std::string temporary_;
  Output_mode mode_ = Output_mode::none;
  int write_error_ = 0;
  uint16_t machine_ = 0;
  int elf_size_ = 0;
  bool big_endian_ = false;
  FILE* file_ = nullptr;
  uint64_t next_file_offset_ = 0;
  uint64_t file_position_ = UINT64_MAX;  // where the stream stands, when known
  uint32_t section_count_ = 1;
  std::vector<Section> sections_;
  uint32_t section_of_kind_[section_kind_count] = {};
  uint64_t shoff_ = 0;
  uint32_t shstrndx_ = 0;
  bool have_strings_ = false;
  bool incomplete_ = false;
  Input_buffer input_buffer_;
  Stringpool string_pool_;
  Stringpool section_names_;
  Unit_index cu_index_;
  Unit_index tu_index_;
};

}  // namespace varn
