// The orders in which an output section may rearrange its entries before it
// sizes and places them: constructor and destructor tables by priority,
// sections by name, .text by the compilers' name prefixes, the runtime's
// start file first and its end file last, or a section-ordering input.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/dirsearch.h"
#include "core/elf_constants.h"
#include "core/fileread.h"
#include "core/object.h"
#include "core/parameters.h"
#include "core/token.h"
#include "options/options.h"
#include "output/output.h"

namespace varn {

namespace {

constexpr Check_site sort_entry_input_section_site{"output/output.cc", 3270, "input_section"};
constexpr Check_site sort_entry_index_site{"output/output.cc", 3279, "index"};
constexpr Check_site sort_order_site{"output/output.cc", 3623, "sort_attached_input_sections"};

bool starts_with(const std::string& text, const char* prefix) {
  return text.compare(0, strlen(prefix), prefix) == 0;
}

// The name of section SHNDX of OBJECT, read with the object's file locked
// when it has one.
std::string locked_section_name(Relobj* object, unsigned int shndx) {
  if (!object->has_input_file()) return object->get_section_name(shndx);
  File_read& file = object->input_file()->file();
  file.lock(all_ones_task());
  std::string name = object->get_section_name(shndx);
  file.unlock(all_ones_task());
  return name;
}

}  // namespace

class Output_section::Input_section_sort_entry {
 public:
  // The names are read only when the section sorts by them.
  Input_section_sort_entry(const Input_section& entry, unsigned int index, bool read_names,
                           const Output_section* section)
      : entry_(entry), index_(index) {
    if (!read_names) return;
    if (entry.is_input_section() || entry.is_relaxed_input_section())
      section_name_ = locked_section_name(entry.relobj(), entry.shndx());
    else if (entry.is_output_section_data())
      section_name_ = section->name();
  }

  const Input_section& input_section() const {
    VARN_CHECK(index_ != -1U, sort_entry_input_section_site);
    return entry_;
  }
  unsigned int index() const {
    VARN_CHECK(index_ != -1U, sort_entry_index_site);
    return index_;
  }
  const std::string& section_name() const { return section_name_; }

  // A name with a '.' after its first byte may carry a priority.
  bool has_priority() const {
    return section_name_.size() > 1 && section_name_.find('.', 1) != std::string::npos;
  }

  // The priority of a constructor or destructor table's name: .ctors and
  // .dtors count down from 65535, .init_array and .fini_array count up.
  uint32_t priority() const {
    const char* name = section_name_.c_str();
    const char* digits;
    bool counts_down;
    if (starts_with(section_name_, ".ctors.") || starts_with(section_name_, ".dtors.")) {
      digits = name + 7;
      counts_down = true;
    } else if (starts_with(section_name_, ".init_array.") ||
               starts_with(section_name_, ".fini_array.")) {
      digits = name + 12;
      counts_down = false;
    } else {
      return 0;
    }
    char* end;
    unsigned long value = strtoul(digits, &end, 10);
    if (*end != '\0') return 0;
    return static_cast<uint32_t>(counts_down ? 65535 - value : value);
  }

  // Decides by the positions from a section-ordering input when both
  // entries have one.
  bool compare_section_ordering(const Input_section_sort_entry& other, bool* first) const {
    unsigned int mine = entry_.section_order_index();
    unsigned int theirs = other.entry_.section_order_index();
    if (mine == 0 || theirs == 0 || mine == theirs) return false;
    *first = mine < theirs;
    return true;
  }

  // Whether the entry comes from a file named PREFIX plus up to one more
  // character and ".o" (crtbegin.o, crtbeginS.o).
  bool file_base_name_matches(const char* prefix) const {
    if (entry_.is_output_section_data()) return false;
    const std::string& path = entry_.relobj()->name();
    size_t slash = path.rfind('/');
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    size_t prefix_length = strlen(prefix);
    if (!starts_with(base, prefix)) return false;
    if (base.size() != prefix_length + 2 && base.size() != prefix_length + 3) return false;
    return base.compare(base.size() - 2, 2, ".o") == 0;
  }

 private:
  Input_section entry_;
  unsigned int index_;
  std::string section_name_;
};

namespace {

using Sort_entry = Output_section::Input_section_sort_entry;

bool is_ctors_or_dtors(const std::string& name) { return name == ".ctors" || name == ".dtors"; }

bool init_fini_order(const Sort_entry& a, const Sort_entry& b) {
  const bool a_priority = a.has_priority();
  const bool b_priority = b.has_priority();
  if (a_priority != b_priority) return a_priority;
  // A plain .ctors or .dtors goes after the plain array sections.
  if (!a_priority && is_ctors_or_dtors(a.section_name()) && a.section_name() != b.section_name())
    return false;
  if (!b_priority && is_ctors_or_dtors(b.section_name()) && a.section_name() != b.section_name())
    return true;
  if (a_priority && a.priority() != b.priority()) return a.priority() < b.priority();
  bool first;
  if (a.compare_section_ordering(b, &first)) return first;
  int compare = a.section_name().compare(b.section_name());
  if (compare != 0) return compare < 0;
  return a.index() < b.index();
}

bool name_order(const Sort_entry& a, const Sort_entry& b) {
  int compare = a.section_name().compare(b.section_name());
  if (compare != 0) return compare < 0;
  return a.index() < b.index();
}

// The rank of a .text name by its prefix; -1 for none of them.
int text_prefix_rank(const std::string& name) {
  static const char* const prefixes[] = {".text.unlikely", ".text.exit", ".text.startup",
                                         ".text.hot", ".text.sorted"};
  for (int rank = 0; rank < 5; ++rank)
    if (starts_with(name, prefixes[rank])) return rank;
  return -1;
}

bool text_prefix_order(const Sort_entry& a, const Sort_entry& b) {
  const int a_rank = text_prefix_rank(a.section_name());
  const int b_rank = text_prefix_rank(b.section_name());
  if (a_rank != b_rank) {
    if (a_rank == -1) return false;
    if (b_rank == -1) return true;
    return a_rank < b_rank;
  }
  if (starts_with(a.section_name(), ".text.sorted")) {
    int compare = a.section_name().compare(b.section_name());
    if (compare != 0) return compare < 0;
  }
  return a.index() < b.index();
}

bool default_order(const Sort_entry& a, const Sort_entry& b) {
  // The runtime's start file first, its end file last.
  bool a_matches = a.file_base_name_matches("crtbegin");
  bool b_matches = b.file_base_name_matches("crtbegin");
  if (a_matches || b_matches) return a_matches && b_matches ? a.index() < b.index() : a_matches;
  a_matches = a.file_base_name_matches("crtend");
  b_matches = b.file_base_name_matches("crtend");
  if (a_matches || b_matches) return a_matches && b_matches ? a.index() < b.index() : b_matches;
  // Sections with a priority go after those without.
  const bool a_priority = a.has_priority();
  const bool b_priority = b.has_priority();
  if (a_priority != b_priority) return b_priority;
  bool first;
  if (a.compare_section_ordering(b, &first)) return first;
  int compare = a.section_name().compare(b.section_name());
  if (compare != 0) return compare < 0;
  return a.index() < b.index();
}

bool order_index_order(const Sort_entry& a, const Sort_entry& b) {
  unsigned int a_order = a.input_section().section_order_index();
  unsigned int b_order = b.input_section().section_order_index();
  if (a_order == b_order) return a.index() < b.index();
  return a_order < b_order;
}

}  // namespace

void Output_section::sort_attached_input_sections() {
  if (sorted_) return;
  if (saved_state_ != nullptr && !saved_state_->input_sections_saved())
    saved_state_->save_input_sections();

  std::vector<Input_section_sort_entry> records;
  records.reserve(input_sections_.size());
  unsigned int index = 0;
  for (const Input_section& entry : input_sections_)
    records.emplace_back(entry, index++, must_sort_, this);

  bool (*comes_before)(const Sort_entry&, const Sort_entry&);
  if (must_sort_) {
    if (type_ == elf::SHT_INIT_ARRAY || type_ == elf::SHT_FINI_ARRAY ||
        type_ == elf::SHT_PREINIT_ARRAY)
      comes_before = init_fini_order;
    else if (strcmp(Run_context::options().sort_section.value, "name") == 0)
      comes_before = name_order;
    else if (strcmp(name_, ".text") == 0)
      comes_before = text_prefix_order;
    else
      comes_before = default_order;
  } else {
    VARN_CHECK(input_section_order_specified_, sort_order_site);
    comes_before = order_index_order;
  }
  // Every order ends with the index, so any sort gives the same result.
  std::sort(records.begin(), records.end(), comes_before);

  input_sections_.clear();
  for (const Input_section_sort_entry& record : records)
    input_sections_.push_back(record.input_section());
  sorted_ = true;
}

}  // namespace varn
