// Input-section statements: which input sections a statement takes, and
// their placement in the output section, sorted and aligned, with the fill
// in the gaps.
#include <fnmatch.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/diagnostics.h"
#include "core/dirsearch.h"
#include "core/elf_constants.h"
#include "core/object.h"
#include "core/token.h"
#include "output/layout.h"
#include "script/script-sections.h"

namespace varn {

namespace {

constexpr Check_site place_section_site{"script/script-sections-input.cc", 3230,
                                        "set_section_addresses"};
constexpr Check_site print_file_sort_site{"script/script-sections-input.cc", 3305, "print"};
constexpr Check_site print_section_sort_site{"script/script-sections-input.cc", 3343, "print"};

// Decided once per pattern and stored beside it: .text is then compared as plain text, while
// .text.* goes through fnmatch.
bool is_wildcard_pattern(const std::string& pattern) {
  return pattern.find_first_of("?*[") != std::string::npos;
}

bool pattern_matches(const std::string& pattern, bool is_wildcard, const char* text) {
  // With no flags set, a star also matches slashes and a leading dot, so *crt1.o matches
  // /usr/lib/crt1.o and * matches .text.
  if (is_wildcard) return fnmatch(pattern.c_str(), text, 0) == 0;
  return pattern == text;
}

bool starts_with(const char* text, const char* prefix) {
  // A text shorter than the prefix is fine, as the comparison ends at its terminator.
  return strncmp(text, prefix, strlen(prefix)) == 0;
}

// Reads the object's section data with its file locked, when it has one.
class Object_file_lock {
 public:
  // An object without an input file leaves the pointer null, and then both the constructor and the
  // destructor do nothing.
  explicit Object_file_lock(Object* object)
      : file_(object->has_input_file() ? &object->input_file()->file() : nullptr) {
    if (file_ != nullptr) file_->lock(all_ones_task());
  }
  ~Object_file_lock() {
    // The unlock has to name the same task token that took the lock.
    if (file_ != nullptr) file_->unlock(all_ones_task());
  }
  // A copy would unlock the file a second time, so copying is ruled out.
  Object_file_lock(const Object_file_lock&) = delete;
  Object_file_lock& operator=(const Object_file_lock&) = delete;

 private:
  File_read* file_;
};

}  // namespace

std::string input_section_name(const Output_section::Input_section& entry) {
  Relobj* object = entry.relobj();
  // The lock is released only after the returned string has been made, so the name is read in full
  // while the file is held.
  Object_file_lock lock(object);
  return object->get_section_name(entry.shndx());
}

// Copies all names out of the parsed description and works out which are wildcards, so that
// matching need not scan the patterns again. The names come with a length and are not taken to be
// terminated.
Output_section_element_input::Output_section_element_input(const Input_section_desc& desc,
                                                           bool keep)
    : file_sort_(desc.file_sort), keep_(keep) {
  // "*" alone matches every file, also inputs without a name.
  if (desc.file_name != nullptr && !(desc.file_name_length == 1 && desc.file_name[0] == '*'))
    file_pattern_.assign(desc.file_name, desc.file_name_length);
  file_pattern_is_wildcard_ = is_wildcard_pattern(file_pattern_);
  if (desc.exclude != nullptr)
    for (const std::string& name : *desc.exclude)
      exclude_patterns_.emplace_back(name, is_wildcard_pattern(name));
  if (desc.sections != nullptr) {
    for (const Wildcard_section& section : *desc.sections) {
      std::string pattern(section.name, section.name_length);
      // Has to be worked out before the pattern is moved into the list, which leaves the local
      // string without a dependable value.
      bool is_wildcard = is_wildcard_pattern(pattern);
      section_patterns_.push_back(
          Input_section_pattern{std::move(pattern), is_wildcard, section.sort});
    }
  }
}

// An empty pattern stands for every file. The exclude list is applied after the pattern, so a file
// must pass both.
bool Output_section_element_input::match_file_name(const char* file_name) const {
  if (!file_pattern_.empty()) {
    if (file_name == nullptr ||
        !pattern_matches(file_pattern_, file_pattern_is_wildcard_, file_name))
      return false;
  } else if (file_name == nullptr) {
    // An input without a name has nothing to compare with the exclude list, so it is accepted at
    // once.
    return true;
  }
  for (const auto& [pattern, is_wildcard] : exclude_patterns_)
    if (pattern_matches(pattern, is_wildcard, file_name)) return false;
  return true;
}

// The keep flag is written as soon as the file matches, even if no section pattern does, so it
// means something only when the result is true.
bool Output_section_element_input::match_name(const char* file_name, const char* section_name,
                                              bool* keep) const {
  if (!match_file_name(file_name)) return false;
  *keep = keep_;
  // A statement without section patterns takes every section of the files it matches.
  if (section_patterns_.empty()) return true;
  for (const Input_section_pattern& pattern : section_patterns_)
    if (pattern_matches(pattern.pattern, pattern.is_wildcard, section_name)) return true;
  return false;
}

// Hands back the position recorded by set_section_addresses, which must have run before, so that
// later expressions using dot start from the end of these sections.
void Output_section_element_input::finalize_symbols(Link_symbol_table*, const Output_layout*,
                                                    uint64_t* dot_value,
                                                    Output_section** dot_section) {
  *dot_value = final_dot_value_;
  *dot_section = final_dot_section_;
}

// Turns the number at the end of the name into a sort key, where 0 means no priority. The offsets
// 12 and 7 are the lengths of the prefixes.
unsigned int Output_section_element_input::init_priority_of(const char* section_name) {
  bool is_reversed;
  const char* digits;
  if (starts_with(section_name, ".init_array.") || starts_with(section_name, ".fini_array.")) {
    is_reversed = false;
    digits = section_name + 12;
  } else if (starts_with(section_name, ".ctors.") || starts_with(section_name, ".dtors.")) {
    // The old constructor tables run in the opposite order.
    is_reversed = true;
    digits = section_name + 7;
  } else {
    return 0;
  }
  char* end;
  unsigned long number = strtoul(digits, &end, 10);
  // Anything but digits after the prefix, as in .init_array.foo, means that the section has no
  // priority.
  if (*end != '\0') return 0;
  unsigned int priority = static_cast<unsigned int>(number);
  // The subtraction brings both schemes onto one scale: .ctors.65434 gives 101, the same as
  // .init_array.101.
  return is_reversed ? 65535 - priority : priority;
}

// Returns false when no key tells the sections apart; the stable sort then leaves them in input
// order.
bool Output_section_element_input::input_section_order_less(int file_sort, int section_sort,
                                                            const Input_section_info& a,
                                                            const Input_section_info& b) {
  // Priorities are compared as numbers, so .init_array.200 comes before .init_array.1000, which
  // the name order would turn round. If either has no priority or both are equal, the names decide
  // below.
  if (section_sort == 5) {
    unsigned int priority_a = init_priority_of(a.section_name.c_str());
    unsigned int priority_b = init_priority_of(b.section_name.c_str());
    if (priority_a != 0 && priority_b != 0 && priority_a != priority_b)
      return priority_a < priority_b;
  }
  // In mode 4 the name counts only between equal alignments. In modes 1, 3 and 5 it comes first,
  // and in mode 3 the alignment then settles equal names.
  if (section_sort == 1 || section_sort == 3 || section_sort == 5 ||
      (section_sort == 4 && a.addralign == b.addralign)) {
    if (a.section_name != b.section_name) return a.section_name < b.section_name;
  }
  if (section_sort == 2 || section_sort == 3 || section_sort == 4) {
    if (a.addralign != b.addralign) return a.addralign < b.addralign;
  }
  // The file name is the last key, used when the section keys leave a tie or there are none.
  if (file_sort == 1) {
    const std::string& name_a = a.input_section.relobj()->name();
    const std::string& name_b = b.input_section.relobj()->name();
    if (name_a != name_b) return name_a < name_b;
  }
  return false;
}

// Works in two passes: it first moves the matching sections from the worklist into bins, then
// sorts each bin and places it from dot onwards. Sections left in the list remain for later
// statements.
void Output_section_element_input::set_section_addresses(Link_symbol_table*, Output_layout* layout,
                                                         Output_section* output_section,
                                                         uint64_t subalign, uint64_t* dot_value,
                                                         uint64_t*, Output_section** dot_section,
                                                         std::string* fill,
                                                         Input_section_worklist* input_sections) {
  // One bin per section pattern when any of them sorts, else one for all.
  bool any_sort = false;
  for (const Input_section_pattern& pattern : section_patterns_)
    if (pattern.sort != 0) any_sort = true;
  size_t bin_count = any_sort ? section_patterns_.size() : 1;
  std::vector<std::vector<Input_section_info>> bins(bin_count);

  for (auto it = input_sections->begin(); it != input_sections->end();) {
    Relobj* object = it->relobj();
    unsigned int shndx = it->shndx();
    Input_section_info info{*it, std::string(), 0, 0};
    {
      // Held only while the object's section data is read, and released before matching starts.
      Object_file_lock lock(object);
      info.section_name = object->get_section_name(shndx);
      // A relaxed section has its own size and alignment, which may differ from those in the input
      // file.
      if (it->is_relaxed_input_section()) {
        const Output_relaxed_input_section* relaxed = it->relaxed_input_section();
        info.size = relaxed->current_data_size_for_child();
        info.addralign = relaxed->addralign();
      } else {
        info.size = object->get_section_size(shndx);
        info.addralign = object->section_addralign(shndx);
      }
    }
    // A compressed debug section matches and sorts by its plain name.
    if (starts_with(info.section_name.c_str(), ".zdebug"))
      info.section_name = "." + info.section_name.substr(2);

    if (!match_file_name(object->name().c_str())) {
      ++it;
      continue;
    }
    size_t bin = 0;
    if (!section_patterns_.empty()) {
      size_t i = 0;
      // The first matching pattern wins. With .text.* before .text.hot, the section .text.hot goes
      // to the first bin.
      while (i < section_patterns_.size() &&
             !pattern_matches(section_patterns_[i].pattern, section_patterns_[i].is_wildcard,
                              info.section_name.c_str()))
        ++i;
      if (i == section_patterns_.size()) {
        ++it;
        continue;
      }
      // Without sorting, all patterns share one bin and the sections keep their worklist order.
      // With sorting, the bins are placed in pattern order, each sorted by its own mode.
      bin = bin_count == 1 ? 0 : i;
    }
    bins[bin].push_back(std::move(info));
    // Erasing a section is what stops a later statement from taking it again. The entry was copied
    // into info beforehand, so it outlives its place in the list.
    it = input_sections->erase(it);
  }

  uint64_t dot = *dot_value;
  for (size_t i = 0; i < bin_count; ++i) {
    std::vector<Input_section_info>& bin = bins[i];
    if (bin.empty()) continue;
    // A statement that matched nothing may come without an output section; one with sections to
    // place may not.
    VARN_CHECK(output_section != nullptr, place_section_site);
    int section_sort = any_sort ? section_patterns_[i].sort : 0;
    if (section_sort != 0 || file_sort_ != 0)
      std::stable_sort(
          bin.begin(), bin.end(),
          [this, section_sort](const Input_section_info& a, const Input_section_info& b) {
            return input_section_order_less(file_sort_, section_sort, a, b);
          });
    for (Input_section_info& info : bin) {
      Output_section::Input_section& entry = info.input_section;
      // The subalign value takes the place of the section's own alignment, so it has to be set
      // before the alignment is read.
      if (subalign != 0) entry.set_addralign(subalign);
      uint64_t align = entry.addralign();
      uint64_t size;
      if (entry.is_piece()) {
        // Data made by the linker has no settled size until it is finalized, and the next address
        // depends on that size.
        entry.output_section_data()->finalize_data_size();
        size = entry.output_section_data()->data_size();
      } else {
        size = entry.data_size();
      }
      // With dot at 0x1006, alignment 8 and size 0x10, the section starts at 0x1008 after a gap of
      // 2 bytes, and dot moves on to 0x1018.
      uint64_t address = align_address(dot, align);
      if (address > dot && !fill->empty())
        add_gap_data(layout, output_section, *fill, address - dot);
      // Comes after the gap data, so that the fill lies in front of the section it pads.
      output_section->add_script_input_section(entry);
      dot = address + size;
    }
  }

  // A TLS bss takes no room in the address space.
  if (output_section == nullptr || (output_section->flags() & elf::SHF_TLS) == 0 ||
      output_section->type() != elf::SHT_NOBITS)
    *dot_value = dot;
  // Saved after the thread-local test, so finalize_symbols reports the same dot that the next
  // statement starts from.
  final_dot_value_ = *dot_value;
  final_dot_section_ = *dot_section;
}

namespace {

// Writes a pattern back in script syntax. The sort numbers are those input_section_order_less
// uses, with the first key as the outer word: 3 is name then alignment, 4 the reverse.
void print_section_pattern(FILE* out,
                           const Output_section_element_input::Input_section_pattern& p) {
  const char* name = p.pattern.c_str();
  switch (p.sort) {
    case 0:
      fputs(name, out);
      return;
    case 1:
      fprintf(out, "SORT_BY_NAME(%s)", name);
      return;
    case 2:
      fprintf(out, "SORT_BY_ALIGNMENT(%s)", name);
      return;
    case 3:
      fprintf(out, "SORT_BY_NAME(SORT_BY_ALIGNMENT(%s))", name);
      return;
    case 4:
      fprintf(out, "SORT_BY_ALIGNMENT(SORT_BY_NAME(%s))", name);
      return;
    case 5:
      fprintf(out, "SORT_BY_INIT_PRIORITY(%s)", name);
      return;
    default:
      check_failed<print_section_sort_site>();
  }
}

}  // namespace

// Rebuilds the statement as script text. File pattern *crt1.o with sections .init and .fini and
// keep set prints as KEEP(*crt1.o(.init .fini)).
void Output_section_element_input::print(FILE* out) const {
  fputs("    ", out);
  if (keep_) fputs("KEEP(", out);
  if (!file_pattern_.empty()) {
    switch (file_sort_) {
      case 0:
        fputs(file_pattern_.c_str(), out);
        break;
      case 1:
        fprintf(out, "SORT_BY_NAME(%s)", file_pattern_.c_str());
        break;
      default:
        check_failed<print_file_sort_site>();
    }
  }
  // The parentheses appear only if there is an exclude list or a section pattern to put in them.
  if (!section_patterns_.empty() || !exclude_patterns_.empty()) {
    fputc('(', out);
    if (!exclude_patterns_.empty()) {
      fputs("EXCLUDE_FILE(", out);
      for (size_t i = 0; i < exclude_patterns_.size(); ++i)
        fprintf(out, "%s%s", i == 0 ? "" : ", ", exclude_patterns_[i].first.c_str());
      fputc(')', out);
      if (!section_patterns_.empty()) fputc(' ', out);
    }
    for (size_t i = 0; i < section_patterns_.size(); ++i) {
      if (i != 0) fputc(' ', out);
      print_section_pattern(out, section_patterns_[i]);
    }
    fputc(')', out);
  }
  if (keep_) fputc(')', out);
  fputc('\n', out);
}

}  // namespace varn
