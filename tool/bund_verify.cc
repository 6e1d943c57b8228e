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
constexpr uint64_t package_limit = 0xffffffffu;

// One index section of an input, read in place.  Nothing past the header
// is read before check_tables has accepted the tables.
class Input_index {
 public:
  // Reads section SHNDX of INPUT; a version other than 2 ends the run.
  Input_index(Package_input* input, unsigned int shndx)
      : input_(input),
        section_name_(input->object()->get_section_name(shndx)),
        contents_(input->object(), shndx),
        big_endian_(input->object()->data_is_big_endian()) {
    if (contents_.length() < 4) report_corrupt();
    uint32_t version = word(0);
    if (version != 2)
      report_fatal(_("%s: section %s has unsupported version number %d"), input_->name(),
                   section_name_.c_str(), static_cast<int>(version));
    if (contents_.length() < header_size) report_corrupt();
    columns_ = word(4);
    units_ = word(8);
    slots_ = word(12);
  }

  // Whether the index holds no unit that a reader could find.
  bool empty() const { return columns_ == 0 || units_ == 0; }

  // Ends the run unless the tables fit in the section and a probe over
  // them ends: a power-of-two slot count with at least one empty slot,
  // rows that name units, and distinct column kinds from 1 to 8.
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
    uint32_t seen = 0;
    for (uint32_t column = 0; column < columns_; ++column) {
      uint32_t kind = column_kind(column);
      if (kind < DW_SECT_INFO || kind >= section_kind_count || (seen & (1u << kind)) != 0)
        report_corrupt();
      seen |= 1u << kind;
    }
  }

  [[noreturn]] void report_corrupt() const {
    report_fatal(_("%s: section %s is corrupt"), input_->name(), section_name_.c_str());
  }

  uint32_t slots() const { return slots_; }
  uint32_t columns() const { return columns_; }
  uint64_t signature(uint32_t slot) const {
    return load_uint<uint64_t>(contents_.bytes() + header_size + 8 * uint64_t{slot}, big_endian_);
  }
  uint32_t row(uint32_t slot) const { return word(header_size + 8 * uint64_t{slots_} + 4 * slot); }
  uint32_t column_kind(uint32_t column) const { return word(column_header() + 4 * column); }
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
    uint32_t mask = slots_ - 1;
    uint32_t h = static_cast<uint32_t>(signature) & mask;
    uint32_t step = (static_cast<uint32_t>(signature >> 32) & mask) | 1;
    for (uint32_t probes = 0; probes < slots_; ++probes) {
      if (row(h) == 0) return false;
      if (this->signature(h) == signature) return true;
      h = (h + step) & mask;
    }
    return false;
  }

 private:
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
  uint32_t columns_ = 0;
  uint32_t units_ = 0;
  uint32_t slots_ = 0;
};

}  // namespace

void sized_read_unit_index(Package_input* input, unsigned int shndx, const uint32_t* section_kinds,
                           Bund_output_file* output, bool is_tu) {
  VARN_CHECK(shndx != 0, index_section_site);
  uint32_t unit_kind = is_tu ? DW_SECT_TYPES : DW_SECT_INFO;
  Input_index index(input, shndx);
  if (index.empty()) return;
  if (section_kinds[unit_kind] == 0)
    report_fatal(_("%s: no %s section found"), input->name(), section_kind_names[unit_kind]);
  index.check_tables();
  // Every column must have an input section to point into.
  uint32_t unit_column = index.columns();
  for (uint32_t column = 0; column < index.columns(); ++column) {
    uint32_t kind = index.column_kind(column);
    if (section_kinds[kind] == 0) index.report_corrupt();
    if (kind == unit_kind) unit_column = column;
  }

  Object* object = input->object();
  Section_contents units(object, section_kinds[unit_kind]);
  if (unit_column < index.columns()) {
    for (uint32_t slot = 0; slot < index.slots(); ++slot) {
      uint32_t row = index.row(slot);
      if (row == 0) continue;
      if (uint64_t{index.offset(row, unit_column)} + index.size(row, unit_column) > units.length())
        index.report_corrupt();
    }
  }

  Unit_contribution rebase[section_kind_count] = {};
  for (uint32_t kind = DW_SECT_ABBREV; kind < section_kind_count; ++kind) {
    if (section_kinds[kind] == 0) continue;
    Section_bounds bounds = copy_input_section(input, output, section_kinds[kind], kind);
    rebase[kind] = {bounds.offset, bounds.size};
  }
  // Rebased offsets must still fit the index's 32-bit fields.
  for (uint32_t slot = 0; slot < index.slots(); ++slot) {
    uint32_t row = index.row(slot);
    if (row == 0) continue;
    for (uint32_t column = 0; column < index.columns(); ++column)
      if (uint64_t{rebase[index.column_kind(column)].offset} + index.offset(row, column) >
          package_limit)
        index.report_corrupt();
  }

  for (uint32_t slot = 0; slot < index.slots(); ++slot) {
    uint32_t row = index.row(slot);
    if (row == 0) continue;
    uint64_t signature = index.signature(slot);
    if (is_tu && find_type_unit(output, signature)) continue;
    auto unit = std::make_unique<Unit_record>();
    unit->signature = signature;
    for (uint32_t column = 0; column < index.columns(); ++column) {
      uint32_t kind = index.column_kind(column);
      unit->contribution[kind] = {rebase[kind].offset + index.offset(row, column),
                                  index.size(row, column)};
    }
    Unit_contribution& entry = unit->contribution[unit_kind];
    // An empty unit section has no bytes to point into.
    static const unsigned char no_bytes[1] = {};
    const unsigned char* bytes = units.bytes() == nullptr ? no_bytes : units.bytes() + entry.offset;
    if (is_tu) {
      entry.offset = output->copy_contribution(DW_SECT_TYPES, bytes, entry.size);
      add_tu_entry(output, std::move(unit));
    } else {
      // Written at once; the bytes stay the input's.
      entry.offset =
          output->add_contribution(DW_SECT_INFO, const_cast<unsigned char*>(bytes), entry.size);
      add_cu_entry(output, std::move(unit));
    }
  }
}

int verify_package(const std::string& package_name, const std::vector<Dwo_file_entry>& files) {
  Package_input input(package_name.c_str());
  Sized_relobj_dwo<32, false>* object = make_object(&input, nullptr);
  unsigned int cu_index_shndx = 0;
  std::string_view suffix;
  for (unsigned int i = 1; i < object->shnum(); ++i)
    if (debug_section_suffix(object, i, &suffix) && suffix == "cu_index") cu_index_shndx = i;
  if (cu_index_shndx == 0) report_fatal(_("%s: no .debug_cu_index section found"), input.name());

  Input_index index(&input, cu_index_shndx);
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
  // The summary on standard error comes after the lines it sums up.
  fflush(stdout);
  report_info(_("Found %d missing .dwo files"), missing);
  return missing != 0 ? 1 : 0;
}

}  // namespace varn
