// Output data pieces and output sections.
#include "output/output.h"

#include <algorithm>
#include <cstring>
#include <cstdint>
#include <memory>
#include <new>
#include <string>

#include "core/diagnostics.h"
#include "core/object.h"
#include "core/parameters.h"
#include "core/target.h"
#include "options/options.h"
#include "output/mapfile.h"

namespace varn {

namespace {

// These constants identify the checks in this file; checks whose site is a class member, such as
// fix_data_size_site, have theirs in the header. File, number and function name are plain
// literals, so they do not follow a check that is moved.
constexpr Check_site set_output_section_site{"output/output.cc", 673, "set_output_section"};
constexpr Check_site data_out_shndx_site{"output/output.cc", 683, "do_out_shndx"};
constexpr Check_site fill_debug_info_site{"output/output.cc", 2017, "do_write"};
constexpr Check_site fill_debug_line_site{"output/output.cc", 2074, "do_write"};
constexpr Check_site merge_relobj_site{"output/output.cc", 2166, "relobj"};
constexpr Check_site data_relobj_site{"output/output.cc", 2172, "relobj"};
constexpr Check_site merge_shndx_site{"output/output.cc", 2184, "shndx"};
constexpr Check_site data_shndx_site{"output/output.cc", 2190, "shndx"};
constexpr Check_site write_postprocessing_site{"output/output.cc", 3694, "do_write"};
constexpr Check_site write_fills_site{"output/output.cc", 3697, "do_write"};
constexpr Check_site buffer_postprocessing_site{"output/output.cc", 3783,
                                                "write_to_postprocessing_buffer"};
constexpr Check_site buffer_fills_site{"output/output.cc", 3786, "write_to_postprocessing_buffer"};
constexpr Check_site add_relaxed_site{"output/output.cc", 3822, "add_relaxed_input_section"};
constexpr Check_site section_out_shndx_site{"output/output.cc", 4135, "do_out_shndx"};
constexpr Check_site section_set_out_shndx_site{"output/output.cc", 4143, "do_set_out_shndx"};
constexpr Check_site section_load_address_site{"output/output.cc", 4191, "do_load_address"};
constexpr Check_site save_input_sections_site{"output/output.cc", 4321, "save_input_sections"};

// X rounded up to a multiple of ALIGN, a power of two; 0 leaves X.
uint64_t align_up(uint64_t x, uint64_t align) { return align == 0 ? x : (x + align - 1) & -align; }

// align_up that refuses to wrap past 64 bits.
bool align_up_checked(uint64_t x, uint64_t align, uint64_t* result) {
  // The limit is the largest X whose sum with ALIGN - 1 still fits. For ALIGN 16 it is 2^64 - 16,
  // itself a multiple of 16 and so returned unchanged; one more would round up to 2^64 and wrap to
  // 0.
  if (align != 0 && x > ~uint64_t{0} - (align - 1)) return false;
  *result = align_up(x, align);
  return true;
}

// X aligned up as a section offset; false when that lies beyond the
// largest offset a section can have.
bool aligned_offset(uint64_t x, uint64_t align, int64_t* offset) {
  uint64_t aligned;
  // The wrap test comes first because a wrapped result would be small and pass the INT64_MAX test.
  // OFFSET is left untouched on failure.
  if (!align_up_checked(x, align, &aligned) || aligned > uint64_t{INT64_MAX}) return false;
  *offset = static_cast<int64_t>(aligned);
  return true;
}

void store16(unsigned char* p, uint16_t value, bool big_endian) {
  for (int i = 0; i < 2; ++i)
    p[big_endian ? 1 - i : i] = static_cast<unsigned char>(value >> (8 * i));
}

void store32(unsigned char* p, uint32_t value, bool big_endian) {
  for (int i = 0; i < 4; ++i)
    p[big_endian ? 3 - i : i] = static_cast<unsigned char>(value >> (8 * i));
}

// Copies the target's code fill of LENGTH bytes to DESTINATION.
void write_code_fill(unsigned char* destination, uint64_t length) {
  // The copy goes by LENGTH and not by fill.size(), so code_fill must return at least LENGTH
  // bytes.
  std::string fill = Run_context::target().code_fill(length);
  memcpy(destination, fill.data(), length);
}

// SIZE zero bytes, and one more so that an empty section still has a
// buffer; running out of memory ends the run with its report.
std::unique_ptr<unsigned char[]> zeroed_buffer(uint64_t size) {
  // Refusing SIZE_MAX itself keeps SIZE + 1 from wrapping to 0 and the conversion to size_t from
  // losing bits.
  if (size >= SIZE_MAX) report_out_of_memory();
  unsigned char* bytes = new_bytes_or_die(size + 1);
  memset(bytes, 0, size + 1);
  // The unique_ptr releases the bytes with delete[], so they must come from new[].
  return std::unique_ptr<unsigned char[]>(bytes);
}

// The options test comes with the flag so that free lists and fillers can run before any options
// are published, just without a trace.
bool incremental_tracing() {
  return is_debugging_enabled(DEBUG_INCREMENTAL) && Run_context::published_options() != nullptr;
}

}  // namespace

// As a free function this can be called where Output_section is only forward-declared. The address
// must already be set, or address() fails its check.
uint64_t output_section_address_of(const Output_section* section) { return section->address(); }

// Output_data

void Output_data::fix_data_size() {
  // Only a final size can be fixed.
  VARN_CHECK(is_data_size_valid(), fix_data_size_site);
  // From here on reset_placement leaves the size valid, and set_data_size refuses another one.
  flags_ |= flag_data_size_fixed;
}

// Output_section_data

void Output_section_data::set_output_section(Output_section* section) {
  // A piece belongs to one section for life; attaching it a second time, even to the same section,
  // fails here.
  VARN_CHECK(output_section_ == nullptr, set_output_section_site);
  output_section_ = section;
}

// A piece has no index of its own and reports its section's, so the piece must be attached and the
// section must have been given its index.
unsigned int Output_section_data::do_out_shndx() const {
  VARN_CHECK(output_section_ != nullptr, data_out_shndx_site);
  return output_section_->out_shndx();
}

// Output_data_const

void write_repeated_pattern(unsigned char* out, const std::string& pattern, uint64_t length) {
  // With nothing to write, neither OUT nor PATTERN is looked at. For any other length PATTERN must
  // not be empty: done would stay 0 and the loop below would not end.
  if (length == 0) return;
  uint64_t done = std::min<uint64_t>(pattern.size(), length);
  memcpy(out, pattern.data(), done);
  // Whole copies of what is already written, doubling each time.
  while (done < length) {
    // Until the last step done is a multiple of the pattern size, so copying from the start of OUT
    // keeps the pattern in phase. Three bytes repeated to 10 grow as 3, 6, then 10 with a last
    // step of 4. Since step is at most done, source and destination do not overlap.
    uint64_t step = std::min(done, length - done);
    memcpy(out + done, out, step);
    done += step;
  }
}

void Output_data_const::do_write(Image_output_file* image) {
  // The piece needs its file offset by now, and the whole range must lie inside the image, which
  // get_output_view checks.
  write_repeated_pattern(image->get_output_view(offset(), data_size()), data_, data_size());
}

void Output_data_const::do_write_to_buffer(unsigned char* buffer) {
  write_repeated_pattern(buffer, data_, data_size());
}

void Output_data_const::do_print_to_mapfile(Map_file_writer* mapfile) const {
  mapfile->write_data_line(this, _("** fill"));
}

void Output_data_zero_fill::do_write_to_buffer(unsigned char* buffer) {
  // do_write leaves the image alone, but here the zeros are stored, so the result does not depend
  // on what the buffer held.
  memset(buffer, 0, data_size());
}

// This line is not translated.
void Output_data_zero_fill::do_print_to_mapfile(Map_file_writer* mapfile) const {
  mapfile->write_data_line(this, "** zero fill");
}

// Hole fillers

void Output_fill_debug_line::do_write(Image_output_file* image, int64_t offset,
                                      uint32_t length) const {
  if (incremental_tracing())
    VARN_DEBUG(DEBUG_INCREMENTAL, "fill_debug_line(%08lx, %08lx)", static_cast<long>(offset),
               static_cast<unsigned long>(length));
  // The minimum of 29 is the size of the fixed header written below, so the subtractions from
  // LENGTH cannot wrap and no store passes the end of the view.
  VARN_CHECK(length >= static_cast<uint32_t>(do_smallest_hole()), fill_debug_line_site);
  unsigned char* view = image->get_output_view(offset, length);
  // A version 3 line-table header that covers the whole hole and has no
  // line program.
  static constexpr unsigned char opcode_lengths[12] = {0, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 1};
  // The unit length does not count its own four bytes: a 29-byte hole stores 25.
  store32(view, length - 4, big_endian_);
  store16(view + 4, 3, big_endian_);
  // The header length counts from byte 10 to the end of the hole, which leaves no bytes for a line
  // program. A 29-byte hole stores 19.
  store32(view + 6, length - 10, big_endian_);
  view[10] = 1;   // minimum_instruction_length
  view[11] = 0;   // default_is_stmt
  view[12] = 0;   // line_base
  view[13] = 5;   // line_range
  view[14] = 13;  // opcode_base
  // An opcode_base of 13 calls for 12 lengths, one for each standard opcode from 1 to 12. They
  // take bytes 15 to 26.
  memcpy(view + 15, opcode_lengths, sizeof opcode_lengths);
  view[27] = 0;  // no include directories
  view[28] = 0;  // no file names
  // The padding lies within the stated header length, so a reader that honours that length skips
  // it and does not run it as opcodes.
  memset(view + 29, 7, length - 29);
}

void Output_fill_debug_info::do_write(Image_output_file* image, int64_t offset,
                                      uint32_t length) const {
  if (incremental_tracing())
    VARN_DEBUG(DEBUG_INCREMENTAL, "fill_debug_info(%08lx, %08lx)", static_cast<long>(offset),
               static_cast<unsigned long>(length));
  // The minimum is the unit header alone: 11 bytes, or 23 with a type unit's 8-byte signature and
  // 4-byte type offset. The length field again leaves out its own four bytes.
  VARN_CHECK(length >= static_cast<uint32_t>(do_smallest_hole()), fill_debug_info_site);
  unsigned char* view = image->get_output_view(offset, length);
  // A version 4 unit with no entries; a type unit's signature and type
  // offset stay zero.
  store32(view, length - 4, big_endian_);
  store16(view + 4, 4, big_endian_);
  // The unit's offset into the abbreviation table. No entry follows that would look up an
  // abbreviation there.
  store32(view + 6, 0, big_endian_);
  view[10] = 4;
  // Beyond the header, zero bytes read as null entries, so a hole of any larger size still parses
  // as a unit without content.
  memset(view + 11, 0, length - 11);
}

// Free_list

unsigned int Free_list::num_allocates = 0;
// Counts each hole looked at; set against num_allocates it tells how long the searches are.
unsigned int Free_list::num_free_list_visits = 0;
unsigned int Free_list::num_holes_inserted = 0;

void Free_list::init(int64_t length, bool extend) {
  list_.clear();
  // Holes are half-open ranges, kept in ascending order by allocate, so the first fit is also the
  // lowest. The smallest hole size is not reset here and carries over from before.
  list_.push_back(Hole{0, length});
  last_visited_ = list_.end();
  extend_ = extend;
  length_ = length;
}

uint64_t Free_list::allocate(uint64_t length, uint64_t align, uint64_t minoff) {
  if (incremental_tracing())
    VARN_DEBUG(DEBUG_INCREMENTAL, "Free_list::allocate(%08lx, %d, %08lx)",
               static_cast<unsigned long>(length), static_cast<int>(align),
               static_cast<unsigned long>(minoff));
  constexpr uint64_t none = ~uint64_t{0};
  // An empty request takes no room: it changes neither the list nor the counters and gets MINOFF
  // aligned, even when that lies past the end of the section.
  if (length == 0) {
    uint64_t start;
    return align_up_checked(minoff, align, &start) ? start : none;
  }
  ++num_allocates;
  // A piece that could only lie beyond the largest offset fits nowhere.
  if (length > uint64_t{INT64_MAX} || minoff > uint64_t{INT64_MAX}) return none;
  // Without a smallest hole, remnants of up to three bytes are not kept.
  const int64_t fuzz = min_hole_ <= 0 ? 3 : 0;
  // Both conversions keep their value because larger numbers were turned away above.
  const int64_t want = static_cast<int64_t>(length);
  const int64_t least = static_cast<int64_t>(minoff);
  for (auto hole = list_.begin(); hole != list_.end(); ++hole) {
    ++num_free_list_visits;
    int64_t start;
    if (!aligned_offset(static_cast<uint64_t>(std::max(hole->start, least)), align, &start))
      continue;
    // The hole left before the piece must be no smaller than the smallest
    // hole either, as the one left after it: move the piece up past one.
    if (start > hole->start && start - hole->start < min_hole_ &&
        !aligned_offset(static_cast<uint64_t>(hole->start) + static_cast<uint64_t>(min_hole_),
                        align, &start))
      continue;
    // Tested before the addition, since overflow of a signed sum is undefined.
    if (want > INT64_MAX - start) continue;
    int64_t end = start + want;
    // Only a hole that reaches the end of the section can grow. Growing makes its end equal to the
    // piece's end, so the next test cannot reject the piece after length_ has changed. With length
    // 100 and a hole [80, 100), 40 bytes at 80 move both ends to 120.
    if (end > hole->end && hole->end == length_ && extend_) {
      length_ = end;
      hole->end = end;
    }
    // Skips a hole that is too short, and one whose rest would be smaller than the smallest hole.
    // With a minimum of 11 and a hole ending at 100, a piece may end at 89 or below, or exactly at
    // 100.
    if (end != hole->end && end > hole->end - min_hole_) continue;
    // Written so that no sum passes the largest offset.
    const bool nothing_before = start - fuzz <= hole->start;
    // Remnants within the fuzz are given up. In a hole [5, 40), 30 bytes aligned to 4 take [8,
    // 38); the 3 bytes before and 2 after are dropped and the hole is erased. With a smallest hole
    // set the fuzz is 0, and only an exact fit counts as nothing.
    const bool nothing_after = hole->end - fuzz <= end;
    if (nothing_before && nothing_after) {
      // This invalidates the iterator; the loop must not advance after it, and the return below
      // sees to that.
      list_.erase(hole);
    } else if (nothing_before) {
      hole->start = end;
    } else if (nothing_after) {
      hole->end = start;
    } else {
      // The front part goes in before the current hole, which keeps the rest, so the order stays
      // ascending. Taking [20, 50) from [0, 100) leaves [0, 20) and [50, 100).
      list_.insert(hole, Hole{hole->start, start});
      ++num_holes_inserted;
      hole->start = end;
    }
    return static_cast<uint64_t>(start);
  }
  if (!extend_) return none;
  int64_t start;
  if (!aligned_offset(static_cast<uint64_t>(length_), align, &start)) return none;
  // A minimum beyond the end places the piece there; the space up to it
  // is a hole, held to the same smallest size as the remnants above.
  const bool past_end = least > start;
  // With length 100, MINOFF 200 and ALIGN 16, the aligned end is 112, below the minimum, so the
  // piece goes to 208 and [100, 208) becomes a hole.
  if (past_end) {
    if (!aligned_offset(minoff, align, &start)) return none;
    if (start - length_ < min_hole_ &&
        !aligned_offset(static_cast<uint64_t>(length_) + static_cast<uint64_t>(min_hole_), align,
                        &start))
      return none;
  }
  if (want > INT64_MAX - start) return none;
  if (past_end && start - length_ > fuzz) {
    list_.push_back(Hole{length_, start});
    ++num_holes_inserted;
  }
  // Updated last, because the hole pushed above starts at the old length.
  length_ = start + want;
  return static_cast<uint64_t>(start);
}

// Output_section::Input_section

Relobj* Output_section::Input_section::relobj() const {
  if (is_input_section()) return u_.relobj;
  if (is_relaxed_input_section()) return relaxed_input_section()->relobj();
  if (is_merge_section()) {
    // The entry's code is what vouches for this cast: an entry with a merge code must hold an
    // Output_merge_base.
    Relobj* object = static_cast<Output_merge_base*>(u_.posd)->first_relobj();
    VARN_CHECK(object != nullptr, merge_relobj_site);
    return object;
  }
  check_failed<data_relobj_site>();
}

unsigned int Output_section::Input_section::shndx() const {
  if (is_input_section()) return shndx_;
  if (is_relaxed_input_section()) return relaxed_input_section()->shndx();
  if (is_merge_section()) {
    const auto* merge = static_cast<Output_merge_base*>(u_.posd);
    // The object tells whether an input section was recorded; without one, first_shndx is still
    // the -1U it started with.
    VARN_CHECK(merge->first_relobj() != nullptr, merge_shndx_site);
    return merge->first_shndx();
  }
  check_failed<data_shndx_site>();
}

uint64_t Output_section::Input_section::addralign() const {
  // The field holds the exponent plus one, which keeps 0 free for "none stored". An alignment of
  // 16 is stored as 5 and comes back as 1 << 4. A stored value, even 1, overrides the piece's own
  // alignment.
  if (p2align_ != 0) return uint64_t{1} << (p2align_ - 1);
  if (is_piece()) return u_.posd->addralign();
  return 0;
}

uint64_t Output_section::Input_section::data_size() const {
  // For pieces size_ is not the size: merged entries keep their entry size there. A piece is asked
  // itself and must have its final size.
  if (is_input_section()) return size_;
  return u_.posd->data_size();
}

// Output_section

Output_section::Output_section(const char* name, uint64_t flags) : name_(name), flags_(flags) {
  // An unallocated section has address 0 from the start.
  if (flags == 0) set_address(0);
}

// Defined here, where Output_section_saved_state is a complete type, as the unique_ptr that
// deletes it requires.
Output_section::~Output_section() = default;

void Output_section::set_name(const char* name) {
  VARN_CHECK((flags_ & elf::SHF_ALLOC) == 0, set_name_alloc_site);
  VARN_CHECK(!is_data_size_valid(), set_name_size_site);
  name_ = name;
}

void Output_section::attach_section_data(Output_section_data* piece) {
  // Whatever the section had accumulated before its first entry stays in front of it; the sizing
  // and writing walks start at this offset.
  if (input_sections_.empty()) first_input_offset_ = current_data_size_for_child();
  input_sections_.push_back(Input_section(piece));
  const uint64_t piece_align = piece->addralign();
  if (piece_align > addralign_) addralign_ = piece_align;
  // The link is set before the hook runs, so the hook can already reach the section through the
  // piece.
  piece->set_output_section(this);
  piece->do_attached_to_section(this);

  // A piece that cannot tell its size yet adds nothing to the running size; the sizing walks count
  // it later.
  if (!piece->is_data_size_valid()) {
    if (!has_fixed_layout_) return;
    piece->set_address(address());
    piece->set_file_offset(0);
    return;
  }
  if (!has_fixed_layout_) {
    set_current_data_size_for_child(align_up(current_data_size_for_child(), piece_align) +
                                    piece->data_size());
    return;
  }

  uint64_t offset = 0;
  // An empty piece takes nothing from the free list and sits at the start of the section.
  if (piece->data_size() != 0) {
    offset = free_list_.allocate(piece->data_size(), piece_align, 0);
    if (offset == ~uint64_t{0})
      report_fatal_exit2(_("out of patch space in section %s; relink with --incremental-full"),
                         name_);
  }
  piece->set_address(address() + offset);
  piece->set_file_offset(this->offset() + static_cast<int64_t>(offset));
  piece->finalize_data_size();
}

// A piece must have its final size by now, as data_size() checks. Unlike attach_section_data, this
// leaves first_input_offset_ and the piece's link to its section as they are.
void Output_section::add_script_input_section(const Input_section& entry) {
  const uint64_t align = entry.addralign();
  if (align > addralign_) addralign_ = align;
  set_current_data_size_for_child(align_up(current_data_size_for_child(), align) +
                                  entry.data_size());
  input_sections_.push_back(entry);
  // Once the maps are invalidated they are no longer kept up. While they are valid, a second
  // relaxed piece for the same object and index fails the check.
  if (lookup_maps_valid_ && entry.is_relaxed_input_section()) {
    Output_relaxed_input_section* relaxed = entry.relaxed_input_section();
    bool inserted =
        relaxed_map_.emplace(std::make_pair(relaxed->relobj(), relaxed->shndx()), relaxed).second;
    VARN_CHECK(inserted, add_relaxed_site);
  }
}

void Output_section::create_postprocessing_buffer() {
  postprocessing_buffer_size_ = current_data_size_for_child();
  // Even at size 0 the storage is not null, so postprocessing_buffer() accepts the buffer of an
  // empty section.
  postprocessing_buffer_storage_ = zeroed_buffer(postprocessing_buffer_size_);
  postprocessing_buffer_ = postprocessing_buffer_storage_.get();
}

void Output_section::set_transformed_data_size(uint64_t size) {
  // The running size and the final size share one field, so it must be saved before set_data_size
  // overwrites it.
  contents_size_ = current_data_size_for_child();
  set_data_size(size);
  has_transformed_size_ = true;
}

void Output_section::write_to_postprocessing_buffer() {
  VARN_CHECK(requires_postprocessing_, buffer_postprocessing_site);
  // Code fills come either from the recorded list or from the gaps found while writing; a section
  // must not use both.
  VARN_CHECK(!code_fills_at_write_ || fills_.empty(), buffer_fills_site);
  // Called only for its check that a buffer has been made.
  postprocessing_buffer();
  // The buffer follows the running size and whatever the fills and pieces
  // cover, so nothing is written past it.
  uint64_t size = current_data_size_for_child();
  for (const Fill& fill : fills_) size = std::max(size, fill.section_offset + fill.length);
  // This walk must step exactly as the copying loop below does, or the buffer could end before the
  // last piece.
  uint64_t end = first_input_offset_;
  for (const Input_section& entry : input_sections_)
    end = align_up(end, entry.addralign()) + entry.data_size();
  size = std::max(size, end);
  if (size > postprocessing_buffer_size_) {
    std::unique_ptr<unsigned char[]> grown = zeroed_buffer(size);
    // The copy has to precede the move, which frees the old storage; the raw pointer is then set
    // again to the new one.
    memcpy(grown.get(), postprocessing_buffer_, postprocessing_buffer_size_);
    postprocessing_buffer_storage_ = std::move(grown);
    postprocessing_buffer_ = postprocessing_buffer_storage_.get();
    postprocessing_buffer_size_ = size;
  }
  unsigned char* buffer = postprocessing_buffer();
  for (const Fill& fill : fills_) write_code_fill(buffer + fill.section_offset, fill.length);
  uint64_t off = first_input_offset_;
  for (const Input_section& entry : input_sections_) {
    uint64_t aligned = align_up(off, entry.addralign());
    if (code_fills_at_write_ && aligned != off) write_code_fill(buffer + off, aligned - off);
    // Input sections are stepped over: their room is counted, but their bytes are not written
    // here.
    if (entry.is_piece()) entry.output_section_data()->write_to_buffer(buffer + aligned);
    off = aligned + entry.data_size();
  }
}

void Output_section::do_write(Image_output_file* image) {
  VARN_CHECK(!requires_postprocessing_, write_postprocessing_site);
  VARN_CHECK(!code_fills_at_write_ || fills_.empty(), write_fills_site);
  const int64_t start = offset();
  for (const Fill& fill : fills_)
    write_code_fill(
        image->get_output_view(start + static_cast<int64_t>(fill.section_offset), fill.length),
        fill.length);

  // Here the walk aligns file offsets, while sizing aligned offsets within the section. The two
  // agree when the section's file offset is a multiple of each entry's alignment.
  int64_t off = start + static_cast<int64_t>(first_input_offset_);
  for (const Input_section& entry : input_sections_) {
    int64_t aligned = static_cast<int64_t>(align_up(static_cast<uint64_t>(off), entry.addralign()));
    if (code_fills_at_write_ && aligned != off)
      write_code_fill(image->get_output_view(off, static_cast<uint64_t>(aligned - off)),
                      static_cast<uint64_t>(aligned - off));
    // The piece writes at its own file offset, set during sizing; the walk serves only to find the
    // gaps between entries.
    if (entry.is_piece()) entry.output_section_data()->write(image);
    off = aligned + static_cast<int64_t>(entry.data_size());
  }

  if (hole_filler_ != nullptr) {
    // What is still in the free list was given to no piece, so it gets filler contents that keep
    // the section parseable.
    for (const Free_list::Hole& hole : free_list_.holes())
      hole_filler_->write(image, start + hole.start, static_cast<uint32_t>(hole.end - hole.start));
    // The final size includes the patch space, which lies at its end: with size 1264 and patch
    // space 264, the filler starts 1000 bytes into the section.
    if (patch_space_ > 0)
      hole_filler_->write(
          image, start + static_cast<int64_t>(current_data_size_for_child() - patch_space_),
          static_cast<uint32_t>(patch_space_));
  }
}

uint64_t Output_section::do_load_address() const {
  VARN_CHECK(has_load_address_, section_load_address_site);
  return load_address_;
}

unsigned int Output_section::do_out_shndx() const {
  VARN_CHECK(out_shndx_ != -1U, section_out_shndx_site);
  return out_shndx_;
}

void Output_section::do_set_out_shndx(unsigned int shndx) {
  // -1U marks an index not yet given. Setting the same index again is allowed, changing it is not.
  VARN_CHECK(out_shndx_ == -1U || out_shndx_ == shndx, section_set_out_shndx_site);
  out_shndx_ = shndx;
}

void Output_section::do_compute_provisional_size() {
  if (input_sections_.empty()) return;
  // Sorting comes before the walk because the padding between entries depends on their order.
  if (must_sort_ || input_section_order_specified_) sort_attached_input_sections();
  uint64_t off = first_input_offset_;
  for (Input_section& entry : input_sections_) {
    off = align_up(off, entry.addralign());
    if (entry.is_input_section()) {
      off += entry.data_size();
    } else {
      Output_section_data* piece = entry.output_section_data();
      if (!piece->is_data_size_valid()) piece->compute_provisional_size();
      // Reads the piece's running size, which may still change, or its final size if it has one.
      // The section's own size likewise stays open.
      off += piece->current_data_size_for_child();
    }
  }
  set_current_data_size_for_child(off);
}

void Output_section::set_final_data_size() {
  uint64_t size = current_data_size_for_child();
  if (!input_sections_.empty()) {
    if (must_sort_ || input_section_order_specified_) sort_attached_input_sections();
    // Address and file offset of the section must be set before its size is made final, unless it
    // has no entries.
    const uint64_t start_address = address();
    const int64_t start_offset = offset();
    uint64_t off = first_input_offset_;
    for (Input_section& entry : input_sections_) {
      off = align_up(off, entry.addralign());
      if (entry.is_input_section()) {
        // An input section is given its offset within the section, not an address.
        entry.relobj()->set_section_offset(entry.shndx(), off);
      } else {
        Output_section_data* piece = entry.output_section_data();
        // Placement comes before finalizing, so a piece can use its address and offset when it
        // computes its size. Its size is read only afterwards, to advance the walk.
        piece->set_address(start_address + off);
        piece->set_file_offset(start_offset + static_cast<int64_t>(off));
        piece->finalize_data_size();
      }
      off += entry.data_size();
    }
    size = off;
  }
  if (has_patch_space_ && Run_context::incremental_mode() == 2) size = add_patch_space(size);
  set_data_size(size);
}

uint64_t Output_section::add_patch_space(uint64_t size) {
  const double fraction = Run_context::options().incremental_patch.value;
  // Truncated toward zero, the product must be a 32-bit count; a negative,
  // huge or NaN fraction is refused, never converted into a wrapped size.
  const long double product = static_cast<long double>(size) * fraction;
  uint64_t new_size = 0;
  // A NaN fraction fails both comparisons and so ends up refused. The upper bound is 2^32, so the
  // truncated product fits 32 bits.
  bool fits = fraction >= 0 && product < 4294967296.0L;
  if (fits) {
    uint32_t extra = static_cast<uint32_t>(product);
    // A smaller space could not be filled, as the filler checks its minimum when it writes.
    if (hole_filler_ != nullptr && extra < static_cast<uint32_t>(hole_filler_->minimum_hole_size()))
      extra = static_cast<uint32_t>(hole_filler_->minimum_hole_size());
    // Rounding to the section's alignment adds to the space. Size 1000 with fraction 0.25 and
    // alignment 16 gives 1250, rounded to 1264, so patch_space_ becomes 264.
    fits = size <= ~uint64_t{0} - extra && align_up_checked(size + extra, addralign_, &new_size);
  }
  if (!fits) {
    report_error(_("patch space of section %s out of range: %g times 0x%llx bytes"), name_,
                 fraction, static_cast<unsigned long long>(size));
    return size;
  }
  patch_space_ = new_size - size;
  VARN_DEBUG(DEBUG_INCREMENTAL, "set_final_data_size: %08lx + %08lx: section %s",
             static_cast<unsigned long>(size), static_cast<unsigned long>(patch_space_), name_);
  return new_size;
}

void Output_section::do_clear_placement() {
  // The next pass sizes the contents again, not what they became.
  if (has_transformed_size_ && !is_data_size_valid()) {
    set_current_data_size_for_child(contents_size_);
    has_transformed_size_ = false;
  }
  // reset_placement has just cleared the address, and an unallocated section goes back to 0 at
  // once, unless it is marked noload.
  if ((flags_ & elf::SHF_ALLOC) == 0 && !is_noload_) set_address(0);
  for (Input_section& entry : input_sections_)
    if (entry.is_piece()) entry.output_section_data()->reset_placement();
  // Taken off again so that the next pass does not add new patch space on top of the old.
  if (patch_space_ > 0) {
    set_current_data_size_for_child(current_data_size_for_child() - patch_space_);
    patch_space_ = 0;
  }
}

// For an unallocated section the clear state is an address of 0, not a missing one, so the base
// class test would not do.
bool Output_section::do_placement_is_clear() const {
  if (is_offset_valid()) return false;
  if ((flags_ & elf::SHF_ALLOC) != 0) return !is_address_valid();
  return is_address_valid() && address() == 0;
}

void Output_section::do_set_tls_offset(uint64_t tls_base) { tls_offset_ = address() - tls_base; }

void Output_section::do_print_to_mapfile(Map_file_writer* mapfile) const {
  mapfile->print_output_section(this);
}

// Output_section_saved_state

void Output_section_saved_state::save_input_sections() {
  saved_.reserve(count_);
  saved_.clear();
  VARN_CHECK(count_ >= list_->size(), save_input_sections_site);
  // The entries are copied, but the pieces they point to are shared with the section, so later
  // changes to a piece show through the saved list too.
  saved_.assign(list_->begin(), list_->begin() + static_cast<ptrdiff_t>(list_->size()));
}

}  // namespace varn
