// Processing one input of a build: classify its sections, pool its strings,
// copy its sections and enter its units into the indexes.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "core/byte_order.h"
#include "core/compressed_output.h"
#include "core/diagnostics.h"
#include "core/dwarf_reader.h"
#include "core/object.h"
#include "tool/bund.h"
#include "tool/bund_index.h"
#include "tool/bund_input.h"
#include "tool/bund_macro.h"
#include "tool/bund_output.h"

namespace varn {

namespace {

constexpr Check_site remap_site{"tool/bund.cc", 1504, "remap_str_offset"};
constexpr Check_site unit_section_site{"tool/bund.cc", 1521, "add_unit_set"};
constexpr uint64_t package_limit = 0xffffffffu;

// The sections of one input, by what they hold.
struct Input_sections {
  uint32_t section_kinds[section_kind_count] = {};
  std::vector<uint32_t> type_unit_sections;
  uint32_t string_section = 0;
  uint32_t cu_index_section = 0;
  uint32_t tu_index_section = 0;
};

// Where the suffix of a section's name puts it: a section kind, or one of
// these.
enum : uint32_t {
  string_slot = section_kind_count,
  cu_index_slot,
  tu_index_slot,
  slot_count,
};

struct Section_rule {
  std::string_view suffix;
  uint32_t slot;
};

constexpr Section_rule section_rules[] = {
    {"info.dwo", DW_SECT_INFO},
    {"types.dwo", DW_SECT_TYPES},
    {"abbrev.dwo", DW_SECT_ABBREV},
    {"line.dwo", DW_SECT_LINE},
    {"loc.dwo", DW_SECT_LOC},
    {"str.dwo", string_slot},
    {"str_offsets.dwo", DW_SECT_STR_OFFSETS},
    {"macinfo.dwo", DW_SECT_MACINFO},
    {"macro.dwo", DW_SECT_MACRO},
    {"cu_index", cu_index_slot},
    {"tu_index", tu_index_slot},
};

// The unit's own macro information comes first: the compiler puts what
// headers define in further sections after it.
bool keeps_first(uint32_t slot) { return slot == DW_SECT_MACINFO || slot == DW_SECT_MACRO; }

// Sorts the sections of INPUT by the suffix of their names.  Of several
// sections of one kind but the type units, one is kept, with a warning:
// a split object gives no place to the others.
Input_sections classify_sections(Package_input* input) {
  Sized_relobj_dwo<32, false>* object = input->object();
  Input_sections sections;
  uint32_t kept[slot_count] = {};
  uint32_t seen[slot_count] = {};
  unsigned int count = object->shnum();
  std::string_view suffix;
  for (unsigned int i = 1; i < count; ++i) {
    if (!debug_section_name_suffix(object, i, &suffix)) continue;
    for (const Section_rule& rule : section_rules) {
      if (suffix != rule.suffix) continue;
      check_section_type(input, i);
      if (rule.slot == DW_SECT_TYPES) {
        sections.type_unit_sections.push_back(i);
      } else {
        ++seen[rule.slot];
        if (kept[rule.slot] == 0 || !keeps_first(rule.slot)) kept[rule.slot] = i;
      }
      break;
    }
  }

  for (uint32_t slot = 0; slot < slot_count; ++slot) {
    if (seen[slot] < 2) continue;
    std::string name = object->get_section_name(kept[slot]);
    unsigned int left_out = seen[slot] - 1;
    if (keeps_first(slot))
      report_warning(_("%s: %u %s sections left out: only the first is packaged, since a split "
                       "object gives no way to place the others"),
                     input->name(), left_out, name.c_str());
    else
      report_warning(_("%s: %u %s sections left out: only the last is packaged, since a split "
                       "object gives no way to place the others"),
                     input->name(), left_out, name.c_str());
  }
  for (uint32_t kind = DW_SECT_INFO; kind < section_kind_count; ++kind)
    if (kind != DW_SECT_TYPES) sections.section_kinds[kind] = kept[kind];
  sections.string_section = kept[string_slot];
  sections.cu_index_section = kept[cu_index_slot];
  sections.tu_index_section = kept[tu_index_slot];
  return sections;
}

// Pools every string of the input's string section and records where each
// one went.
void pool_strings(Package_input* input, Bund_output_file* output, uint32_t shndx,
                  bool keep_strings) {
  Object* object = input->object();
  auto kept = std::make_unique<Section_contents>(object, shndx);
  const Section_contents& contents = *kept;
  const char* bytes = reinterpret_cast<const char*>(contents.bytes());
  uint64_t length = contents.length();
  std::vector<String_offset_pair>& pairs = input->string_offset_pairs();
  if (bytes != nullptr && length != 0) {
    if (bytes[length - 1] != '\0')
      report_fatal(_("%s: last entry in string section '%s' is not null terminated"), input->name(),
                   object->get_section_name(shndx).c_str());
    Stringpool& pool = output->string_pool();
    // First where each string lies and its hash, in one pass over the
    // bytes (done already when the input was read ahead); then the lookups,
    // each string's slot and pooled string fetched some strings ahead, so
    // that the lookups overlap their waits on memory.
    const Read_ahead_file* ahead = input->read_ahead();
    Section_string_list found;
    const Section_string_list* found_ahead =
        ahead != nullptr && !contents.owned() && ahead->string_section_size == length &&
                contents.bytes() == ahead->bytes + ahead->string_section_offset
            ? &ahead->strings
            : nullptr;
    if (found_ahead == nullptr && !find_section_strings(bytes, length, &found))
      report_out_of_memory();
    const Section_string_list& strings = found_ahead != nullptr ? *found_ahead : found;
    constexpr size_t recent_ahead = 80;
    constexpr size_t slot_ahead = 64;
    constexpr size_t string_ahead = 32;
    pairs.reserve(strings.size() + 1);
    for (size_t i = 0; i < strings.size(); ++i) {
      if (i + recent_ahead < strings.size()) pool.prefetch_recent(strings[i + recent_ahead].hash);
      if (i + slot_ahead < strings.size()) pool.prefetch_slot(strings[i + slot_ahead].hash);
      if (i + string_ahead < strings.size()) pool.prefetch_string(strings[i + string_ahead].hash);
      const Section_string& string = strings[i];
      const char* p = bytes + string.offset;
      Stringpool::Key key;
      if (pool.next_offset() + string.length + 1 > package_limit &&
          pool.lookup_string(p, &key) == nullptr)
        output->report_too_large(".debug_str.dwo");
      uint32_t output_offset = pool.add_copy_for_offset(p, string.length, string.hash, &key);
      pairs.push_back(String_offset_pair{string.offset, output_offset});
      if (string.length == 0) {
        uint64_t run_end = i + 1 < strings.size() ? strings[i + 1].offset : length;
        if (run_end - string.offset > 1)
          input->empty_string_runs().push_back(static_cast<uint32_t>(pairs.size() - 1));
      }
    }
    if (!strings.empty()) output->set_have_strings();
  }
  pairs.push_back(String_offset_pair{static_cast<uint32_t>(length), 0});
  // Read once, also when it had to be inflated.
  if (keep_strings) input->keep_strings(std::move(kept));
}

// The signature of the first unit of a type-unit section when its header is
// that of a DWARF 4 type unit with 32-bit offsets, else 0: a guess for
// fetching ahead, never used as the unit's signature.
uint64_t peek_type_signature(Object* object, unsigned int shndx) {
  uint64_t length;
  const unsigned char* bytes = object->get_section_contents(shndx, &length, false);
  if (length < 19 || load_uint<uint32_t>(bytes, false) == 0xffffffffu ||
      load_uint<uint16_t>(bytes + 4, false) != 4)
    return 0;
  return load_uint<uint64_t>(bytes + 11, false);
}

// Copies a unit's bytes into the package and enters it into an index.  The
// sections the units share are copied when the first unit is entered, so
// that an input whose units are all in the package already adds no bytes.
class Unit_reader : public Dwarf_info_reader {
 public:
  Unit_reader(bool is_types, Package_input* input, unsigned int shndx,
              const uint32_t* section_kinds, Bund_output_file* output, const Dwo_file_entry& entry)
      : Dwarf_info_reader(is_types, input->object(), nullptr, 0, shndx, 0, 0),
        input_(input),
        section_kinds_(section_kinds),
        output_(output),
        entry_(entry) {
    set_abbrev_shndx(section_kinds[DW_SECT_ABBREV]);
  }

  size_t compilation_units() const { return compilation_units_; }

 protected:
  void handle_compilation_unit(uint64_t, uint64_t unit_length, Dwarf_entry* die) override {
    check_version();
    if (unit_length == 0) return;
    // A unit whose first DIE cannot be read has been reported as corrupt;
    // without its dwo_id it cannot be entered.
    if (!die->read_attributes()) return;
    ++compilation_units_;
    uint64_t dwo_id = die->unsigned_attribute(DW_AT_GNU_dwo_id);
    if (!belongs_to_program(dwo_id)) return;
    if (cu_entry_present(output_, dwo_id, input_->name())) return;
    auto unit = new_unit(dwo_id);
    // Written at once; the bytes stay the reader's.
    uint32_t offset = output_->add_contribution(
        DW_SECT_INFO, const_cast<unsigned char*>(unit_start()), unit_length);
    unit->contribution[DW_SECT_INFO] = {offset, static_cast<uint32_t>(unit_length)};
    add_cu_entry(output_, std::move(unit), input_->name());
  }

  void handle_type_unit(uint64_t, uint64_t unit_length, uint64_t, uint64_t signature,
                        Dwarf_entry*) override {
    check_version();
    if (unit_length == 0) return;
    if (find_type_unit(output_, signature)) return;
    auto unit = new_unit(signature);
    uint32_t offset = output_->copy_contribution(DW_SECT_TYPES, unit_start(), unit_length);
    unit->contribution[DW_SECT_TYPES] = {offset, static_cast<uint32_t>(unit_length)};
    add_tu_entry(output_, std::move(unit));
  }

 private:
  void check_version() {
    if (cu_version() >= 5) report_dwarf5_split_units(input_->name());
  }

  // Whether a unit of DWO_ID is the one the program's skeleton expects in
  // this file; a file left from another build is reported, since the
  // program's own unit is then missing.
  bool belongs_to_program(uint64_t dwo_id) {
    if (entry_.program == nullptr || entry_.dwo_id == 0 || dwo_id == entry_.dwo_id) return true;
    report_error(_("%s: the unit's dwo_id is 0x%llx, but %s records 0x%llx: the file does not "
                   "belong to this build of %s"),
                 input_->name(), static_cast<unsigned long long>(dwo_id), entry_.program,
                 static_cast<unsigned long long>(entry_.dwo_id), entry_.program);
    return false;
  }

  // A record for a unit that enters the package, with the shared sections'
  // contributions, copied now when no unit before it needed them.
  std::unique_ptr<Unit_record> new_unit(uint64_t signature) {
    if (!shared_copied_) {
      for (uint32_t kind = DW_SECT_ABBREV; kind < section_kind_count; ++kind) {
        if (section_kinds_[kind] == 0) continue;
        Section_bounds bounds =
            kind == DW_SECT_MACRO ? copy_macro_section(input_, output_, section_kinds_)
                                  : copy_input_section(input_, output_, section_kinds_[kind], kind);
        unit_template_[kind] = {bounds.offset, bounds.size};
      }
      shared_copied_ = true;
    }
    auto unit = std::make_unique<Unit_record>();
    unit->signature = signature;
    for (uint32_t kind = DW_SECT_ABBREV; kind < section_kind_count; ++kind)
      unit->contribution[kind] = unit_template_[kind];
    return unit;
  }

  Package_input* input_;
  const uint32_t* section_kinds_;
  Bund_output_file* output_;
  const Dwo_file_entry& entry_;
  size_t compilation_units_ = 0;
  bool shared_copied_ = false;
  Unit_contribution unit_template_[section_kind_count] = {};
};

}  // namespace

void report_dwarf5_split_units(const char* file) {
  report_fatal(_("%s: DWARF 5 split units are not supported; compile with -gdwarf-4 to make "
                 "split units that can be packaged"),
               file);
}

namespace {

// The first pair of INPUT whose input offset is not below OFFSET.
std::vector<String_offset_pair>::const_iterator first_pair_from(Package_input* input,
                                                                uint32_t offset) {
  const std::vector<String_offset_pair>& pairs = input->string_offset_pairs();
  return std::lower_bound(
      pairs.begin(), pairs.end(), offset,
      [](const String_offset_pair& pair, uint32_t value) { return pair.input_offset < value; });
}

// remap_str_offset of OFFSET, FOUND being first_pair_from it.
uint32_t remap_from(Package_input* input, std::vector<String_offset_pair>::const_iterator found,
                    uint32_t offset) {
  const std::vector<String_offset_pair>& pairs = input->string_offset_pairs();
  if (found != pairs.end() && found->input_offset == offset) return found->output_offset;
  if (found == pairs.begin()) return 0;
  const String_offset_pair& before = *(found - 1);
  VARN_CHECK(offset >= before.input_offset, remap_site);
  // Every offset inside a run of empty strings names one of them.
  const std::vector<uint32_t>& runs = input->empty_string_runs();
  if (!runs.empty() && std::binary_search(runs.begin(), runs.end(),
                                          static_cast<uint32_t>(found - 1 - pairs.begin())))
    return before.output_offset;
  return before.output_offset + (offset - before.input_offset);
}

}  // namespace

uint32_t remap_str_offset(Package_input* input, uint32_t offset) {
  if (input->string_offset_pairs().empty()) return 0;
  return remap_from(input, first_pair_from(input, offset), offset);
}

void remap_string_offsets(Package_input* input, unsigned int shndx, uint64_t first_entry,
                          const unsigned char* from, uint64_t length, unsigned char* to) {
  // The closing pair holds the length of the input's string section.
  const std::vector<String_offset_pair>& pairs = input->string_offset_pairs();
  uint32_t strings_length = pairs.back().input_offset;
  Object* object = input->object();
  bool big_endian = object->data_is_big_endian();
  // The entries usually name the strings in their order, so the pair after
  // the last one used is tried before a search.
  size_t next = 0;
  bool reported = false;
  for (uint64_t i = 0; i < length; i += 4) {
    uint32_t input_offset = load_uint<uint32_t>(from + i, big_endian);
    uint32_t remapped;
    if (input_offset >= strings_length) {
      // Mapped past every string, so that readers see a bad offset instead
      // of another input's string.
      remapped = 0xffffffffu;
      if (!reported)
        report_error(_("%s: entry %llu of section '%s' points past the end of the string "
                       "section (offset 0x%x, size 0x%x)"),
                     input->name(), static_cast<unsigned long long>(first_entry + i / 4),
                     object->get_section_name(shndx).c_str(), input_offset, strings_length);
      reported = true;
    } else if (next < pairs.size() && pairs[next].input_offset == input_offset) {
      remapped = pairs[next++].output_offset;
    } else {
      auto found = first_pair_from(input, input_offset);
      remapped = remap_from(input, found, input_offset);
      // The pair after the last one at or before the entry.
      next = static_cast<size_t>(found - pairs.begin()) +
             (found != pairs.end() && found->input_offset == input_offset ? 1 : 0);
    }
    store_uint<uint32_t>(to + i, remapped, big_endian);
  }
}

Section_bounds copy_input_section(Package_input* input, Bund_output_file* output,
                                  unsigned int shndx, uint32_t kind) {
  Section_bounds& bounds = input->section_bounds()[shndx];
  if (bounds.size != 0) return bounds;
  Section_contents contents(input->object(), shndx);
  uint64_t length = contents.length();
  uint32_t offset;
  if (kind == DW_SECT_STR_OFFSETS) {
    if (length % 4 != 0)
      report_fatal(_("%s: .debug_str_offsets.dwo section size not a multiple of 4"), input->name());
    unsigned char* data = output->reserve_contribution(kind, length, &offset);
    remap_string_offsets(input, shndx, 0, contents.bytes(), length, data);
  } else if (contents.owned()) {
    offset = output->add_contribution(kind, contents.release_copy(), length);
  } else {
    offset = output->copy_contribution(kind, contents.bytes(), length);
  }
  bounds = Section_bounds{offset, static_cast<uint32_t>(length)};
  return bounds;
}

namespace {

std::span<const unsigned char> bytes_of(const Section_contents& contents) {
  return {contents.bytes(), static_cast<size_t>(contents.length())};
}

// What the input's macro entries name their strings in: the string
// section kept when its strings were pooled.
std::span<const unsigned char> strings_of(const Package_input* input) {
  const Section_contents* strings = input->strings();
  return strings == nullptr ? std::span<const unsigned char>() : bytes_of(*strings);
}

// Rewrites the macro unit UNIT into the package; false with *FAULT when it
// cannot be read whole.
bool add_macro_unit(Bund_output_file* output, std::span<const unsigned char> unit,
                    const Macro_strings& strings, Section_bounds* copied, Macro_fault* fault) {
  Macro_unit_bytes bytes;
  if (!rewrite_macro_unit(unit, strings, &bytes, fault)) return false;
  uint32_t offset = output->copy_contribution(DW_SECT_MACRO, bytes.data(), bytes.size());
  *copied = Section_bounds{offset, static_cast<uint32_t>(bytes.size())};
  return true;
}

}  // namespace

Section_bounds copy_macro_section(Package_input* input, Bund_output_file* output,
                                  const uint32_t* section_kinds) {
  unsigned int shndx = section_kinds[DW_SECT_MACRO];
  Section_bounds& bounds = input->section_bounds()[shndx];
  Macro_copies& copies = input->macro_copies();
  if (bounds.size != 0 || copies.section_left_out) return bounds;
  Object* object = input->object();
  Section_contents macro(object, shndx);
  Section_contents string_offsets(object, section_kinds[DW_SECT_STR_OFFSETS]);
  Macro_fault fault;
  if (!add_macro_unit(
          output, bytes_of(macro),
          Macro_strings{bytes_of(string_offsets), strings_of(input), object->data_is_big_endian()},
          &bounds, &fault)) {
    copies.section_left_out = true;
    copies.reason = macro_fault_text(fault, 0);
  }
  return bounds;
}

Section_bounds copy_macro_piece(Package_input* input, Bund_output_file* output,
                                const Section_contents& macro, Section_bounds piece,
                                const Section_contents* string_offsets,
                                Section_bounds string_offsets_piece, uint64_t signature) {
  Macro_copies& copies = input->macro_copies();
  if (string_offsets == nullptr) string_offsets_piece = Section_bounds{0, 0};
  auto [found, added] = copies.pieces.try_emplace(
      Macro_copies::Key{piece.offset, piece.size, string_offsets_piece.offset,
                        string_offsets_piece.size},
      Section_bounds{0, 0});
  if (!added) return found->second;
  std::span<const unsigned char> offsets;
  if (string_offsets != nullptr)
    offsets =
        bytes_of(*string_offsets).subspan(string_offsets_piece.offset, string_offsets_piece.size);
  Macro_fault fault;
  if (!add_macro_unit(
          output, bytes_of(macro).subspan(piece.offset, piece.size),
          Macro_strings{offsets, strings_of(input), input->object()->data_is_big_endian()},
          &found->second, &fault) &&
      copies.units_left_out++ == 0) {
    copies.first_unit = signature;
    copies.reason = macro_fault_text(fault, piece.offset);
  }
  return found->second;
}

void report_macro_left_out(Package_input* input) {
  const Macro_copies& copies = input->macro_copies();
  const char* section = section_kind_names[DW_SECT_MACRO];
  if (copies.section_left_out)
    report_warning(_("%s: section %s left out of the package, so the unit has no macro "
                     "information there: %s"),
                   input->name(), section, copies.reason.c_str());
  if (copies.units_left_out == 1)
    report_warning(_("%s: the %s piece of unit 0x%llx left out of the package, so the unit has "
                     "no macro information there: %s"),
                   input->name(), section, static_cast<unsigned long long>(copies.first_unit),
                   copies.reason.c_str());
  else if (copies.units_left_out > 1)
    report_warning(_("%s: the %s pieces of %u units left out of the package, so the units have "
                     "no macro information there; the first, of unit 0x%llx: %s"),
                   input->name(), section, copies.units_left_out,
                   static_cast<unsigned long long>(copies.first_unit), copies.reason.c_str());
}

size_t add_unit_set(Package_input* input, Bund_output_file* output, const uint32_t* section_kinds,
                    bool is_types, const std::vector<uint32_t>& unit_sections,
                    const Dwo_file_entry& entry) {
  for (uint32_t unit_section : unit_sections) VARN_CHECK(unit_section != 0, unit_section_site);
  if (unit_sections.empty()) return 0;
  if (section_kinds[DW_SECT_ABBREV] == 0)
    report_fatal(_("%s: no .debug_abbrev.dwo section found"), input->name());

  Unit_reader reader(is_types, input, unit_sections[0], section_kinds, output, entry);
  // Compilers put each type unit in a section of its own: the index slots
  // of the units some sections ahead are fetched while these are read.
  constexpr size_t ahead = 8;
  for (size_t i = 0; i < unit_sections.size(); ++i) {
    if (is_types && i + ahead < unit_sections.size())
      output->tu_index().prefetch(peek_type_signature(input->object(), unit_sections[i + ahead]));
    uint32_t unit_section = unit_sections[i];
    reader.set_shndx(unit_section);
    reader.read_units();
    if (!reader.visited_every_unit()) {
      // A unit whose first DIE names no abbreviation is passed over by the
      // reader without a word; the input is corrupt all the same.
      if (!reader.reported_corrupt()) reader.report_corrupt_debug_info();
      output->set_incomplete();
    }
  }
  return reader.compilation_units();
}

void process_input(const Dwo_file_entry& entry, Bund_output_file* output,
                   const Read_ahead_file* read_ahead) {
  Package_input input(entry.dwo_name.c_str());
  input.set_buffer(&output->input_buffer());
  input.set_read_ahead(read_ahead);
  Sized_relobj_dwo<32, false>* object = make_object(&input, output);
  input.section_bounds().assign(object->shnum(), Section_bounds{0, 0});

  Input_sections sections = classify_sections(&input);
  pool_strings(&input, output, sections.string_section, sections.section_kinds[DW_SECT_MACRO] != 0);

  if (sections.cu_index_section != 0 || sections.tu_index_section != 0) {
    if (sections.cu_index_section != 0)
      sized_read_unit_index(&input, sections.cu_index_section, sections.section_kinds, output,
                            false);
    if (sections.tu_index_section != 0) {
      if (sections.type_unit_sections.size() > 1)
        report_fatal(_("%s: .bund file must have no more than one .debug_types.dwo section"),
                     input.name());
      sections.section_kinds[DW_SECT_TYPES] =
          sections.type_unit_sections.empty() ? 0 : sections.type_unit_sections[0];
      sized_read_unit_index(&input, sections.tu_index_section, sections.section_kinds, output,
                            true);
    }
    report_macro_left_out(&input);
    return;
  }

  size_t compilation_units = 0;
  if (sections.section_kinds[DW_SECT_INFO] != 0)
    compilation_units = add_unit_set(&input, output, sections.section_kinds, false,
                                     {sections.section_kinds[DW_SECT_INFO]}, entry);
  add_unit_set(&input, output, sections.section_kinds, true, sections.type_unit_sections, entry);
  report_macro_left_out(&input);
  // The program's unit is not in the file at all (a unit that could not be
  // read has been reported already).
  if (entry.program != nullptr && entry.dwo_id != 0 && compilation_units == 0 &&
      !output->incomplete())
    report_error(_("%s: holds no compilation unit, but %s records dwo_id 0x%llx for it: the file "
                   "does not belong to this build of %s"),
                 input.name(), entry.program, static_cast<unsigned long long>(entry.dwo_id),
                 entry.program);
}

}  // namespace varn
