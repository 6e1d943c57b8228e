// The indexes of an existing package: re-entering its units into the
// package being built, and checking it against an input list.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/byte_order.h"
#include "core/diagnostics.h"
#include "core/object.h"
#include "tool/bund.h"
#include "tool/bund_index.h"
#include "tool/bund_input.h"
#include "tool/bund_output.h"

namespace varn {

namespace {

constexpr Check_site index_section_site{"tool/bund.cc", 1142, "sized_read_unit_index"};

constexpr uint64_t header_size = 16;

// One index section of an input, read in place.  Nothing past the header
// is read before check_tables has accepted the tables.
class Input_index {
 public:
  // Reads section SHNDX of INPUT, the CU index or, with IS_TU, the TU
  // index; a version other than 2 ends the run.
  Input_index(Package_input* input, unsigned int shndx, bool is_tu)
      : input_(input),
        section_name_(input->object()->get_section_name(shndx)),
        contents_(input->object(), shndx),
        big_endian_(input->object()->data_is_big_endian()),
        is_tu_(is_tu) {
    if (contents_.length() < 4) report_corrupt();
    uint32_t version = word(0);
    // Version 5 indexes are those of DWARF 5 split units.
    if (version == 5) report_dwarf5_split_units(input_->name());
    if (version != 2)
      report_fatal(_("%s: section %s has unsupported version number %d"), input_->name(),
                   section_name_.c_str(), static_cast<int>(version));
    if (contents_.length() < header_size) report_corrupt();
    columns_ = word(4);
    units_ = word(8);
    slots_ = word(12);
  }

  // Whether the index holds no unit; one that has units but no column to
  // find them by is refused by check_tables.
  bool empty() const { return units_ == 0; }

  // The kind of the units the index finds.
  uint32_t unit_kind() const { return is_tu_ ? DW_SECT_TYPES : DW_SECT_INFO; }

  // Ends the run unless the tables fit in the section and a probe over
  // them ends (a power-of-two slot count with at least one empty slot,
  // rows that name units), and the columns give each unit its bytes and
  // its abbreviations.
  void check_tables() {
    uint64_t fixed = header_size + 12 * uint64_t{slots_} + 4 * uint64_t{columns_};
    if (contents_.length() < fixed) report_corrupt();
    // Both factors are below 2^32, so their product fits.
    uint64_t cells = uint64_t{units_} * columns_;
    if (cells > (contents_.length() - fixed) / 8) report_corrupt();
    if (slots_ == 0 || (slots_ & (slots_ - 1)) != 0) report_corrupt();
    bool has_empty_slot = false;
    for (uint32_t slot = 0; slot < slots_; ++slot) {
      uint32_t r = row(slot);
      if (r > units_) report_corrupt();
      if (r == 0) has_empty_slot = true;
    }
    if (!has_empty_slot) report_corrupt();
    check_columns();
  }

  [[noreturn]] void report_corrupt() const {
    report_fatal(_("%s: section %s is corrupt"), input_->name(), section_name_.c_str());
  }

  const char* section_name() const { return section_name_.c_str(); }
  uint32_t slots() const { return slots_; }
  uint32_t columns() const { return columns_; }
  uint64_t signature(uint32_t slot) const {
    return load_uint<uint64_t>(contents_.bytes() + header_size + 8 * uint64_t{slot}, big_endian_);
  }
  uint32_t row(uint32_t slot) const {
    return word(header_size + 8 * uint64_t{slots_} + 4 * uint64_t{slot});
  }
  uint32_t column_kind(uint32_t column) const {
    return word(column_header() + 4 * uint64_t{column});
  }
  // The offset and size of ROW (counted from 1) in COLUMN.
  uint32_t offset(uint32_t row, uint32_t column) const {
    return word(column_header() + 4 * (uint64_t{columns_} + cell(row, column)));
  }
  uint32_t size(uint32_t row, uint32_t column) const {
    return word(column_header() +
                4 * (uint64_t{columns_} + uint64_t{units_} * columns_ + cell(row, column)));
  }

  // Whether SIGNATURE has a unit, probing as the index's writer did.
  bool contains(uint64_t signature) const {
    Probe_sequence probes(signature, slots_);
    for (uint32_t probe = 0; probe < slots_; ++probe, probes.next()) {
      if (row(probes.slot()) == 0) return false;
      if (this->signature(probes.slot()) == signature) return true;
    }
    return false;
  }

 private:
  // Each column a known kind, once; the unit kind and the abbreviations
  // among them.  Every other package section kind may have a column in
  // either index, since type units take them from their object as its
  // compilation units do; only the other index's unit kind may not.
  void check_columns() const {
    const char* name = input_->name();
    const char* section = section_name();
    uint32_t other_unit_kind = is_tu_ ? DW_SECT_INFO : DW_SECT_TYPES;
    uint32_t seen = 0;
    for (uint32_t column = 0; column < columns_; ++column) {
      uint32_t kind = column_kind(column);
      if (kind < DW_SECT_INFO || kind >= section_kind_count)
        report_fatal(_("%s: section %s is corrupt: it has a column of unknown kind %u"), name,
                     section, kind);
      if (kind == other_unit_kind)
        report_fatal(_("%s: section %s is corrupt: it has a column for %s, which only %s may have"),
                     name, section, section_kind_names[kind],
                     is_tu_ ? ".debug_cu_index" : ".debug_tu_index");
      if ((seen & (1u << kind)) != 0)
        report_fatal(_("%s: section %s is corrupt: it has two columns for %s"), name, section,
                     section_kind_names[kind]);
      seen |= 1u << kind;
    }
    for (uint32_t kind : {unit_kind(), uint32_t{DW_SECT_ABBREV}})
      if ((seen & (1u << kind)) == 0)
        report_fatal(_("%s: section %s is corrupt: it has no column for %s"), name, section,
                     section_kind_names[kind]);
  }

  uint32_t word(uint64_t offset) const {
    return load_uint<uint32_t>(contents_.bytes() + offset, big_endian_);
  }
  uint64_t column_header() const { return header_size + 12 * uint64_t{slots_}; }
  uint64_t cell(uint32_t row, uint32_t column) const {
    return uint64_t{row - 1} * columns_ + column;
  }

  Package_input* input_;
  std::string section_name_;
  Section_contents contents_;
  bool big_endian_;
  bool is_tu_;
  uint32_t columns_ = 0;
  uint32_t units_ = 0;
  uint32_t slots_ = 0;
};

// The package offset of the piece (OFFSET, SIZE) of the input's section
// SHNDX of KIND, whose bytes are CONTENTS: inside the section's copy when
// it was copied whole, else copied the first time a unit asks for it.
uint32_t copy_piece(Package_input* input, Bund_output_file* output, uint32_t kind,
                    unsigned int shndx, const Section_contents& contents, uint32_t offset,
                    uint32_t size) {
  const Section_bounds& whole = input->section_bounds()[shndx];
  if (whole.size != 0) return whole.offset + offset;
  if (size == 0) return 0;
  auto [found, added] = input->copied_pieces().try_emplace({kind, offset, size}, 0);
  if (!added) return found->second;
  const unsigned char* bytes = contents.bytes() + offset;
  uint32_t copied;
  if (kind == DW_SECT_STR_OFFSETS) {
    unsigned char* room = output->reserve_contribution(kind, size, &copied);
    remap_string_offsets(input, shndx, offset / 4, bytes, size, room);
  } else {
    copied = output->copy_contribution(kind, bytes, size);
  }
  found->second = copied;
  return copied;
}

// The DWARF version in the header of the unit at BYTES, SIZE bytes long;
// 0 when the header is cut.
unsigned int unit_version(const unsigned char* bytes, uint64_t size) {
  if (size < 6) return 0;
  uint64_t at = load_uint<uint32_t>(bytes, false) == 0xffffffffu ? 12 : 4;
  return size < at + 2 ? 0 : load_uint<uint16_t>(bytes + at, false);
}

}  // namespace

void sized_read_unit_index(Package_input* input, unsigned int shndx, const uint32_t* section_kinds,
                           Bund_output_file* output, bool is_tu) {
  VARN_CHECK(shndx != 0, index_section_site);
  Input_index index(input, shndx, is_tu);
  uint32_t unit_kind = index.unit_kind();
  if (index.empty()) return;
  if (section_kinds[unit_kind] == 0)
    report_fatal(_("%s: no %s section found"), input->name(), section_kind_names[unit_kind]);
  index.check_tables();

  // The sections the columns point into, each read once; every column must
  // have one, and every unit's pieces must lie inside them.
  Object* object = input->object();
  std::unique_ptr<Section_contents> contents[section_kind_count];
  for (uint32_t column = 0; column < index.columns(); ++column) {
    uint32_t kind = index.column_kind(column);
    if (section_kinds[kind] == 0)
      report_fatal(_("%s: section %s is corrupt: it has a column for %s, but the file has no such "
                     "section"),
                   input->name(), index.section_name(), section_kind_names[kind]);
    contents[kind] = std::make_unique<Section_contents>(object, section_kinds[kind]);
  }
  for (uint32_t slot = 0; slot < index.slots(); ++slot) {
    uint32_t row = index.row(slot);
    if (row == 0) continue;
    for (uint32_t column = 0; column < index.columns(); ++column) {
      uint32_t kind = index.column_kind(column);
      uint32_t offset = index.offset(row, column);
      uint32_t size = index.size(row, column);
      if (uint64_t{offset} + size > contents[kind]->length()) index.report_corrupt();
      // String offsets are rewritten entry by entry.
      if (kind == DW_SECT_STR_OFFSETS && (offset % 4 != 0 || size % 4 != 0)) index.report_corrupt();
      if (kind == unit_kind && unit_version(contents[kind]->bytes() + offset, size) >= 5)
        report_dwarf5_split_units(input->name());
    }
  }

  // When every unit is new and no piece was copied alone, the sections are
  // copied whole, so that each unit keeps its place relative to the others;
  // otherwise each unit entered brings only its own pieces, and units the
  // package holds already bring nothing.
  Unit_index& known = is_tu ? output->tu_index() : output->cu_index();
  bool whole = input->copied_pieces().empty();
  for (uint32_t slot = 0; slot < index.slots() && whole; ++slot)
    if (index.row(slot) != 0 && known.probe_slot(index.signature(slot)).found) whole = false;
  // Macro pieces are rewritten one by one, so they are never copied whole.
  if (whole) {
    for (uint32_t kind = DW_SECT_ABBREV; kind < section_kind_count; ++kind)
      if (section_kinds[kind] != 0 && kind != DW_SECT_MACRO)
        copy_input_section(input, output, section_kinds[kind], kind);
  }

  for (uint32_t slot = 0; slot < index.slots(); ++slot) {
    uint32_t row = index.row(slot);
    if (row == 0) continue;
    uint64_t signature = index.signature(slot);
    if (is_tu ? find_type_unit(output, signature)
              : cu_entry_present(output, signature, input->name()))
      continue;
    auto unit = std::make_unique<Unit_record>();
    unit->signature = signature;
    Section_bounds pieces[section_kind_count] = {};
    for (uint32_t column = 0; column < index.columns(); ++column) {
      uint32_t kind = index.column_kind(column);
      uint32_t offset = index.offset(row, column);
      uint32_t size = index.size(row, column);
      pieces[kind] = {offset, size};
      if (kind == DW_SECT_MACRO) continue;
      if (kind != unit_kind)
        offset =
            copy_piece(input, output, kind, section_kinds[kind], *contents[kind], offset, size);
      unit->contribution[kind] = {offset, size};
    }
    if (pieces[DW_SECT_MACRO].size != 0) {
      Section_bounds macro = copy_macro_piece(
          input, output, *contents[DW_SECT_MACRO], pieces[DW_SECT_MACRO],
          contents[DW_SECT_STR_OFFSETS].get(), pieces[DW_SECT_STR_OFFSETS], signature);
      unit->contribution[DW_SECT_MACRO] = {macro.offset, macro.size};
    }
    Unit_contribution& entry = unit->contribution[unit_kind];
    // A unit of size 0 may lie in an empty section, which has no bytes.
    static const unsigned char no_bytes[1] = {};
    const unsigned char* bytes =
        entry.size == 0 ? no_bytes : contents[unit_kind]->bytes() + entry.offset;
    if (is_tu) {
      entry.offset = output->copy_contribution(DW_SECT_TYPES, bytes, entry.size);
      add_tu_entry(output, std::move(unit));
    } else {
      // Written at once; the bytes stay the input's.
      entry.offset =
          output->add_contribution(DW_SECT_INFO, const_cast<unsigned char*>(bytes), entry.size);
      add_cu_entry(output, std::move(unit), input->name());
    }
  }
}

int verify_package(const std::string& package_name, const std::vector<Dwo_file_entry>& files,
                   const char* program, int left_out) {
  Package_input input(package_name.c_str());
  Sized_relobj_dwo<32, false>* object = make_object(&input, nullptr);
  unsigned int cu_index_shndx = 0;
  std::string_view suffix;
  for (unsigned int i = 1; i < object->shnum(); ++i)
    if (debug_section_name_suffix(object, i, &suffix) && suffix == "cu_index") {
      check_section_type(&input, i);
      cu_index_shndx = i;
    }
  if (cu_index_shndx == 0) report_fatal(_("%s: no .debug_cu_index section found"), input.name());

  Input_index index(&input, cu_index_shndx, false);
  // An index without units holds none of the list: every entry is missing.
  bool empty = index.empty();
  if (!empty) index.check_tables();
  int missing = 0;
  for (const Dwo_file_entry& entry : files) {
    if (!empty && index.contains(entry.dwo_id)) continue;
    printf(_("missing .dwo file: %016llx %s\n"), static_cast<unsigned long long>(entry.dwo_id),
           entry.dwo_name.c_str());
    ++missing;
  }
  // The summary on standard error comes after the lines it sums up.  It
  // counts only what was checked: after an error, the list or the package
  // may not have been read whole, and that error says why the check fails.
  fflush(stdout);
  if (left_out > 0)
    report_error(_("%s: %d of its units could not be checked against %s"), program, left_out,
                 input.name());
  else if (left_out == 0 && errors_so_far() == 0)
    report_info(_("Found %d missing .dwo files"), missing);
  return missing != 0 || left_out != 0 || errors_so_far() != 0 ? 1 : 0;
}

}  // namespace varn
