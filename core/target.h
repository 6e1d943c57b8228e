// The output target: ELF class, byte order, machine and the architecture's
// operations of the linker side.  No target is configured in this program;
// the run context records one only when a caller chooses it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace varn {

class Output_section;

struct Target_info {
  int size;  // 32 or 64
  bool is_big_endian;
  uint16_t machine_code;    // e_machine
  int word_size;            // bytes
  bool has_rodata_segment;  // lays out a separate read-only segment itself
  uint64_t abi_pagesize;
  uint64_t common_pagesize;
  unsigned int small_common_shndx;
  unsigned int large_common_shndx;
};

class Target {
 public:
  explicit Target(const Target_info* info) : info_(info) {}
  virtual ~Target() = default;
  Target(const Target&) = delete;
  Target& operator=(const Target&) = delete;

  int get_size() const { return info_->size; }
  bool is_big_endian() const { return info_->is_big_endian; }
  uint16_t machine_code() const { return info_->machine_code; }
  int word_size() const { return info_->word_size; }
  bool has_rodata_segment() const { return info_->has_rodata_segment; }
  uint64_t abi_pagesize() const { return info_->abi_pagesize; }
  uint64_t common_pagesize() const { return info_->common_pagesize; }
  bool is_common_section_index(unsigned int shndx) const {
    return shndx == info_->small_common_shndx || shndx == info_->large_common_shndx;
  }

  // Called once, when the run context records this target.
  void select_as_default_target() { do_select_as_default_target(); }

  // LENGTH bytes of the architecture's filler for code sections.
  std::string code_fill(size_t length) const { return do_code_fill(length); }

  Output_section* make_output_section(const char* name, uint32_t type, uint64_t flags) {
    return do_make_output_section(name, type, flags);
  }
  void new_output_section(Output_section* section) { do_new_output_section(section); }

 protected:
  virtual void do_select_as_default_target() {}
  virtual std::string do_code_fill(size_t length) const = 0;
  virtual Output_section* do_make_output_section(const char* name, uint32_t type,
                                                 uint64_t flags) = 0;
  virtual void do_new_output_section(Output_section*) {}

 private:
  const Target_info* info_;
};

template <int size, bool big_endian>
class Sized_target : public Target {
 public:
  explicit Sized_target(const Target_info* info) : Target(info) {}

  // The symbol index that a relocation entry (its r_info word) refers to.
  unsigned int reloc_symbol_index(uint64_t r_info, unsigned int sh_type) const {
    return do_reloc_symbol_index(r_info, sh_type);
  }

 protected:
  virtual unsigned int do_reloc_symbol_index(uint64_t r_info, unsigned int sh_type) const = 0;
};

}  // namespace varn
