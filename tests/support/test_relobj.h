// An input object for tests of the linker side: a Sized_relobj<32, false>
// whose sections (names, types, flags, sizes, alignments, contents) come
// from a table, which may be filled from a real object read with
// elf_file.h, and whose global-symbol slots a test fills.  The operations
// that read symbols, relocate or lay out an object stop with an internal
// error: the tests drive those steps themselves.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/compressed_output.h"
#include "core/dirsearch.h"
#include "core/elf_constants.h"
#include "core/object.h"
#include "options/inputs.h"
#include "options/options.h"
#include "support/elf_file.h"

namespace varn_test {

// One section of a test object.
struct Test_section {
  std::string name;
  uint32_t type = varn::elf::SHT_PROGBITS;
  uint64_t flags = 0;
  uint64_t size = 0;
  uint64_t addralign = 1;
  uint64_t entsize = 0;
  std::string contents;  // may be empty for a section whose bytes nobody reads
};

// The sections of a real object, in index order from 1, with their bytes.
inline std::vector<Test_section> sections_of(const Elf_file& file) {
  std::vector<Test_section> sections;
  for (const Elf_section& s : file.sections) {
    Test_section section{};
    section.name = s.name;
    section.type = s.type;
    section.flags = s.flags;
    section.size = s.data.size();
    section.addralign = s.align;
    section.entsize = s.entsize;
    section.contents = s.data;
    sections.push_back(section);
  }
  return sections;
}

inline constexpr varn::Check_site test_relobj_unsupported_site{"tests/support/test_relobj.h", 1,
                                                               "unsupported"};

// Holds the opened-file record, which must outlive the object's own
// destructor (it is a base constructed before the object and destroyed
// after it).
class Test_relobj_file {
 protected:
  Test_relobj_file(const std::string& name, bool just_symbols)
      : handle_(std::make_unique<varn::Input_file_spec>(
            name, 0, "", just_symbols, varn::Input_file_settings(varn::default_option_set))) {}

  varn::Input_file_handle handle_;
};

class Test_relobj : private Test_relobj_file, public varn::Sized_relobj<32, false> {
 public:
  // SECTIONS are sections 1 onwards; section 0 is the null section.
  Test_relobj(const std::string& name, std::vector<Test_section> sections,
              bool just_symbols = false)
      : Test_relobj_file(name, just_symbols),
        Sized_relobj(name, &handle_, 0),
        sections_(std::move(sections)) {
    sections_.insert(sections_.begin(), Test_section{"", varn::elf::SHT_NULL, 0, 0, 0, 0, ""});
    set_shnum(static_cast<unsigned int>(sections_.size()));
    out_sections_.assign(sections_.size(), nullptr);
    out_offsets_.assign(sections_.size(), ~0u);
  }

  void set_dynamic() { set_flags(flags() | flag_dynamic); }
  void set_as_needed() { set_flags(flags() | flag_as_needed); }
  // Makes the object one whose symbols have no ELF sections.
  void set_non_elf() { non_elf_ = true; }

  // Assigns section SHNDX to OUTPUT (null: discarded) at OFFSET.
  void set_output_section(unsigned int shndx, varn::Output_section* output,
                          uint64_t offset = ~uint64_t{0}) {
    out_sections_.at(shndx) = output;
    out_offsets_.at(shndx) = static_cast<uint32_t>(offset);
  }
  // The symbol table: LOCALS local symbols, then the global slots.
  void set_local_symbol_count(unsigned int locals) {
    locals_ = locals;
    symbol_count_ = locals_ + static_cast<unsigned int>(symbols_.size());
  }
  void add_global_symbol(varn::Link_symbol* symbol) {
    symbols_.push_back(symbol);
    symbol_count_ = locals_ + static_cast<unsigned int>(symbols_.size());
  }
  // A count that disagrees with the slots, as a broken object would give.
  void set_symbol_count(unsigned int count) { symbol_count_ = count; }
  // Records section SHNDX as compressed, with UNCOMPRESSED_SIZE bytes.
  void set_compressed_size(unsigned int shndx, uint32_t uncompressed_size) {
    if (compressed_sections() == nullptr) set_compressed_sections(new varn::Compressed_section_map);
    (*compressed_sections())[shndx].size = uncompressed_size;
  }

  const void* non_elf_view() override { return non_elf_ ? this : nullptr; }

 protected:
  uint64_t do_get_section_size(unsigned int shndx) override { return sections_.at(shndx).size; }
  std::string do_get_section_name(unsigned int shndx) override { return sections_.at(shndx).name; }
  uint64_t do_section_flags(unsigned int shndx) override { return sections_.at(shndx).flags; }
  uint64_t do_section_entsize(unsigned int shndx) override { return sections_.at(shndx).entsize; }
  uint64_t do_section_address(unsigned int) override { return 0; }
  uint32_t do_get_section_type(unsigned int shndx) override { return sections_.at(shndx).type; }
  unsigned int do_section_link(unsigned int) override { return 0; }
  unsigned int do_section_info(unsigned int) override { return 0; }
  uint64_t do_section_addralign(unsigned int shndx) override {
    return sections_.at(shndx).addralign;
  }
  const unsigned char* do_get_section_contents(unsigned int shndx, uint64_t* plen, bool) override {
    const std::string& contents = sections_.at(shndx).contents;
    *plen = contents.size();
    return reinterpret_cast<const unsigned char*>(contents.data());
  }
  unsigned int do_local_symbol_count() override { return locals_; }
  unsigned int do_output_local_symbol_count() override { return 0; }
  uint64_t do_local_symbol_offset() override { return 0; }

  // Not used by the tests of the linker side.
  void do_read_symbols(varn::Read_symbols_data*) override { unsupported(); }
  void do_layout(varn::Link_symbol_table*, varn::Output_layout*,
                 varn::Read_symbols_data*) override {
    unsupported();
  }
  void do_add_symbols(varn::Link_symbol_table*, varn::Read_symbols_data*,
                      varn::Output_layout*) override {
    unsupported();
  }
  bool do_should_include_member(varn::Link_symbol_table*, varn::Output_layout*,
                                varn::Read_symbols_data*, std::string*) override {
    unsupported();
  }
  void do_for_all_global_symbols(varn::Read_symbols_data*, varn::Global_symbol_visitor*) override {
    unsupported();
  }
  varn::Xindex* do_initialize_xindex() override { unsupported(); }
  void do_get_global_symbol_counts(const varn::Link_symbol_table*, size_t*, size_t*) override {
    unsupported();
  }
  void do_read_relocs(varn::Read_relocs_data*) override { unsupported(); }
  void do_gc_process_relocs(varn::Link_symbol_table*, varn::Output_layout*,
                            varn::Read_relocs_data*) override {
    unsupported();
  }
  void do_scan_relocs(varn::Link_symbol_table*, varn::Output_layout*,
                      varn::Read_relocs_data*) override {
    unsupported();
  }
  uint64_t do_local_symbol_value(unsigned int, uint64_t) override { unsupported(); }
  unsigned int do_local_plt_offset(unsigned int) override { unsupported(); }
  bool do_local_is_tls(unsigned int) override { unsupported(); }
  void do_count_local_symbols(varn::Stringpool_template<char>*,
                              varn::Stringpool_template<char>*) override {
    unsupported();
  }
  unsigned int do_finalize_local_symbols(unsigned int, uint64_t,
                                         varn::Link_symbol_table*) override {
    unsupported();
  }
  unsigned int do_set_local_dynsym_indexes(unsigned int) override { unsupported(); }
  unsigned int do_set_local_dynsym_offset(uint64_t) override { unsupported(); }
  void do_relocate(varn::Link_symbol_table*, varn::Output_layout*,
                   varn::Image_output_file*) override {
    unsupported();
  }
  void do_layout_deferred_sections(varn::Output_layout*) override { unsupported(); }

 private:
  [[noreturn]] static void unsupported() { varn::check_failed<test_relobj_unsupported_site>(); }

  std::vector<Test_section> sections_;
  unsigned int locals_ = 0;
  bool non_elf_ = false;
};

}  // namespace varn_test
