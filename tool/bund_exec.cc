// The input list from an executable: each skeleton compilation unit names
// its split unit's file and carries the unit's DWO identifier.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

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

// Appends one entry per skeleton unit that names its .dwo file.
class Dwo_name_info_reader : public Dwarf_info_reader {
 public:
  Dwo_name_info_reader(Object* object, unsigned int shndx, unsigned int abbrev_shndx,
                       std::vector<Dwo_file_entry>* files)
      : Dwarf_info_reader(false, object, nullptr, 0, shndx, 0, 0), files_(files) {
    set_abbrev_shndx(abbrev_shndx);
  }

 protected:
  void handle_compilation_unit(uint64_t, uint64_t, Dwarf_entry* die) override {
    // A DWARF 5 skeleton names its file with DW_AT_dwo_name and keeps the
    // unit's id in its header; the package format takes no such units.
    if (cu_version() >= 5 && (unit_type() == DW_UT_skeleton || unit_type() == DW_UT_split_compile ||
                              die->find_attribute(DW_AT_dwo_name) != nullptr ||
                              die->find_attribute(DW_AT_GNU_dwo_name) != nullptr))
      report_dwarf5_split_units(object()->name().c_str());
    const char* found = string_attribute(die, DW_AT_GNU_dwo_name);
    if (found == nullptr) return;
    // Copied first: the next lookup may replace the bytes it points into.
    std::string name = found;
    files_->push_back(Dwo_file_entry{die->unsigned_attribute(DW_AT_GNU_dwo_id),
                                     dwo_path(name, string_attribute(die, DW_AT_comp_dir))});
  }

 private:
  // The text of ATTR in DIE, inline or in the string section; null when it
  // has none or another form.
  const char* string_attribute(Dwarf_entry* die, uint32_t attr) {
    const Dwarf_entry::Attribute_value* attribute = die->find_attribute(attr);
    if (attribute == nullptr) return nullptr;
    if (attribute->form == DW_FORM_string) return attribute->val.stringval;
    if (attribute->form == DW_FORM_strp)
      return lookup_string(attribute->val.uintval, attribute->aux);
    return nullptr;
  }

  // The string at OFFSET of the executable's string section (SHNDX, or the
  // one found by name when 0); null when there is none there.
  const char* lookup_string(uint64_t offset, unsigned int shndx);

  std::vector<Dwo_file_entry>* files_;
};

const char* Dwo_name_info_reader::lookup_string(uint64_t offset, unsigned int shndx) {
  String_section_cache& cache = string_cache_;
  if (cache.shndx == 0 || (shndx != 0 && shndx != cache.shndx)) {
    Object* object = this->object();
    if (shndx == 0) {
      for (unsigned int i = 1; i < object->shnum() && shndx == 0; ++i) {
        std::string name = object->get_section_name(i);
        if (name == ".debug_str" || name == ".zdebug_str") shndx = i;
      }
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

}  // namespace

bool read_executable_units(const char* exe_name, std::vector<Dwo_file_entry>* files) {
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
  if (info_shndx == 0) return true;
  Dwo_name_info_reader reader(object, info_shndx, abbrev_shndx, files);
  reader.read_units();
  return reader.visited_every_unit();
}

}  // namespace varn
