// The input list from an executable: each skeleton compilation unit names
// its split unit's file and carries the unit's DWO identifier.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "core/byte_order.h"
#include "core/compressed_output.h"
#include "core/diagnostics.h"
#include "core/dwarf_reader.h"
#include "core/object.h"
#include "tool/bund.h"
#include "tool/bund_input.h"

namespace varn {

namespace {

// The file to open for a skeleton's NAME: the name as recorded, which
// callers may rely on; when no such file exists, a relative name is taken
// relative to the unit's compilation directory COMP_DIR, as the compiler
// meant it, if the file is there.
std::string dwo_path(const std::string& name, const char* comp_dir) {
  struct stat status;
  if (name.empty() || name[0] == '/' || comp_dir == nullptr || comp_dir[0] == '\0' ||
      stat(name.c_str(), &status) == 0 || errno != ENOENT)
    return name;
  std::string path = comp_dir;
  if (path.back() != '/') path += '/';
  path += name;
  return stat(path.c_str(), &status) == 0 ? path : name;
}

// Appends one entry per skeleton unit that names its .dwo file, and reports
// each unit that it has to leave out of the list.
class Dwo_name_info_reader : public Dwarf_info_reader {
 public:
  Dwo_name_info_reader(const char* exe_name, Object* object, unsigned int shndx,
                       unsigned int abbrev_shndx, std::vector<Dwo_file_entry>* files)
      : Dwarf_info_reader(false, object, nullptr, 0, shndx, 0, 0),
        exe_name_(exe_name),
        files_(files) {
    set_abbrev_shndx(abbrev_shndx);
  }

  // The units left out of the list, each reported with one error: units
  // that could not be read, and skeletons that name no file that can be
  // packaged.
  int left_out() const { return left_out_; }
  // Whether any unit was a skeleton, packaged or not.
  bool saw_skeletons() const { return saw_skeletons_; }

 protected:
  void handle_compilation_unit(uint64_t unit_offset, uint64_t, Dwarf_entry* die) override {
    // Its attributes say whether it is a skeleton at all.
    if (!die->read_attributes()) {
      report_unreadable_unit(unit_offset, _("the attributes of its first DIE cannot be read"));
      return;
    }
    // A DWARF 5 skeleton names its file with DW_AT_dwo_name and keeps the
    // unit's id in its header; the package format takes no such units.
    if (cu_version() >= 5 && (unit_type() == DW_UT_skeleton || unit_type() == DW_UT_split_compile ||
                              die->find_attribute(DW_AT_dwo_name) != nullptr ||
                              die->find_attribute(DW_AT_GNU_dwo_name) != nullptr)) {
      refuse_dwarf5_unit(die);
      return;
    }
    const Dwarf_entry::Attribute_value* name_value = die->find_attribute(DW_AT_GNU_dwo_name);
    bool has_id = die->find_attribute(DW_AT_GNU_dwo_id) != nullptr;
    if (name_value == nullptr && !has_id) return;
    saw_skeletons_ = true;
    uint64_t dwo_id = die->unsigned_attribute(DW_AT_GNU_dwo_id);
    // An id without a name is a skeleton whose file cannot be found.
    if (name_value == nullptr) {
      report_error(_("%s: unit 0x%llx: no .dwo file name is recorded"), exe_name_,
                   static_cast<unsigned long long>(dwo_id));
      ++left_out_;
      return;
    }
    if (!is_string_form(name_value->form)) {
      report_error(_("%s: unit 0x%llx: the .dwo file name is recorded in form 0x%x, which cannot "
                     "be read"),
                   exe_name_, static_cast<unsigned long long>(dwo_id), name_value->form);
      ++left_out_;
      return;
    }
    const char* found = string_value(die, *name_value);
    if (found == nullptr) {
      report_error(_("%s: unit 0x%llx: the recorded .dwo file name is not in the program's "
                     "string section"),
                   exe_name_, static_cast<unsigned long long>(dwo_id));
      ++left_out_;
      return;
    }
    if (found[0] == '\0') {
      report_error(_("%s: unit 0x%llx: the recorded .dwo file name is empty"), exe_name_,
                   static_cast<unsigned long long>(dwo_id));
      ++left_out_;
      return;
    }
    // Copied first: the next lookup may replace the bytes it points into.
    std::string name = found;
    files_->push_back(
        Dwo_file_entry{dwo_id, dwo_path(name, string_attribute(die, DW_AT_comp_dir)), exe_name_});
  }

  // A unit whose first DIE cannot be read may have been a skeleton.
  void handle_unvisited_unit(uint64_t unit_offset, uint64_t) override {
    report_unreadable_unit(unit_offset, _("its first DIE has no abbreviation"));
  }

 private:
  // Reports the unit at UNIT_OFFSET, left out for REASON.
  void report_unreadable_unit(uint64_t unit_offset, const char* reason) {
    std::string section = object()->get_section_name(shndx());
    report_error(_("%s: the unit at offset 0x%llx of %s cannot be read: %s"), exe_name_,
                 static_cast<unsigned long long>(unit_offset), section.c_str(), reason);
    ++left_out_;
  }

  // Reports a DWARF 5 skeleton by its id and, where it can be read, the
  // name of the file that holds its split unit: the object to rebuild.
  void refuse_dwarf5_unit(Dwarf_entry* die) {
    saw_skeletons_ = true;
    ++left_out_;
    uint64_t dwo_id = split_unit_id();
    if (dwo_id == 0) dwo_id = die->unsigned_attribute(DW_AT_GNU_dwo_id);
    const char* name = string_attribute(die, DW_AT_dwo_name);
    if (name == nullptr) name = string_attribute(die, DW_AT_GNU_dwo_name);
    if (name != nullptr && name[0] != '\0')
      report_error(_("%s: unit 0x%llx (%s): DWARF 5 split units are not supported; compile with "
                     "-gdwarf-4 to make split units that can be packaged"),
                   exe_name_, static_cast<unsigned long long>(dwo_id), name);
    else
      report_error(_("%s: unit 0x%llx: DWARF 5 split units are not supported; compile with "
                     "-gdwarf-4 to make split units that can be packaged"),
                   exe_name_, static_cast<unsigned long long>(dwo_id));
  }

  // Whether FORM gives a string: inline, in the string section or, for the
  // indexed forms of DWARF 5, through the string offsets.
  static bool is_string_form(uint32_t form) {
    switch (form) {
      case DW_FORM_string:
      case DW_FORM_strp:
      case DW_FORM_strx:
      case DW_FORM_strx1:
      case DW_FORM_strx2:
      case DW_FORM_strx3:
      case DW_FORM_strx4:
        return true;
      default:
        return false;
    }
  }

  // The text of VALUE, of one of those forms; null when it has another
  // form or names no string.
  const char* string_value(Dwarf_entry* die, const Dwarf_entry::Attribute_value& value) {
    switch (value.form) {
      case DW_FORM_string:
        return value.val.stringval;
      case DW_FORM_strp:
        return lookup_string(value.val.uintval, value.aux);
      case DW_FORM_strx:
      case DW_FORM_strx1:
      case DW_FORM_strx2:
      case DW_FORM_strx3:
      case DW_FORM_strx4:
        return indexed_string(die, value.val.uintval);
      default:
        return nullptr;
    }
  }

  // The text of ATTR in DIE; null when it has none or it cannot be read.
  const char* string_attribute(Dwarf_entry* die, uint32_t attr) {
    const Dwarf_entry::Attribute_value* value = die->find_attribute(attr);
    return value == nullptr ? nullptr : string_value(die, *value);
  }

  // The string at OFFSET of the executable's string section (SHNDX, or the
  // one found by name when 0); null when there is none there.
  const char* lookup_string(uint64_t offset, unsigned int shndx);

  // The string that entry INDEX of the unit's string offsets names.
  const char* indexed_string(Dwarf_entry* die, uint64_t index);

  const char* exe_name_;
  std::vector<Dwo_file_entry>* files_;
  int left_out_ = 0;
  bool saw_skeletons_ = false;
};

const char* Dwo_name_info_reader::lookup_string(uint64_t offset, unsigned int shndx) {
  String_section_cache& cache = string_cache_;
  if (cache.shndx == 0 || (shndx != 0 && shndx != cache.shndx)) {
    Object* object = this->object();
    if (shndx == 0) {
      shndx = find_debug_section(object, ".debug_str");
      if (shndx == 0) return nullptr;
    }
    if (cache.owned) delete[] cache.buffer;
    uint64_t length = 0;
    cache.buffer = section_contents_decompressed(object, shndx, &length, &cache.owned);
    cache.buffer_end = cache.buffer == nullptr ? nullptr : cache.buffer + length;
    cache.shndx = shndx;
    cache.output_offset = object->output_section_offset(shndx);
  }
  if (cache.buffer == nullptr || offset < cache.output_offset) return nullptr;
  uint64_t position = offset - cache.output_offset;
  uint64_t length = static_cast<uint64_t>(cache.buffer_end - cache.buffer);
  if (position >= length) return nullptr;
  // A name is only a name up to its NUL inside the section.
  const unsigned char* start = cache.buffer + position;
  if (memchr(start, 0, static_cast<size_t>(length - position)) == nullptr) return nullptr;
  return reinterpret_cast<const char*>(start);
}

const char* Dwo_name_info_reader::indexed_string(Dwarf_entry* die, uint64_t index) {
  const Dwarf_entry::Attribute_value* base = die->find_attribute(DW_AT_str_offsets_base);
  unsigned int shndx = find_debug_section(object(), ".debug_str_offsets");
  if (base == nullptr || shndx == 0) return nullptr;
  Section_contents offsets(object(), shndx);
  uint64_t size = offset_size();
  uint64_t at = base->val.uintval;
  if (at > offsets.length() || index >= (offsets.length() - at) / size) return nullptr;
  const unsigned char* entry = offsets.bytes() + at + index * size;
  uint64_t offset = size == 8 ? load_uint<uint64_t>(entry, is_big_endian())
                              : load_uint<uint32_t>(entry, is_big_endian());
  return lookup_string(offset, 0);
}

}  // namespace

int read_executable_units(const char* exe_name, std::vector<Dwo_file_entry>* files) {
  int errors_before = errors_so_far();
  Package_input input(exe_name);
  Sized_relobj_dwo<32, false>* object = make_object(&input, nullptr);
  unsigned int info_shndx = 0;
  unsigned int abbrev_shndx = 0;
  std::string_view suffix;
  for (unsigned int i = 1; i < object->shnum(); ++i) {
    if (!debug_section_suffix(object, i, &suffix)) continue;
    if (suffix == "info")
      info_shndx = i;
    else if (suffix == "abbrev")
      abbrev_shndx = i;
  }
  int left_out = 0;
  bool skeletons = false;
  bool stopped_early = false;
  if (info_shndx != 0) {
    Dwo_name_info_reader reader(exe_name, object, info_shndx, abbrev_shndx, files);
    reader.read_units();
    left_out = reader.left_out();
    skeletons = reader.saw_skeletons();
    stopped_early = reader.stopped_early();
  }
  // The units left out are counted only when each drew its own error: after
  // a unit that ended the walk, or errors about the file itself, how many
  // went unseen is not known.
  if (stopped_early || errors_so_far() - errors_before != left_out) {
    report_error(_("%s: the program could not be read whole, so the list of its .dwo files may "
                   "not be complete"),
                 exe_name);
    return -1;
  }
  // Built without split DWARF, or stripped: its package holds no unit.
  if (!skeletons && left_out == 0)
    report_warning(_("%s: the program has no split-DWARF units"), exe_name);
  return left_out;
}

}  // namespace varn
