// The output-data family: everything that takes room in the linked image.
// Output_data holds the set-once placement (address, size, file offset);
// Output_section_data pieces attach to an Output_section, which keeps the
// ordered list of its pieces and input sections, sizes and places them and
// writes them into an Image_output_file.  Hole fillers and the free list that
// incremental layouts use live here too.
#pragma once

#include <cstdint>
#include <cstdio>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/elf_constants.h"
#include "core/varn.h"

namespace varn {

class Image_output_file;
class Map_file_writer;
class Output_section;
class Relobj;

// The output image that the write operations copy into.  How it is made and
// put on disk is its owner's business; here it is a base and a size.
class Image_output_file {
 public:
  Image_output_file(unsigned char* base, uint64_t size) : base_(base), size_(size) {}

  unsigned char* base() const { return base_; }
  uint64_t size() const { return size_; }

  static constexpr Check_site get_output_view_site{"output/output.h", 110, "get_output_view"};
  // LENGTH bytes of the image at OFFSET, which must lie inside it.
  unsigned char* get_output_view(int64_t offset, uint64_t length) const {
    VARN_CHECK(offset >= 0 && static_cast<uint64_t>(offset) <= size_ &&
                   length <= size_ - static_cast<uint64_t>(offset),
               get_output_view_site);
    return base_ + offset;
  }

 private:
  unsigned char* base_;
  uint64_t size_;
};

// The root of the family.  Placement values are set once; reading one that is
// not set, or setting one twice, is an internal error naming the accessor.
class Output_data {
 public:
  Output_data() : flags_(0) {}
  // A piece whose size is known when it is made.
  explicit Output_data(uint64_t data_size) : data_size_(data_size), flags_(flag_data_size_valid) {}
  virtual ~Output_data() = default;
  Output_data(const Output_data&) = delete;
  Output_data& operator=(const Output_data&) = delete;

  static constexpr Check_site address_site{"output/output.h", 197, "address"};
  static constexpr Check_site data_size_site{"output/output.h", 207, "data_size"};
  static constexpr Check_site offset_site{"output/output.h", 227, "offset"};
  static constexpr Check_site set_address_site{"output/output.h", 322, "set_address"};
  static constexpr Check_site set_file_offset_site{"output/output.h", 331, "set_file_offset"};
  static constexpr Check_site finalize_data_size_site{"output/output.h", 355, "finalize_data_size"};
  static constexpr Check_site set_data_size_site{"output/output.h", 535, "set_data_size"};
  static constexpr Check_site fix_data_size_site{"output/output.h", 546, "fix_data_size"};
  static constexpr Check_site set_current_data_size_site{"output/output.h", 561,
                                                         "set_current_data_size_for_child"};

  uint64_t address() const {
    VARN_CHECK(is_address_valid(), address_site);
    return address_;
  }
  bool is_address_valid() const { return (flags_ & flag_address_valid) != 0; }
  void set_address(uint64_t address) {
    VARN_CHECK(!is_address_valid(), set_address_site);
    address_ = address;
    flags_ |= flag_address_valid;
  }

  // The final size.
  uint64_t data_size() const {
    VARN_CHECK(is_data_size_valid(), data_size_site);
    return data_size_;
  }
  bool is_data_size_valid() const { return (flags_ & flag_data_size_valid) != 0; }
  bool is_data_size_fixed() const { return (flags_ & flag_data_size_fixed) != 0; }
  // The size field whether or not it is final: the running size while
  // entries are attached.
  uint64_t current_data_size_for_child() const { return data_size_; }
  void set_data_size(uint64_t data_size) {
    VARN_CHECK(!is_data_size_valid() && !is_data_size_fixed(), set_data_size_site);
    data_size_ = data_size;
    flags_ |= flag_data_size_valid;
  }
  // Marks the size fixed, so that it survives a reset of the placement.
  void fix_data_size();
  void set_current_data_size_for_child(uint64_t data_size) {
    VARN_CHECK(!is_data_size_valid(), set_current_data_size_site);
    data_size_ = data_size;
  }
  // Makes the size final, asking set_final_data_size when it is not yet.
  void finalize_data_size() {
    if (!is_data_size_valid()) set_final_data_size();
    VARN_CHECK(is_data_size_valid(), finalize_data_size_site);
  }

  int64_t offset() const {
    VARN_CHECK(is_offset_valid(), offset_site);
    return offset_;
  }
  bool is_offset_valid() const { return (flags_ & flag_offset_valid) != 0; }
  void set_file_offset(int64_t offset) {
    VARN_CHECK(!is_offset_valid(), set_file_offset_site);
    offset_ = offset;
    flags_ |= flag_offset_valid;
  }

  // Forgets address and file offset (and a size that is not fixed) for a
  // new layout pass.
  void reset_placement() {
    flags_ &= static_cast<unsigned char>(~(flag_address_valid | flag_offset_valid));
    if (!is_data_size_fixed()) flags_ &= static_cast<unsigned char>(~flag_data_size_valid);
    do_clear_placement();
  }
  bool placement_is_clear() const { return do_placement_is_clear(); }

  // The public faces of the virtual operations, in their slot order.
  void write(Image_output_file* image) { do_write(image); }
  uint64_t addralign() const { return do_alignment(); }
  bool has_load_address() const { return do_load_address_is_set(); }
  uint64_t load_address() const { return do_load_address(); }
  bool is_section() const { return do_is_section_object(); }
  bool is_section_type(uint32_t type) const { return do_has_section_type(type); }
  bool is_section_flag_set(uint64_t flag) const { return do_has_section_flag(flag); }
  Output_section* output_section() { return do_containing_section(); }
  const Output_section* output_section() const { return do_containing_section(); }
  unsigned int out_shndx() const { return do_out_shndx(); }
  void set_out_shndx(unsigned int shndx) { do_set_out_shndx(shndx); }
  void compute_provisional_size() { do_compute_provisional_size(); }
  // Computes and sets the final size.
  virtual void set_final_data_size() { check_failed<set_final_data_size_site>(); }
  void set_tls_offset(uint64_t tls_base) { do_set_tls_offset(tls_base); }
  uint64_t tls_offset() const { return do_tls_offset(); }
  void print_to_mapfile(Map_file_writer* mapfile) const { do_print_to_mapfile(mapfile); }

 protected:
  static constexpr unsigned char flag_address_valid = 0x1;
  static constexpr unsigned char flag_data_size_valid = 0x2;
  static constexpr unsigned char flag_offset_valid = 0x4;
  static constexpr unsigned char flag_data_size_fixed = 0x8;

  static constexpr Check_site do_load_address_site{"output/output.h", 436, "do_load_address"};
  static constexpr Check_site do_set_out_shndx_site{"output/output.h", 472, "do_set_out_shndx"};
  static constexpr Check_site set_final_data_size_site{"output/output.h", 490,
                                                       "set_final_data_size"};
  static constexpr Check_site do_set_tls_offset_site{"output/output.h", 508, "do_set_tls_offset"};
  static constexpr Check_site do_tls_offset_site{"output/output.h", 514, "do_tls_offset"};
  static constexpr Check_site do_print_to_mapfile_site{"output/output.h", 520,
                                                       "do_print_to_mapfile"};

  virtual void do_write(Image_output_file* image) = 0;
  virtual uint64_t do_alignment() const = 0;
  virtual bool do_load_address_is_set() const { return false; }
  virtual uint64_t do_load_address() const { check_failed<do_load_address_site>(); }
  virtual bool do_is_section_object() const { return false; }
  virtual bool do_has_section_type(uint32_t) const { return false; }
  virtual bool do_has_section_flag(uint64_t) const { return false; }
  virtual Output_section* do_containing_section() = 0;
  virtual const Output_section* do_containing_section() const = 0;
  virtual unsigned int do_out_shndx() const = 0;
  virtual void do_set_out_shndx(unsigned int) { check_failed<do_set_out_shndx_site>(); }
  virtual void do_compute_provisional_size() {}
  virtual void do_clear_placement() {}
  virtual bool do_placement_is_clear() const {
    return (flags_ & (flag_address_valid | flag_offset_valid)) == 0;
  }
  virtual void do_set_tls_offset(uint64_t) { check_failed<do_set_tls_offset_site>(); }
  virtual uint64_t do_tls_offset() const { check_failed<do_tls_offset_site>(); }
  virtual void do_print_to_mapfile(Map_file_writer*) const {
    check_failed<do_print_to_mapfile_site>();
  }
  // Called when the piece has been attached to SECTION.
  virtual void do_attached_to_section(Output_section*) {}

  // Raw flag access for the placement reset of a section's pieces.
  unsigned char placement_flags() const { return flags_; }
  void set_placement_flags(unsigned char flags) { flags_ = flags; }

 private:
  friend class Output_section;

  uint64_t address_ = 0;
  uint64_t data_size_ = 0;
  int64_t offset_ = -1;
  unsigned char flags_;
};

// A piece of data attached to one output section.
class Output_section_data : public Output_data {
 public:
  // A piece whose size is known when it is made: valid and fixed.
  Output_section_data(uint64_t data_size, uint64_t addralign)
      : Output_data(data_size), addralign_(addralign) {
    set_placement_flags(static_cast<unsigned char>(placement_flags() | flag_data_size_fixed));
  }
  // A piece whose size is computed later.
  explicit Output_section_data(uint64_t addralign) : addralign_(addralign) {}

  // Records the section the piece is attached to; set once.
  void set_output_section(Output_section* section);

  bool add_input_section(Relobj* object, unsigned int shndx) {
    return do_add_input_section(object, shndx);
  }
  bool output_offset(const Relobj* object, unsigned int shndx, uint64_t offset,
                     uint64_t* poutput) const {
    return do_query_input_offset(object, shndx, offset, poutput);
  }
  void write_to_buffer(unsigned char* buffer) { do_write_to_buffer(buffer); }
  void print_merge_stats(const char* section_name) { do_print_merge_stats(section_name); }

 protected:
  static constexpr Check_site do_add_input_section_site{"output/output.h", 828,
                                                        "do_add_input_section"};
  static constexpr Check_site do_write_to_buffer_site{"output/output.h", 841, "do_write_to_buffer"};
  static constexpr Check_site do_print_merge_stats_site{"output/output.h", 846,
                                                        "do_print_merge_stats"};

  uint64_t do_alignment() const override { return addralign_; }
  Output_section* do_containing_section() override { return output_section_; }
  const Output_section* do_containing_section() const override { return output_section_; }
  unsigned int do_out_shndx() const override;

  virtual bool do_add_input_section(Relobj*, unsigned int) {
    check_failed<do_add_input_section_site>();
  }
  virtual bool do_query_input_offset(const Relobj*, unsigned int, uint64_t, uint64_t*) const {
    return false;
  }
  virtual void do_write_to_buffer(unsigned char*) { check_failed<do_write_to_buffer_site>(); }
  virtual void do_print_merge_stats(const char*) { check_failed<do_print_merge_stats_site>(); }

 private:
  Output_section* output_section_ = nullptr;  // not owned
  uint64_t addralign_;
};

// Fixed bytes: a byte string, or a script fill pattern repeated to the
// length of a gap.  Only the pattern is held, so a long gap costs no memory
// until it is written.
class Output_data_const : public Output_section_data {
 public:
  // The bytes of DATA, once.
  explicit Output_data_const(std::string data)
      : Output_section_data(data.size(), 0), data_(std::move(data)) {}
  Output_data_const(const unsigned char* bytes, size_t length)
      : Output_data_const(std::string(reinterpret_cast<const char*>(bytes), length)) {}
  // LENGTH bytes of PATTERN (not empty) repeated.
  Output_data_const(uint64_t length, std::string pattern)
      : Output_section_data(length, 0), data_(std::move(pattern)) {}

  // The bytes, or the pattern they repeat.
  const std::string& data() const { return data_; }

 protected:
  void do_write(Image_output_file* image) override;
  void do_write_to_buffer(unsigned char* buffer) override;
  void do_print_to_mapfile(Map_file_writer* mapfile) const override;

 private:
  std::string data_;
};

// Writes LENGTH bytes at OUT: PATTERN (not empty) as many whole times as
// fit, then its first bytes.
void write_repeated_pattern(unsigned char* out, const std::string& pattern, uint64_t length);

// A gap that writes nothing into the image: its bytes stay as the image
// has them.  A postprocessing buffer gets its zeros written.
class Output_data_zero_fill : public Output_section_data {
 public:
  explicit Output_data_zero_fill(uint64_t data_size) : Output_section_data(data_size, 0) {}

 protected:
  void do_write(Image_output_file*) override {}
  void do_write_to_buffer(unsigned char* buffer) override;
  void do_print_to_mapfile(Map_file_writer* mapfile) const override;
};

// An input section whose contents the linker rewrote; it stands in the
// output section's list in place of the input section.
class Output_relaxed_input_section : public Output_section_data {
 public:
  Output_relaxed_input_section(Relobj* object, unsigned int shndx, uint64_t addralign)
      : Output_section_data(addralign), relobj_(object), shndx_(shndx) {}

  Relobj* relobj() const { return relobj_; }
  unsigned int shndx() const { return shndx_; }

 private:
  Relobj* relobj_;
  unsigned int shndx_;
};

// The common part of merged data and merged string pieces: the input
// section they came from, when one is recorded.
class Output_merge_base : public Output_section_data {
 public:
  Output_merge_base(uint64_t entsize, uint64_t addralign)
      : Output_section_data(addralign), entsize_(entsize) {}

  uint64_t entsize() const { return entsize_; }
  Relobj* first_relobj() const { return first_relobj_; }
  unsigned int first_shndx() const { return first_shndx_; }
  void record_input_section(Relobj* object, unsigned int shndx) {
    first_relobj_ = object;
    first_shndx_ = shndx;
  }

 private:
  uint64_t entsize_;
  Relobj* first_relobj_ = nullptr;
  unsigned int first_shndx_ = -1U;
};

// Writes the contents of a hole in a section so that it still parses.
class Output_fill {
 public:
  virtual ~Output_fill() = default;

  // The smallest hole this filler can fill.
  int minimum_hole_size() const { return do_smallest_hole(); }
  void write(Image_output_file* image, int64_t offset, uint32_t length) const {
    do_write(image, offset, length);
  }

 protected:
  virtual int do_smallest_hole() const = 0;
  virtual void do_write(Image_output_file* image, int64_t offset, uint32_t length) const = 0;
};

// Fills a .debug_line hole with a line-table header and no program.
class Output_fill_debug_line : public Output_fill {
 public:
  explicit Output_fill_debug_line(bool big_endian) : big_endian_(big_endian) {}

 protected:
  int do_smallest_hole() const override { return 29; }
  void do_write(Image_output_file* image, int64_t offset, uint32_t length) const override;

 private:
  bool big_endian_;
};

// Fills a .debug_info or .debug_types hole with an empty unit.
class Output_fill_debug_info : public Output_fill {
 public:
  Output_fill_debug_info(bool big_endian, bool is_debug_types)
      : big_endian_(big_endian), is_debug_types_(is_debug_types) {}

 protected:
  int do_smallest_hole() const override { return is_debug_types_ ? 23 : 11; }
  void do_write(Image_output_file* image, int64_t offset, uint32_t length) const override;

 private:
  bool big_endian_;
  bool is_debug_types_;
};

// The free byte ranges of a section, from which pieces are placed first fit.
class Free_list {
 public:
  struct Hole {
    int64_t start;
    int64_t end;
  };

  // Program-wide counters, never reset.
  static unsigned int num_allocates;
  static unsigned int num_free_list_visits;
  static unsigned int num_holes_inserted;

  // Starts the list as one hole [0, LENGTH); with EXTEND the section may grow.
  void init(int64_t length, bool extend);
  // An offset for LENGTH bytes aligned to ALIGN at or above MINOFF; all ones
  // when nothing fits.
  uint64_t allocate(uint64_t length, uint64_t align, uint64_t minoff);

  void set_min_hole_size(int64_t size) { min_hole_ = size; }
  int64_t min_hole_size() const { return min_hole_; }
  int64_t length() const { return length_; }
  bool extend_allowed() const { return extend_; }
  const std::list<Hole>& holes() const { return list_; }
  std::list<Hole>& holes() { return list_; }

 private:
  std::list<Hole> list_;
  std::list<Hole>::iterator last_visited_ = list_.end();
  bool extend_ = false;
  int64_t length_ = 0;
  int64_t min_hole_ = 0;
};

class Output_section_saved_state;

// One section of the linked output.
class Output_section : public Output_data {
 public:
  // One entry of the section's list: an input section of an object, or a
  // piece of output-section data (codes below).
  class Input_section {
   public:
    static constexpr unsigned int output_section_data_code = -1U;
    static constexpr unsigned int merge_data_section_code = -2U;
    static constexpr unsigned int merge_string_section_code = -3U;
    static constexpr unsigned int relaxed_input_section_code = -4U;

    static constexpr Check_site set_addralign_site{"output/output.h", 3779, "set_addralign"};
    static constexpr Check_site relaxed_input_section_site{"output/output.h", 3864,
                                                           "relaxed_input_section"};

    // Section SHNDX of OBJECT, DATA_SIZE bytes aligned to ADDRALIGN.
    Input_section(Relobj* object, unsigned int shndx, uint64_t data_size, uint64_t addralign)
        : shndx_(shndx), p2align_(exponent_of(addralign)), size_(data_size) {
      u_.relobj = object;
    }
    // A data piece.
    explicit Input_section(Output_section_data* posd)
        : shndx_(output_section_data_code), p2align_(0), size_(0) {
      u_.posd = posd;
    }
    // A merged piece (merge_data_section_code or merge_string_section_code)
    // with entries of ENTSIZE bytes.
    Input_section(Output_merge_base* posd, unsigned int code, uint64_t entsize)
        : shndx_(code), p2align_(0), size_(entsize) {
      u_.posd = posd;
    }
    // A relaxed input section.
    explicit Input_section(Output_relaxed_input_section* psection)
        : shndx_(relaxed_input_section_code), p2align_(0), size_(0) {
      u_.posd = psection;
    }

    bool is_input_section() const { return shndx_ < relaxed_input_section_code; }
    bool is_output_section_data() const { return shndx_ == output_section_data_code; }
    bool is_merge_section() const {
      return shndx_ == merge_data_section_code || shndx_ == merge_string_section_code;
    }
    bool is_relaxed_input_section() const { return shndx_ == relaxed_input_section_code; }
    // Any of the four piece codes.
    bool is_piece() const { return !is_input_section(); }

    // The input section's object and index (also for relaxed and recorded
    // merged pieces).
    Relobj* relobj() const;
    unsigned int shndx() const;
    Output_section_data* output_section_data() const { return is_piece() ? u_.posd : nullptr; }
    Output_relaxed_input_section* relaxed_input_section() const {
      VARN_CHECK(is_relaxed_input_section(), relaxed_input_section_site);
      return static_cast<Output_relaxed_input_section*>(u_.posd);
    }

    // The alignment of the entry: the stored one, else a piece's own, else 0.
    uint64_t addralign() const;
    uint32_t addralign_exponent() const { return p2align_; }
    // Stores ALIGN, which must be 0 or a power of two.
    void set_addralign(uint64_t align) {
      VARN_CHECK(align == 0 || (align & (align - 1)) == 0, set_addralign_site);
      p2align_ = exponent_of(align);
    }
    // The size of an input section, or a piece's final size.
    uint64_t data_size() const;

    unsigned int section_order_index() const { return section_order_index_; }
    void set_section_order_index(unsigned int index) { section_order_index_ = index; }

   private:
    // 0 for none, else 1 + the number of the lowest set bit.
    static uint32_t exponent_of(uint64_t align) {
      return align == 0 ? 0 : static_cast<uint32_t>(__builtin_ctzll(align)) + 1;
    }

    unsigned int shndx_;
    uint32_t p2align_;
    uint64_t size_;
    union {
      Relobj* relobj;
      Output_section_data* posd;
    } u_;
    unsigned int section_order_index_ = 0;
  };

  using Input_section_list = std::vector<Input_section>;

  // One entry with what the sort orders compare (output/output_sort.cc).
  class Input_section_sort_entry;

  // A byte range filled with the target's code fill when written.
  struct Fill {
    uint64_t section_offset;
    uint32_t length;
  };

  static constexpr Check_site postprocessing_buffer_site{"output/output.h", 3608,
                                                         "postprocessing_buffer"};
  static constexpr Check_site set_name_alloc_site{"output/output.h", 3628, "set_name"};
  static constexpr Check_site set_name_size_site{"output/output.h", 3629, "set_name"};

  // NAME is not owned (a pooled string).  An unallocated section (FLAGS 0)
  // has address 0 from the start.
  Output_section(const char* name, uint64_t flags);
  ~Output_section() override;

  const char* name() const { return name_; }
  // Renames the section (the compressed form's .zdebug name); only before
  // its size is final and only for an unallocated section.
  void set_name(const char* name);
  uint32_t type() const { return type_; }
  void set_type(uint32_t type) { type_ = type; }
  uint64_t flags() const { return flags_; }
  void set_flags(uint64_t flags) { flags_ = flags; }
  // Sets the alignment (the statements of a script may lower it).
  void set_addralign(uint64_t align) { addralign_ = align; }
  uint32_t order() const { return order_; }
  void set_order(uint32_t order) { order_ = order; }
  void set_load_address(uint64_t load_address) {
    load_address_ = load_address;
    has_load_address_ = true;
  }

  Input_section_list& input_sections() { return input_sections_; }
  const Input_section_list& input_sections() const { return input_sections_; }
  uint64_t first_input_offset() const { return first_input_offset_; }
  void set_first_input_offset(uint64_t offset) { first_input_offset_ = offset; }
  std::vector<Fill>& fills() { return fills_; }

  // Appends PIECE, raising the alignment; placed at once in a fixed layout.
  void attach_section_data(Output_section_data* piece);
  // Appends ENTRY (whose alignment the caller has stored) at the running
  // size aligned to the entry's alignment, raising the section alignment.
  void add_script_input_section(const Input_section& entry);
  // Reorders the entries by the section's sort order.
  void sort_attached_input_sections();

  // The buffer that sections needing postprocessing are assembled in.  It
  // may move when the section grows: take it after
  // write_to_postprocessing_buffer.
  unsigned char* postprocessing_buffer() const {
    VARN_CHECK(postprocessing_buffer_ != nullptr, postprocessing_buffer_site);
    return postprocessing_buffer_;
  }
  // Makes a buffer of the running size; the section owns it.
  void create_postprocessing_buffer();
  uint64_t postprocessing_buffer_size() const { return postprocessing_buffer_size_; }
  // Copies the fills and the pieces into the postprocessing buffer, first
  // growing it to the running size when entries were attached after it was
  // made (what was already in it is kept).
  void write_to_postprocessing_buffer();

  Output_section_saved_state* saved_state() const { return saved_state_.get(); }
  // The fast lookup maps of relaxed and merged pieces.
  bool lookup_maps_valid() const { return lookup_maps_valid_; }
  void invalidate_lookup_maps() { lookup_maps_valid_ = false; }

  Free_list& free_list() { return free_list_; }
  const Output_fill* hole_filler() const { return hole_filler_.get(); }
  // Installs FILLER (owned) and refuses smaller holes than it can fill.
  void set_hole_filler(std::unique_ptr<Output_fill> filler) { hole_filler_ = std::move(filler); }
  uint64_t patch_space() const { return patch_space_; }

  uint32_t extra_segment_flags() const { return extra_segment_flags_; }
  uint64_t segment_alignment() const { return segment_alignment_; }

  // Flag bits.
  bool after_input_sections() const { return after_input_sections_; }
  void set_after_input_sections() { after_input_sections_ = true; }
  bool requires_postprocessing() const { return requires_postprocessing_; }
  void set_requires_postprocessing() { requires_postprocessing_ = true; }
  bool found_in_script() const { return found_in_script_; }
  void set_found_in_script() { found_in_script_ = true; }
  bool input_section_order_specified() const { return input_section_order_specified_; }
  void set_input_section_order_specified() { input_section_order_specified_ = true; }
  bool may_sort_attached_input_sections() const { return may_sort_; }
  void set_may_sort_attached_input_sections() { may_sort_ = true; }
  bool must_sort_attached_input_sections() const { return must_sort_; }
  void set_must_sort_attached_input_sections() { must_sort_ = true; }
  bool attached_input_sections_are_sorted() const { return sorted_; }
  bool is_relro() const { return is_relro_; }
  void set_is_relro(bool value) { is_relro_ = value; }
  bool is_small_section() const { return is_small_section_; }
  bool is_large_section() const { return is_large_section_; }
  void set_is_small_section() { is_small_section_ = true; }
  void set_is_large_section() { is_large_section_ = true; }
  // A large data section: the large flag on a section that is not bss.
  bool is_large_data_section() const { return is_large_section_ && type_ != elf::SHT_NOBITS; }
  bool generate_code_fills_at_write() const { return code_fills_at_write_; }
  void set_generate_code_fills_at_write() { code_fills_at_write_ = true; }
  bool is_noload() const { return is_noload_; }
  void set_is_noload() { is_noload_ = true; }
  bool has_fixed_layout() const { return has_fixed_layout_; }
  void set_has_fixed_layout() { has_fixed_layout_ = true; }
  bool has_patch_space() const { return has_patch_space_; }
  void set_has_patch_space() { has_patch_space_ = true; }
  bool is_unique_segment() const { return is_unique_segment_; }

 protected:
  void do_write(Image_output_file* image) override;
  uint64_t do_alignment() const override { return addralign_; }
  bool do_load_address_is_set() const override { return has_load_address_; }
  uint64_t do_load_address() const override;
  bool do_is_section_object() const override { return true; }
  bool do_has_section_type(uint32_t type) const override { return type == type_; }
  bool do_has_section_flag(uint64_t flag) const override { return (flags_ & flag) != 0; }
  Output_section* do_containing_section() override { return this; }
  const Output_section* do_containing_section() const override { return this; }
  unsigned int do_out_shndx() const override;
  void do_set_out_shndx(unsigned int shndx) override;
  void do_compute_provisional_size() override;
  void set_final_data_size() override;
  void do_clear_placement() override;
  bool do_placement_is_clear() const override;
  void do_set_tls_offset(uint64_t tls_base) override;
  uint64_t do_tls_offset() const override { return tls_offset_; }
  void do_print_to_mapfile(Map_file_writer* mapfile) const override;

  // The final size of a section whose written bytes are made from its
  // contents (compressed or reduced): SIZE replaces the running size, the
  // size of the contents, which the placement reset gives back for the
  // next pass to start from.
  void set_transformed_data_size(uint64_t size);

 private:
  // Adds the incremental patch space to SIZE, the size of the entries, and
  // returns the new size.
  uint64_t add_patch_space(uint64_t size);

  const char* name_;
  uint64_t addralign_ = 0;
  uint64_t load_address_ = 0;
  uint32_t type_ = elf::SHT_PROGBITS;
  uint64_t flags_;
  uint32_t order_ = 0;
  unsigned int out_shndx_ = -1U;
  Input_section_list input_sections_;
  uint64_t first_input_offset_ = 0;
  std::vector<Fill> fills_;
  std::unique_ptr<unsigned char[]> postprocessing_buffer_storage_;
  unsigned char* postprocessing_buffer_ = nullptr;
  uint64_t postprocessing_buffer_size_ = 0;
  // The running size that set_transformed_data_size replaced, while the
  // transformed size stands.
  uint64_t contents_size_ = 0;
  bool has_transformed_size_ = false;
  bool after_input_sections_ = false;
  bool requires_postprocessing_ = false;
  bool found_in_script_ = false;
  bool has_load_address_ = false;
  bool input_section_order_specified_ = false;
  bool may_sort_ = false;
  bool must_sort_ = false;
  bool sorted_ = false;
  bool is_relro_ = false;
  bool is_small_section_ = false;
  bool is_large_section_ = false;
  bool code_fills_at_write_ = false;
  bool is_noload_ = false;
  bool has_fixed_layout_ = false;
  bool has_patch_space_ = false;
  bool is_unique_segment_ = false;
  uint64_t tls_offset_ = 0;
  uint32_t extra_segment_flags_ = 0;
  uint64_t segment_alignment_ = 0;
  std::unique_ptr<Output_section_saved_state> saved_state_;
  bool lookup_maps_valid_ = true;
  // The relaxed input sections by object and index, while the maps are valid.
  std::map<std::pair<const Relobj*, unsigned int>, Output_relaxed_input_section*> relaxed_map_;
  Free_list free_list_;
  std::unique_ptr<Output_fill> hole_filler_;
  uint64_t patch_space_ = 0;
};

// A copy of a section's entry list kept for a later layout pass.
class Output_section_saved_state {
 public:
  Output_section_saved_state(uint32_t count, Output_section::Input_section_list* list)
      : count_(count), list_(list) {}
  virtual ~Output_section_saved_state() = default;

  uint32_t count() const { return count_; }
  const Output_section::Input_section_list& saved_input_sections() const { return saved_; }
  bool input_sections_saved() const { return saved_.size() == count_; }
  // Copies the first COUNT entries of the section's list.
  void save_input_sections();

 private:
  uint32_t count_;
  Output_section::Input_section_list* list_;
  Output_section::Input_section_list saved_;
};

}  // namespace varn
