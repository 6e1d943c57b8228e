// Input objects: the class chain Object / Relobj / Sized_relobj /
// Sized_relobj_dwo through which the tool reads an input's sections, with
// the bookkeeping that the linker side keeps about input sections.  Only the
// 32-bit little-endian forms exist.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/compressed_output.h"
#include "core/diagnostics.h"
#include "core/varn.h"

namespace varn {

class Bund_output_file;
class Image_output_file;
class Input_file_handle;
class Link_symbol;
class Link_symbol_table;
class Output_layout;
class Output_section;
class Package_input;
template <typename Char>
class Stringpool_template;

// Records handed to the symbol and relocation readers of the linker side.
struct Read_symbols_data;
struct Read_relocs_data;
class Global_symbol_visitor;
class Xindex;

// Size of one ELF32 section header.
constexpr unsigned int elf32_shdr_size = 40;
constexpr unsigned int elf32_ehdr_size = 52;

// The modification time of an input file.
struct File_time {
  int32_t seconds;
  int32_t nanoseconds;
};

// Receives the GOT entries of one local symbol.
class Local_got_visitor {
 public:
  virtual ~Local_got_visitor() = default;
  virtual void visit(uint32_t got_type, uint32_t got_offset, uint64_t addend) = 0;
};

// The address of a laid-out output section.  Defined with the output
// sections.
uint64_t output_section_address_of(const Output_section* section);

class Object {
 public:
  // Flag bits.
  static constexpr unsigned char flag_dynamic = 0x01;
  static constexpr unsigned char flag_needed = 0x02;
  static constexpr unsigned char flag_in_system_directory = 0x20;
  static constexpr unsigned char flag_as_needed = 0x40;

  Object(const std::string& name, Input_file_handle* input_file, uint64_t offset);
  virtual ~Object();
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  const std::string& name() const { return name_; }
  // The opened file; an internal error when the object has none.
  Input_file_handle* input_file() const;
  bool has_input_file() const { return input_file_ != nullptr; }
  uint64_t offset() const { return offset_; }
  // The section count; all ones until the section headers were read.
  unsigned int shnum() const { return shnum_; }
  unsigned char flags() const { return flags_; }
  void set_flags(unsigned char flags) { flags_ = flags; }
  bool is_dynamic() const { return (flags_ & flag_dynamic) != 0; }
  // A dynamic object that a regular object's reference needs.
  bool is_needed() const { return (flags_ & flag_needed) != 0; }
  void set_is_needed() { flags_ |= flag_needed; }
  bool is_in_system_directory() const { return (flags_ & flag_in_system_directory) != 0; }
  bool as_needed() const { return (flags_ & flag_as_needed) != 0; }

  // The compressed sections, or null when there are none.
  Compressed_section_map* compressed_sections() const { return compressed_sections_; }

  // Reports an error found inside this input: "NAME: TEXT", counted.
  void report_error(const char* format, ...) const VARN_PRINTF(2, 3);

  // SIZE bytes at START inside the object, from a view of its file; a size
  // of 0 gives an empty, non-null pointer.
  const unsigned char* get_view(uint64_t start, uint64_t size, bool aligned, bool cache);

  virtual int elf_class_bits() = 0;
  virtual bool data_is_big_endian() = 0;
  virtual const void* extension_view() { return nullptr; }
  // Non-null for an object whose symbols have no ELF sections.
  virtual const void* non_elf_view() { return nullptr; }
  virtual bool is_extension_object() { return false; }
  virtual File_time file_modification_time();

  // Section queries, by section index.
  uint32_t get_section_type(unsigned int shndx) { return do_get_section_type(shndx); }
  std::string get_section_name(unsigned int shndx) { return do_get_section_name(shndx); }
  uint64_t get_section_size(unsigned int shndx) { return do_get_section_size(shndx); }
  // The bytes of the section as stored (compressed sections stay compressed;
  // see section_contents_decompressed) and their length.
  const unsigned char* get_section_contents(unsigned int shndx, uint64_t* plen, bool cache) {
    return do_get_section_contents(shndx, plen, cache);
  }
  uint64_t section_flags(unsigned int shndx) { return do_section_flags(shndx); }
  uint64_t section_entsize(unsigned int shndx) { return do_section_entsize(shndx); }
  uint64_t section_address(unsigned int shndx) { return do_section_address(shndx); }
  unsigned int section_link(unsigned int shndx) { return do_section_link(shndx); }
  unsigned int section_info(unsigned int shndx) { return do_section_info(shndx); }
  uint64_t section_addralign(unsigned int shndx) { return do_section_addralign(shndx); }

  // Linker-side operations.
  void read_symbols(Read_symbols_data* data) { do_read_symbols(data); }
  void layout(Link_symbol_table* symtab, Output_layout* layout, Read_symbols_data* data) {
    do_layout(symtab, layout, data);
  }
  void add_symbols(Link_symbol_table* symtab, Read_symbols_data* data, Output_layout* layout) {
    do_add_symbols(symtab, data, layout);
  }
  bool should_include_member(Link_symbol_table* symtab, Output_layout* layout,
                             Read_symbols_data* data, std::string* why) {
    return do_should_include_member(symtab, layout, data, why);
  }
  void for_all_global_symbols(Read_symbols_data* data, Global_symbol_visitor* visitor) {
    do_for_all_global_symbols(data, visitor);
  }
  void visit_local_got_entries(Local_got_visitor* visitor) { do_visit_local_got_entries(visitor); }
  Output_section* output_section(unsigned int shndx) { return do_output_section(shndx); }
  uint64_t output_section_address(unsigned int shndx) { return do_output_section_address(shndx); }
  // The section's offset in its output section; all ones for none.
  uint64_t output_section_offset(unsigned int shndx) { return do_output_section_offset(shndx); }
  Xindex* initialize_xindex() { return do_initialize_xindex(); }
  void get_global_symbol_counts(const Link_symbol_table* symtab, size_t* defined, size_t* used) {
    do_get_global_symbol_counts(symtab, defined, used);
  }
  const void* extension_symbols() { return do_extension_symbols(); }
  virtual void release_extension_data() {}
  uint32_t get_incremental_reloc_base(unsigned int symndx) {
    return do_get_incremental_reloc_base(symndx);
  }
  uint32_t get_incremental_reloc_count(unsigned int symndx) {
    return do_get_incremental_reloc_count(symndx);
  }
  const unsigned char* get_output_view(unsigned int shndx, uint64_t* plen) {
    return do_get_output_view(shndx, plen);
  }

 protected:
  virtual void do_read_symbols(Read_symbols_data* data) = 0;
  virtual void do_layout(Link_symbol_table* symtab, Output_layout* layout,
                         Read_symbols_data* data) = 0;
  virtual void do_add_symbols(Link_symbol_table* symtab, Read_symbols_data* data,
                              Output_layout* layout) = 0;
  virtual bool do_should_include_member(Link_symbol_table* symtab, Output_layout* layout,
                                        Read_symbols_data* data, std::string* why) = 0;
  virtual void do_for_all_global_symbols(Read_symbols_data* data,
                                         Global_symbol_visitor* visitor) = 0;
  virtual void do_visit_local_got_entries(Local_got_visitor* visitor) = 0;
  virtual const unsigned char* do_get_section_contents(unsigned int shndx, uint64_t* plen,
                                                       bool cache) = 0;
  virtual uint64_t do_get_section_size(unsigned int shndx) = 0;
  virtual std::string do_get_section_name(unsigned int shndx) = 0;
  virtual uint64_t do_section_flags(unsigned int shndx) = 0;
  virtual uint64_t do_section_entsize(unsigned int shndx) = 0;
  virtual uint64_t do_section_address(unsigned int shndx) = 0;
  virtual uint32_t do_get_section_type(unsigned int shndx) = 0;
  virtual unsigned int do_section_link(unsigned int shndx) = 0;
  virtual unsigned int do_section_info(unsigned int shndx) = 0;
  virtual uint64_t do_section_addralign(unsigned int shndx) = 0;
  virtual Output_section* do_output_section(unsigned int shndx);
  virtual uint64_t do_output_section_address(unsigned int shndx);
  virtual uint64_t do_output_section_offset(unsigned int shndx);
  virtual Xindex* do_initialize_xindex() = 0;
  virtual void do_get_global_symbol_counts(const Link_symbol_table* symtab, size_t* defined,
                                           size_t* used) = 0;
  virtual const void* do_extension_symbols() { return nullptr; }
  virtual uint32_t do_get_incremental_reloc_base(unsigned int symndx);
  virtual uint32_t do_get_incremental_reloc_count(unsigned int symndx);
  virtual const unsigned char* do_get_output_view(unsigned int shndx, uint64_t* plen);

  void set_shnum(unsigned int shnum) { shnum_ = shnum; }
  // Takes ownership of MAP.
  void set_compressed_sections(Compressed_section_map* map) { compressed_sections_ = map; }

 private:
  std::string name_;
  Input_file_handle* input_file_;
  uint64_t offset_;
  unsigned int shnum_;
  unsigned char flags_;
  Xindex* xindex_;
  Compressed_section_map* compressed_sections_;
};

class Relobj : public Object {
 public:
  Relobj(const std::string& name, Input_file_handle* input_file, uint64_t offset)
      : Object(name, input_file, offset) {}

  int elf_class_bits() override { return do_elf_class_bits(); }
  bool data_is_big_endian() override { return do_data_is_big_endian(); }

  bool section_offset_is_unset(unsigned int shndx) { return do_section_offset_is_unset(shndx); }
  void set_section_offset(unsigned int shndx, uint64_t offset) {
    do_set_section_offset(shndx, offset);
  }
  // Whether section SHNDX was assigned to an output section.
  bool is_section_included(unsigned int shndx) const;

  virtual unsigned int local_symbol_total() { return do_local_symbol_count(); }
  virtual unsigned int output_local_symbol_total() { return do_output_local_symbol_count(); }
  virtual uint64_t local_symbol_table_offset() { return do_local_symbol_offset(); }

  void read_relocs(Read_relocs_data* data) { do_read_relocs(data); }
  void gc_process_relocs(Link_symbol_table* symtab, Output_layout* layout, Read_relocs_data* data) {
    do_gc_process_relocs(symtab, layout, data);
  }
  void scan_relocs(Link_symbol_table* symtab, Output_layout* layout, Read_relocs_data* data) {
    do_scan_relocs(symtab, layout, data);
  }
  uint64_t local_symbol_value(unsigned int symndx, uint64_t addend) {
    return do_local_symbol_value(symndx, addend);
  }
  unsigned int local_plt_offset(unsigned int symndx) { return do_local_plt_offset(symndx); }
  bool local_has_got_entry(unsigned int symndx, uint32_t got_type, uint64_t addend) {
    return do_local_has_got_entry(symndx, got_type, addend);
  }
  uint32_t local_got_offset(unsigned int symndx, uint32_t got_type, uint64_t addend) {
    return do_local_got_offset(symndx, got_type, addend);
  }
  void set_local_got_offset(unsigned int symndx, uint32_t got_type, uint32_t got_offset,
                            uint64_t addend) {
    do_set_local_got_offset(symndx, got_type, got_offset, addend);
  }
  bool local_is_tls(unsigned int symndx) { return do_local_is_tls(symndx); }
  void count_local_symbols(Stringpool_template<char>* pool, Stringpool_template<char>* dynpool) {
    do_count_local_symbols(pool, dynpool);
  }
  unsigned int finalize_local_symbols(unsigned int index, uint64_t offset,
                                      Link_symbol_table* symtab) {
    return do_finalize_local_symbols(index, offset, symtab);
  }
  unsigned int set_local_dynsym_indexes(unsigned int index) {
    return do_set_local_dynsym_indexes(index);
  }
  unsigned int set_local_dynsym_offset(uint64_t offset) {
    return do_set_local_dynsym_offset(offset);
  }
  void relocate(Link_symbol_table* symtab, Output_layout* layout, Image_output_file* of) {
    do_relocate(symtab, layout, of);
  }
  void layout_deferred_sections(Output_layout* layout) { do_layout_deferred_sections(layout); }

 protected:
  Output_section* do_output_section(unsigned int shndx) override;
  uint32_t do_get_incremental_reloc_base(unsigned int symndx) override;
  uint32_t do_get_incremental_reloc_count(unsigned int symndx) override;

  virtual bool do_section_offset_is_unset(unsigned int shndx) = 0;
  virtual void do_read_relocs(Read_relocs_data* data) = 0;
  virtual void do_gc_process_relocs(Link_symbol_table* symtab, Output_layout* layout,
                                    Read_relocs_data* data) = 0;
  virtual void do_scan_relocs(Link_symbol_table* symtab, Output_layout* layout,
                              Read_relocs_data* data) = 0;
  virtual uint64_t do_local_symbol_value(unsigned int symndx, uint64_t addend) = 0;
  virtual unsigned int do_local_plt_offset(unsigned int symndx) = 0;
  virtual bool do_local_has_got_entry(unsigned int symndx, uint32_t got_type, uint64_t addend) = 0;
  virtual uint32_t do_local_got_offset(unsigned int symndx, uint32_t got_type, uint64_t addend) = 0;
  virtual void do_set_local_got_offset(unsigned int symndx, uint32_t got_type, uint32_t got_offset,
                                       uint64_t addend) = 0;
  virtual bool do_local_is_tls(unsigned int symndx) = 0;
  virtual unsigned int do_local_symbol_count() = 0;
  virtual unsigned int do_output_local_symbol_count() = 0;
  virtual uint64_t do_local_symbol_offset() = 0;
  virtual void do_count_local_symbols(Stringpool_template<char>* pool,
                                      Stringpool_template<char>* dynpool) = 0;
  virtual unsigned int do_finalize_local_symbols(unsigned int index, uint64_t offset,
                                                 Link_symbol_table* symtab) = 0;
  virtual unsigned int do_set_local_dynsym_indexes(unsigned int index) = 0;
  virtual unsigned int do_set_local_dynsym_offset(uint64_t offset) = 0;
  virtual void do_relocate(Link_symbol_table* symtab, Output_layout* layout,
                           Image_output_file* of) = 0;
  virtual void do_set_section_offset(unsigned int shndx, uint64_t offset) = 0;
  virtual void do_layout_deferred_sections(Output_layout* layout) = 0;
  virtual int do_elf_class_bits() = 0;
  virtual bool do_data_is_big_endian() = 0;

  // By input section index; stays empty in the package tool.
  std::vector<Output_section*> out_sections_;
  // By symbol index; none in the package tool.
  const uint32_t* reloc_bases_ = nullptr;
  const uint32_t* reloc_counts_ = nullptr;
  size_t reloc_array_size_ = 0;
};

inline constexpr Check_site global_symbol_site{"core/object.h", 2250, "global_symbol"};

template <int size, bool big_endian>
class Sized_relobj : public Relobj {
 public:
  static_assert(size == 32 && !big_endian, "only the 32-bit little-endian form exists");

  // One GOT entry of a local symbol; a list whose first entry has got_type
  // all ones is empty.
  struct Local_got_entry {
    uint32_t got_type;
    uint32_t got_offset;
    uint64_t addend;
    Local_got_entry* next;
  };

  Sized_relobj(const std::string& name, Input_file_handle* input_file, uint64_t offset);
  ~Sized_relobj() override;

  const void* sized_extension() { return do_sized_extension(); }
  const void* sized_extension_data() { return do_sized_extension_data(); }

  // The symbol count of the object's symbol table, locals and globals.
  unsigned int symbol_count() const { return symbol_count_; }
  // The global symbol INDEX places after the locals; null when the object
  // entered none there.
  Link_symbol* global_symbol(unsigned int index) const {
    VARN_CHECK(index < symbols_.size(), global_symbol_site);
    return symbols_[index];
  }

 protected:
  void do_visit_local_got_entries(Local_got_visitor* visitor) override;
  uint64_t do_output_section_address(unsigned int shndx) override;
  uint64_t do_output_section_offset(unsigned int shndx) override;
  bool do_section_offset_is_unset(unsigned int shndx) override;
  void do_set_section_offset(unsigned int shndx, uint64_t offset) override;
  bool do_local_has_got_entry(unsigned int symndx, uint32_t got_type, uint64_t addend) override;
  uint32_t do_local_got_offset(unsigned int symndx, uint32_t got_type, uint64_t addend) override;
  void do_set_local_got_offset(unsigned int symndx, uint32_t got_type, uint32_t got_offset,
                               uint64_t addend) override;
  int do_elf_class_bits() override { return size; }
  bool do_data_is_big_endian() override { return big_endian; }
  virtual const void* do_sized_extension() { return nullptr; }
  virtual const void* do_sized_extension_data() { return nullptr; }

  // The first entry of symbol SYMNDX's list, or null.
  Local_got_entry* find_local_got_list(unsigned int symndx) const;

  // Offset of each input section inside its output section; all ones for none.
  std::vector<uint32_t> out_offsets_;
  // The symbol table's count, and one slot per global symbol (not owned:
  // the symbol table owns the symbols).
  unsigned int symbol_count_ = 0;
  std::vector<Link_symbol*> symbols_;

 private:
  // The low 32 bits of one 64-bit FNV-1a step on the key.
  struct Local_got_hash {
    size_t operator()(unsigned int key) const {
      return static_cast<uint32_t>((key ^ 0x84222325u) * 435u);
    }
  };

  std::unordered_map<unsigned int, Local_got_entry*, Local_got_hash> local_got_table_;
};

// Reads an ELF32 object's section count and name-section index from its
// headers, resolving the extended forms.
template <int size, bool big_endian>
class Elf_section_reader {
 public:
  Elf_section_reader(Object* object, uint64_t shoff, uint32_t shnum, uint32_t shstrndx)
      : object_(object), shoff_(shoff), shnum_(shnum), shstrndx_(shstrndx) {}

  // Takes the count and name-section index from section header 0 when the
  // ELF header defers to it.  Runs once; later calls do nothing.
  void resolve_section_count_and_shstrndx();

  // File offset of section header SHNDX; reports a bad index as an error.
  uint64_t section_header_offset(unsigned int shndx);

  uint64_t shoff() const { return shoff_; }
  uint32_t shnum() const { return shnum_; }
  uint32_t shstrndx() const { return shstrndx_; }
  int32_t index_adjust() const { return index_adjust_; }
  // True when the name-section index lies outside the header table.
  bool shstrndx_is_bad() const { return shstrndx_ >= shnum_; }

 private:
  Object* object_;
  uint64_t shoff_;
  uint32_t shnum_;
  uint32_t shstrndx_;
  int32_t index_adjust_ = 0;
  bool resolved_ = false;
};

template <int size, bool big_endian>
class Sized_relobj_dwo : public Sized_relobj<size, big_endian> {
 public:
  // EHDR: the first 52 bytes of the file.
  Sized_relobj_dwo(const std::string& name, Input_file_handle* input_file,
                   const unsigned char* ehdr);

  // Checks the ELF header and reads the section headers and the name table.
  void setup();

  uint16_t e_machine() const { return e_machine_; }
  Elf_section_reader<size, big_endian>& section_reader() { return reader_; }

  // The name of section SHNDX where it lies in the name table, with the
  // reports of do_get_section_name, which copies it; valid while the file's
  // views are.  Callers that look at every section's name need no copy.
  std::string_view section_name_in_place(unsigned int shndx);

 protected:
  const unsigned char* do_get_section_contents(unsigned int shndx, uint64_t* plen,
                                               bool cache) override;
  uint64_t do_get_section_size(unsigned int shndx) override;
  std::string do_get_section_name(unsigned int shndx) override;
  uint32_t do_get_section_type(unsigned int shndx) override;

  // What the package tool does not support.
  void do_read_symbols(Read_symbols_data* data) override;
  void do_layout(Link_symbol_table* symtab, Output_layout* layout,
                 Read_symbols_data* data) override;
  void do_add_symbols(Link_symbol_table* symtab, Read_symbols_data* data,
                      Output_layout* layout) override;
  bool do_should_include_member(Link_symbol_table* symtab, Output_layout* layout,
                                Read_symbols_data* data, std::string* why) override;
  void do_for_all_global_symbols(Read_symbols_data* data, Global_symbol_visitor* visitor) override;
  uint64_t do_section_flags(unsigned int shndx) override;
  uint64_t do_section_entsize(unsigned int shndx) override;
  uint64_t do_section_address(unsigned int shndx) override;
  unsigned int do_section_link(unsigned int shndx) override;
  unsigned int do_section_info(unsigned int shndx) override;
  uint64_t do_section_addralign(unsigned int shndx) override;
  Xindex* do_initialize_xindex() override;
  void do_get_global_symbol_counts(const Link_symbol_table* symtab, size_t* defined,
                                   size_t* used) override;
  void do_read_relocs(Read_relocs_data* data) override;
  void do_gc_process_relocs(Link_symbol_table* symtab, Output_layout* layout,
                            Read_relocs_data* data) override;
  void do_scan_relocs(Link_symbol_table* symtab, Output_layout* layout,
                      Read_relocs_data* data) override;
  uint64_t do_local_symbol_value(unsigned int symndx, uint64_t addend) override;
  unsigned int do_local_plt_offset(unsigned int symndx) override;
  bool do_local_is_tls(unsigned int symndx) override;
  unsigned int do_local_symbol_count() override;
  unsigned int do_output_local_symbol_count() override;
  uint64_t do_local_symbol_offset() override;
  void do_count_local_symbols(Stringpool_template<char>* pool,
                              Stringpool_template<char>* dynpool) override;
  unsigned int do_finalize_local_symbols(unsigned int index, uint64_t offset,
                                         Link_symbol_table* symtab) override;
  unsigned int do_set_local_dynsym_indexes(unsigned int index) override;
  unsigned int do_set_local_dynsym_offset(uint64_t offset) override;
  void do_relocate(Link_symbol_table* symtab, Output_layout* layout,
                   Image_output_file* of) override;
  void do_layout_deferred_sections(Output_layout* layout) override;

 private:
  // The 40-byte header of section SHNDX, which must be below the count.
  const unsigned char* section_header(unsigned int shndx);
  // True, after reporting the query's error, when SHNDX is not below the
  // section count.
  enum class Section_query { type, length, contents };
  bool bad_index(unsigned int shndx, Section_query query);
  // The LENGTH bytes at OFFSET of a file read whole, or null when the file
  // is not or they lie outside it (the views then report).
  const unsigned char* bytes_in_file(uint64_t offset, uint64_t length) const {
    if (file_bytes_ == nullptr || offset > file_size_ || length > file_size_ - offset)
      return nullptr;
    return file_bytes_ + offset;
  }
  // The LENGTH bytes at OFFSET: in place in a file read whole, else through
  // a view (ALIGNED and CACHE as for get_view), which reports what the file
  // does not hold.
  const unsigned char* file_bytes(uint64_t offset, uint64_t length, bool aligned, bool cache) {
    const unsigned char* bytes = bytes_in_file(offset, length);
    return bytes != nullptr ? bytes : this->get_view(offset, length, aligned, cache);
  }

  // A file read whole is in memory for the object's life: its headers and
  // bytes are read in place, without a view for each query.
  const unsigned char* file_bytes_ = nullptr;
  uint64_t file_size_ = 0;

  Elf_section_reader<size, big_endian> reader_;
  uint16_t e_machine_;
  uint16_t e_ehsize_;
  uint16_t e_shentsize_;
  uint16_t e_shstrndx_;
};

// Opens the input named by INPUT, checks its ELF header and returns its
// object, which INPUT then owns along with the file handle.  The first
// object of a build initialises OUTPUT (which may be null).
Sized_relobj_dwo<32, false>* make_object(Package_input* input, Bund_output_file* output);

}  // namespace varn
