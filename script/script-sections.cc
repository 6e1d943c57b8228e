// The SECTIONS machinery: the clause state and its builders, symbol
// assignments, the small elements of a SECTIONS clause and of an
// output-section statement, data statements, memory regions and orphan
// places.
#include "script/script-sections.h"

#include <cstring>

#include "core/byte_order.h"
#include "core/object.h"
#include "core/diagnostics.h"
#include "core/elf_constants.h"
#include "core/parameters.h"
#include "core/target.h"
#include "output/layout.h"
#include "output/mapfile.h"
#include "options/options.h"
#include "script/expression.h"
#include "script/script.h"
#include "script/symtab.h"

namespace varn {

namespace {

// These sites are constexpr because some, such as data_print_site and endian_write_site, go to
// check_failed as template arguments, which must be known at compile time. The others are handed
// to VARN_CHECK next to the condition they belong to.
constexpr Check_site start_sections_site{"script/script-sections.cc", 3412, "start_sections"};
constexpr Check_site finish_sections_site{"script/script-sections.cc", 3426, "finish_sections"};
constexpr Check_site start_output_section_site{"script/script-sections.cc", 3437,
                                               "start_output_section"};
constexpr Check_site finish_output_section_site{"script/script-sections.cc", 3461,
                                                "finish_output_section"};
constexpr Check_site add_data_site{"script/script-sections.cc", 3479, "add_data"};
constexpr Check_site add_fill_site{"script/script-sections.cc", 3490, "add_fill"};
constexpr Check_site add_input_section_site{"script/script-sections.cc", 3502, "add_input_section"};
constexpr Check_site data_segment_align_site{"script/script-sections.cc", 3547,
                                             "data_segment_align"};
constexpr Check_site set_if_absolute_site{"script/script-sections.cc", 184, "set_if_absolute"};
constexpr Check_site finalize_provide_site{"script/script-sections.cc", 205, "finalize_maybe_dot"};
constexpr Check_site finalize_size_site{"script/script-sections.cc", 211, "finalize_maybe_dot"};
constexpr Check_site convert_types_site{"script/script-sections.cc", 560, "convert_types"};
constexpr Check_site data_section_site{"script/script-sections.cc", 781, "set_section_addresses"};
constexpr Check_site data_print_site{"script/script-sections.cc", 820, "print"};
constexpr Check_site endian_write_site{"script/script-sections.cc", 880, "endian_write_to_buffer"};

}  // namespace

// A gap or data length held in 32 bits.
uint32_t convert_types(uint64_t length) {
  // make_gap_data tests the same limit first and reports it as a script error, so a failure here
  // means that a caller skipped that test.
  VARN_CHECK(length <= 0xffffffffu, convert_types_site);
  return static_cast<uint32_t>(length);
}

// Rounds up by adding align - 1 and clearing the low bits, which is right only for a power of two.
// With align 16, 0x1001 becomes 0x1010 and 0x1010 stays as it is. Zero means no alignment was
// asked for; without the early return the mask would be ~(0 - 1), that is 0, and the address would
// be lost.
uint64_t align_address(uint64_t address, uint64_t align) {
  if (align == 0) return address;
  return (address + align - 1) & ~(align - 1);
}

// The value is cut to 32 bits and stored big-endian whatever the target's byte order, so 0x90
// gives the bytes 00 00 00 90. The result has four bytes even for value 0, so it is not empty, and
// an empty string is left to mean that no fill was given.
std::string fill_string_of(uint64_t value) {
  std::string fill(4, '\0');
  store_uint<uint32_t>(reinterpret_cast<unsigned char*>(fill.data()), static_cast<uint32_t>(value),
                       true);
  return fill;
}

// Builds all the bytes in memory, so the cost grows with the length, whereas make_gap_data hands
// over the pattern and the length alone.
std::string make_fill_string(const std::string& fill, size_t length) {
  std::string result(length, '\0');
  write_repeated_pattern(reinterpret_cast<unsigned char*>(result.data()), fill, length);
  return result;
}

// Makes the data for a gap and registers it with the layout, but attaches it to no section:
// add_gap_data does that through the section, while split_attached_contents puts it into the list
// it is rebuilding. Returns null after reporting a gap that is too long, so both callers test the
// result.
Output_section_data* make_gap_data(Output_layout* layout, const Output_section* section,
                                   const std::string& fill, uint64_t length) {
  // Tested ahead of convert_types, so that a huge move of dot in a script gets a message with the
  // section's name and not a failed check.
  if (length > 0xffffffffu) {
    report_error(_("gap of 0x%llx bytes in section %s does not fit in 32 bits"),
                 static_cast<unsigned long long>(length), section->name());
    return nullptr;
  }
  uint32_t gap = convert_types(length);
  // The pattern alone is kept: a long gap costs nothing until it is written.
  Output_section_data* data;
  // Empty means no fill. An explicit fill of 0 arrives as four zero bytes and takes the other
  // branch.
  if (fill.empty())
    data = new Output_data_zero_fill(gap);
  else
    data = new Output_data_const(gap, fill);
  layout->add_script_data(data);
  return data;
}

// When the gap cannot be made the error is already reported and nothing is attached. The caller
// still moves its dot, so later statements go on from the address the script asked for.
void add_gap_data(Output_layout* layout, Output_section* section, const std::string& fill,
                  uint64_t length) {
  Output_section_data* data = make_gap_data(layout, section, fill, length);
  if (data != nullptr) section->attach_section_data(data);
}

namespace {

// Whether VALUE can be a 32-bit target's address or symbol value: it fits
// in 32 bits, or is a negative 32-bit number sign-extended.
bool fits_target_address(uint64_t value) {
  // The second range starts at -2^31 extended to 64 bits. So -4, held as 0xfffffffffffffffc,
  // passes, while 0x100000000 and 0xffffffff7fffffff do not.
  return value <= 0xffffffffu || value >= 0xffffffff80000000u;
}

}  // namespace

// The clause's builders.

void Sections_clause::start_sections() {
  // Clauses cannot nest, but a further one may start after finish_sections. saw_sections_clause_
  // then stays set, because it records that a clause was seen at all, while in_sections_clause_
  // follows the one now open.
  VARN_CHECK(!in_sections_clause_ && output_section_ == nullptr, start_sections_site);
  saw_sections_clause_ = true;
  in_sections_clause_ = true;
  ensure_elements();
}

void Sections_clause::finish_sections() {
  // The clause may close only when its last output-section statement has been closed, otherwise
  // output_section_ would go on collecting statements outside it.
  VARN_CHECK(in_sections_clause_ && output_section_ == nullptr, finish_sections_site);
  in_sections_clause_ = false;
}

void Sections_clause::start_output_section(const char* name, size_t length,
                                           const Section_header_info& header) {
  // One statement at a time can be open, since output_section_ is the single place where add_data,
  // add_fill and add_input_section find their target.
  VARN_CHECK(output_section_ == nullptr, start_output_section_site);
  auto* definition = new Output_section_definition(name, length, header);
  // The list owns the definition from here on, even before its trailer is known. output_section_
  // is a second, non-owning pointer to the same object.
  ensure_elements()->push_back(definition);
  output_section_ = definition;
}

void Sections_clause::finish_output_section(const Section_trailer_info& trailer) {
  VARN_CHECK(output_section_ != nullptr, finish_output_section_site);
  // Fill and program headers follow the closing brace in a script, so they arrive only now.
  // Clearing the pointer afterwards lets the next start_output_section pass its check.
  output_section_->set_trailer(trailer);
  output_section_ = nullptr;
}

void Sections_clause::add_data(int size, bool is_signed, Expression* value) {
  // A data statement has meaning only inside an output section. The new element passes to the open
  // definition, whose destructor deletes it.
  VARN_CHECK(output_section_ != nullptr, add_data_site);
  output_section_->add_element(new Output_section_element_data(size, is_signed, value));
}

void Sections_clause::add_fill(Expression* value) {
  VARN_CHECK(output_section_ != nullptr, add_fill_site);
  output_section_->add_element(new Output_section_element_fill(value));
}

void Sections_clause::add_input_section(const Input_section_desc& desc, bool keep) {
  VARN_CHECK(output_section_ != nullptr, add_input_section_site);
  output_section_->add_element(new Output_section_element_input(desc, keep));
}

// The list may still be empty here (DATA_SEGMENT_ALIGN as the clause's
// first statement, or in the address of its first output section), so the
// mark is a count: the elements from it on come after the call.
void Sections_clause::data_segment_align() {
  // The separate flag is needed because 0 is a valid mark. With two elements parsed the mark is 2,
  // and an output section whose address holds the call is pushed afterwards as element 2, so it
  // counts as coming after.
  VARN_CHECK(saw_sections_clause_, data_segment_align_site);
  saw_data_segment_align_ = true;
  data_segment_align_count_ = elements_ ? elements_->size() : 0;
}

// The clause owns everything its parses made: the elements (each
// output-section statement its own statements), the regions and the PHDRS
// entries.
Sections_clause::~Sections_clause() {
  if (elements_)
    for (Sections_element* element : *elements_) delete element;
  if (memory_regions_)
    for (Memory_region* region : *memory_regions_) delete region;
  if (phdrs_elements_)
    for (Phdrs_element* phdrs : *phdrs_elements_) delete phdrs;
}

// Memory regions.

Memory_region* Sections_clause::find_memory_region(Output_section_definition* statement,
                                                   bool find_vma_region, bool explicit_only,
                                                   Output_section_definition** previous) {
  // Looks for the region a statement belongs to. A region that lists the statement wins over one
  // that merely fits by attributes, wherever it stands in the list, so the loop goes on after a
  // candidate is found. previous is set only for an attribute match; after an explicit match it
  // stays null, and set_section_addresses relies on that difference.
  if (previous != nullptr) *previous = nullptr;
  if (memory_regions_ == nullptr || statement->name() == "/DISCARD/") return nullptr;
  Output_section* section = statement->output_section();
  Memory_region* candidate = nullptr;
  for (Memory_region* region : *memory_regions_) {
    const auto& listed = find_vma_region ? region->address_statements() : region->load_statements();
    for (Output_section_definition* listed_statement : listed) {
      if (listed_statement == statement) {
        // Remembered so that a later statement which reaches this region by attributes can get it
        // through previous and copy its distance between address and load address.
        region->set_last_statement(statement);
        return region;
      }
    }
    // The first fitting region in list order is kept. A statement without an output section has no
    // flags to compare, so it can be matched only by being listed.
    if (!explicit_only && candidate == nullptr && section != nullptr &&
        region->attributes_compatible(section->flags(), section->type()))
      candidate = region;
  }
  if (candidate != nullptr && previous != nullptr) *previous = candidate->last_statement();
  return candidate;
}

// Each attribute the region names must hold for the section, but what the section has beyond them
// does not matter. A region asking for writable and allocatable takes a section with SHF_WRITE and
// SHF_ALLOC and refuses one with SHF_ALLOC and SHF_EXECINSTR. A region with no attributes takes
// nothing this way and has to be named by the statement.
bool Memory_region::attributes_compatible(uint64_t flags, uint32_t type) const {
  if (attributes_ == 0) return false;
  if ((attributes_ & attr_executable) != 0 && (flags & elf::SHF_EXECINSTR) == 0) return false;
  if ((attributes_ & attr_writable) != 0 && (flags & elf::SHF_WRITE) == 0) return false;
  if ((attributes_ & attr_allocatable) != 0 && (flags & elf::SHF_ALLOC) == 0) return false;
  if ((attributes_ & attr_initialized) != 0 && type == elf::SHT_NOBITS) return false;
  return true;
}

uint64_t Memory_region::current_address(const Link_symbol_table* symtab,
                                        const Output_layout* layout) const {
  // offset_ is how far the region is filled, and the origin is evaluated anew on each call. With
  // origin 0x1000 and offset 0x20 the next free address is 0x1020.
  return origin_->eval_without_dot(symtab, layout, false) + offset_;
}

void Memory_region::place_at_address(uint64_t address, const Link_symbol_table* symtab,
                                     const Output_layout* layout) {
  // For a statement with its own address: the region's fill mark jumps there instead of the region
  // choosing the place. With origin 0x1000, length 0x100 and offset 0x40, address 0x10ff is
  // accepted, 0x1100 is outside the region and 0x1020 is inside but goes backwards.
  uint64_t start = origin_->eval_without_dot(symtab, layout, false);
  uint64_t length = length_->eval_without_dot(symtab, layout, false);
  // Compared as offsets from the origin, so that a region reaching the top
  // of the address space does not wrap.
  if (address < start || address - start >= length)
    report_error(_("address 0x%llx is not within region %s"),
                 static_cast<unsigned long long>(address), name_.c_str());
  else if (address - start < offset_)
    report_error(_("address 0x%llx moves dot backwards in region %s"),
                 static_cast<unsigned long long>(address), name_.c_str());
  // Set after an error too. The subtraction and the addition in current_address both work modulo
  // 2^64, so current_address returns this same address again even if it lies below the origin.
  offset_ = address - start;
}

void Memory_region::increment_offset(const char* name, uint64_t size,
                                     const Link_symbol_table* symtab, const Output_layout* layout) {
  // A region filled exactly to its length is no overflow. The offset keeps the excess after an
  // error, so the sections that follow start behind this one and do not overlap it.
  offset_ += size;
  if (offset_ > length_->eval_without_dot(symtab, layout, false))
    report_error(_("section %s overflows end of region %s"), name, name_.c_str());
}

// Orphan places.

void Orphan_placement::init_orphan_placement(const char* name, Output_section* section,
                                             size_t position) {
  // Called for one statement after another in script order, to note where sections that no
  // statement mentions can go. first_call must be read before it is cleared, as the last step
  // depends on it.
  bool is_first_call = first_call;
  first_call = false;
  bool is_allocated = section != nullptr && (section->flags() & elf::SHF_ALLOC) != 0;
  if (is_allocated) {
    // Overwritten on each call with an allocated section, so this place ends up at the last such
    // statement. The others keep the first position they get until they are re-opened.
    places[6].is_set = true;
    places[6].position = position;
  }
  for (int i = 0; i < place_count; ++i) {
    Place& place = places[i];
    // A name that has its own place is finished here even if the place was set before, so such a
    // statement does not reach the relocation and unallocated tests below.
    if (place.name == nullptr || strcmp(place.name, name) != 0) continue;
    if (!place.is_set) {
      place.is_set = true;
      place.position = position;
      // A later statement of this name re-opens the place of unallocated
      // sections.
      if (i == 5) places[9].is_set = false;
    }
    return;
  }
  // Takes the first allocated relocation section whose name has no place of its own.
  if (!places[7].is_set && is_allocated &&
      (section->type() == elf::SHT_REL || section->type() == elf::SHT_RELA)) {
    places[7].is_set = true;
    places[7].position = position;
  }
  if (places[9].is_set) return;
  static const char* const unallocated_prefixes[] = {".debug", ".zdebug", ".gnu.linkonce.wi.",
                                                     ".line",  ".stab",   ".pdr"};
  bool is_unallocated_kind = strcmp(name, ".comment") == 0;
  // Prefixes are enough for these, so .debug_info and .debug_line both count, while .comment has
  // to match as a whole name.
  for (const char* prefix : unallocated_prefixes)
    if (strncmp(name, prefix, strlen(prefix)) == 0) is_unallocated_kind = true;
  // The place points at the statement before this one, so position 4 gives 3. The first call is
  // left out because no statement has gone before it.
  if (is_unallocated_kind && !is_first_call) {
    places[9].is_set = true;
    places[9].position = position - 1;
  }
}

// Symbol assignments.

void Script_assignment::add_to_symbol_table(Link_symbol_table* symtab) {
  // The result may be null for a PROVIDE that nothing refers to. The other methods treat a null
  // symbol_ as an assignment with no effect, so this has to run before them.
  symbol_ = symtab->define_script_symbol(name_.c_str(), provide_, hidden_);
  // Its constant 0 is no value until the assignment is evaluated.
  if (symbol_ != nullptr) symbol_->set_script_value_pending(true);
}

// The symbol holds 32 bits.  The final value that does not fit them is
// reported, not cut without a word (an early one is set again when
// finalised).
void Script_assignment::store_value(uint64_t value, bool is_final) {
  if (is_final && !fits_target_address(value))
    report_error(_("address overflow: symbol '%s' = 0x%llx does not fit in 32 bits"), name_.c_str(),
                 static_cast<unsigned long long>(value));
  // The low 32 bits are stored even when the value was just reported, so 0x100000010 leaves 0x10
  // in the symbol. Clearing the pending mark afterwards lets later expressions use the symbol.
  symbol_->set_value(static_cast<uint32_t>(value));
  symbol_->set_script_value_pending(false);
}

void Script_assignment::set_if_absolute(Link_symbol_table* symtab, const Output_layout* layout,
                                        uint64_t dot_value, Output_section* dot_section) {
  // Gives the symbol an early value while addresses are still being set, so that later statements
  // can use it. finalize_maybe_dot evaluates the expression again and stores the lasting value.
  if (symbol_ == nullptr) return;
  Output_section* section = nullptr;
  bool is_valid = false;
  uint64_t value = value_->eval_maybe_dot(symtab, layout, false, true, dot_value, dot_section,
                                          &section, nullptr, nullptr, nullptr, nullptr, &is_valid);
  // A value that is unknown, or relative to a section other than the one dot is in, is left for
  // finalize_maybe_dot, and the symbol stays pending. At clause level dot_section is null, so only
  // values without a section are stored early.
  if (!is_valid || (section != nullptr && section != dot_section)) return;
  VARN_CHECK(Run_context::target().get_size() == 32, set_if_absolute_site);
  store_value(value, false);
  if (section != nullptr) symbol_->set_output_section(section);
}

void Script_assignment::finalize_maybe_dot(Link_symbol_table* symtab, const Output_layout* layout,
                                           bool is_dot_available, uint64_t dot_value,
                                           Output_section* dot_section) {
  if (symbol_ == nullptr) {
    // Only a PROVIDE that nothing referred to defines no symbol.
    VARN_CHECK(provide_, finalize_provide_site);
    return;
  }
  VARN_CHECK(Run_context::target().get_size() == 32, finalize_size_site);
  Output_section* section = nullptr;
  // These defaults stand when the expression gives nothing else. An expression that names another
  // symbol can pass back that symbol's type and visibility, which are copied onto this one below.
  unsigned char type = elf::STT_NOTYPE;
  unsigned char vis = elf::STV_DEFAULT;
  unsigned char nonvis = 0;
  bool is_valid = false;
  Eval_unknown unknown;
  uint64_t value =
      value_->eval_maybe_dot(symtab, layout, true, is_dot_available, dot_value, dot_section,
                             &section, nullptr, &type, &vis, &nonvis, &is_valid, &unknown);
  // Still not known after the last pass: reported, and the symbol is left
  // without a value rather than given a wrong one.
  if (!is_valid) {
    report_unknown_value(unknown);
    return;
  }
  // Passing true turns on the 32-bit range report that the early store leaves out.
  store_value(value, true);
  symbol_->set_type(type);
  // HIDDEN and PROVIDE_HIDDEN keep what they promise whatever the
  // expression refers to.
  symbol_->set_visibility(hidden_ ? elf::STV_HIDDEN : vis);
  symbol_->set_nonvis(nonvis);
  if (section != nullptr) symbol_->set_output_section(section);
}

void Script_assignment::print(FILE* out) const {
  // The wrapper is chosen from both flags together, and the closing bracket below is printed on
  // exactly the same condition, so the brackets match in each of the four cases.
  if (provide_)
    fputs(hidden_ ? "PROVIDE_HIDDEN(" : "PROVIDE(", out);
  else if (hidden_)
    fputs("HIDDEN(", out);
  fprintf(out, "%s = ", name_.c_str());
  value_->print(out);
  if (provide_ || hidden_) fputc(')', out);
  fputc('\n', out);
}

// SECTIONS elements.

void Sections_element::set_memory_region(Memory_region*, bool) {
  // The answer for elements that do not override this. An output-section definition does, and adds
  // itself to the region.
  report_error(_("Attempt to set a memory region for a non-output section"));
}

void Sections_element_assignment::add_symbols(Link_symbol_table* symtab) {
  assignment_.add_to_symbol_table(symtab);
}

void Sections_element_assignment::finalize_symbols(Link_symbol_table* symtab,
                                                   const Output_layout* layout,
                                                   uint64_t* dot_value) {
  // The dot goes in by value because assigning a symbol does not move it. There is no dot section
  // between output sections, so dot counts here as a plain address.
  assignment_.finalize_maybe_dot(symtab, layout, true, *dot_value, nullptr);
}

void Sections_element_assignment::set_section_addresses(Link_symbol_table* symtab,
                                                        Output_layout* layout, uint64_t* dot_value,
                                                        uint64_t*, uint64_t*) {
  assignment_.set_if_absolute(symtab, layout, *dot_value, nullptr);
}

void Sections_element_assignment::print(FILE* out) const {
  fputs("  ", out);
  assignment_.print(out);
}

// A dot assignment whose value is not known (reported) leaves the dot.
void Sections_element_dot_assignment::finalize_symbols(Link_symbol_table* symtab,
                                                       const Output_layout* layout,
                                                       uint64_t* dot_value) {
  // Repeats the move made by set_section_addresses, now with final symbol values, so that the
  // symbols after this statement see the right dot.
  bool is_valid = false;
  uint64_t next = value_->eval_at_dot(symtab, layout, true, *dot_value, nullptr, nullptr, nullptr,
                                      false, &is_valid);
  if (is_valid) *dot_value = next;
}

void Sections_element_dot_assignment::set_section_addresses(Link_symbol_table* symtab,
                                                            Output_layout* layout,
                                                            uint64_t* dot_value,
                                                            uint64_t* dot_alignment,
                                                            uint64_t* load_address) {
  bool is_valid = false;
  uint64_t next = value_->eval_at_dot(symtab, layout, false, *dot_value, nullptr, nullptr,
                                      dot_alignment, false, &is_valid);
  // The load address is then set to the dot, whether or not the dot moved. A distance between the
  // two that an earlier AT created therefore ends at this statement.
  if (is_valid) *dot_value = next;
  *load_address = *dot_value;
}

void Sections_element_dot_assignment::print(FILE* out) const {
  fputs("  . = ", out);
  value_->print(out);
  fputc('\n', out);
}

void Script_assertion::check_at(const Link_symbol_table* symtab, const Output_layout* layout,
                                bool is_dot_available, uint64_t dot_value,
                                Output_section* dot_section) const {
  // Passes when the value is not zero. The message is script text and is printed through "%s", so
  // a percent sign in it is not taken as a conversion.
  bool is_valid = false;
  uint64_t value = is_dot_available
                       ? check_->eval_at_dot(symtab, layout, true, dot_value, dot_section, nullptr,
                                             nullptr, false, &is_valid)
                       : check_->eval_without_dot(symtab, layout, true, &is_valid);
  // A check that cannot be decided is no pass (what was not known is
  // reported already).
  if (is_valid && value == 0) report_error("%s", message_.c_str());
}

void Sections_element_assertion::finalize_symbols(Link_symbol_table* symtab,
                                                  const Output_layout* layout,
                                                  uint64_t* dot_value) {
  // Assertions are checked while symbols are finalised, so they compare final values and not the
  // early ones of the address pass. They take the dot at their own place in the script.
  assertion_.check_at(symtab, layout, true, *dot_value, nullptr);
}

namespace {

void print_assertion(FILE* out, const char* indent, const Script_assertion& assertion) {
  fprintf(out, "%sASSERT(", indent);
  assertion.check()->print(out);
  fprintf(out, ", \"%s\")\n", assertion.message().c_str());
}

}  // namespace

void Sections_element_assertion::print(FILE* out) const { print_assertion(out, "  ", assertion_); }

// Statements inside an output section.

void Output_section_element_assignment::add_symbols(Link_symbol_table* symtab) {
  assignment_.add_to_symbol_table(symtab);
}

void Output_section_element_assignment::finalize_symbols(Link_symbol_table* symtab,
                                                         const Output_layout* layout,
                                                         uint64_t* dot_value,
                                                         Output_section** dot_section) {
  assignment_.finalize_maybe_dot(symtab, layout, true, *dot_value, *dot_section);
}

void Output_section_element_assignment::set_section_addresses(
    Link_symbol_table* symtab, Output_layout* layout, Output_section*, uint64_t,
    uint64_t* dot_value, uint64_t*, Output_section** dot_section, std::string*,
    Input_section_worklist*) {
  // With the dot's section passed in, a value relative to that section can be stored early as
  // well, and the symbol is then tied to the section.
  assignment_.set_if_absolute(symtab, layout, *dot_value, *dot_section);
}

void Output_section_element_assignment::print(FILE* out) const {
  fputs("    ", out);
  assignment_.print(out);
}

void Output_section_element_dot_assignment::finalize_symbols(Link_symbol_table* symtab,
                                                             const Output_layout* layout,
                                                             uint64_t* dot_value,
                                                             Output_section** dot_section) {
  bool is_valid = false;
  // Starts as the present section, so it stays the same unless the expression names another. Dot
  // and its section are updated together or not at all, because the one has no meaning without the
  // other.
  Output_section* next_section = *dot_section;
  uint64_t next = value_->eval_at_dot(symtab, layout, true, *dot_value, *dot_section, &next_section,
                                      nullptr, true, &is_valid);
  if (!is_valid) return;
  *dot_value = next;
  *dot_section = next_section;
}

// Moving dot forward inside a section leaves a gap of fill (or zeros).  A
// value that is not known (reported) leaves the dot where it is.
void Output_section_element_dot_assignment::set_section_addresses(
    Link_symbol_table* symtab, Output_layout* layout, Output_section* output_section, uint64_t,
    uint64_t* dot_value, uint64_t* dot_alignment, Output_section** dot_section, std::string* fill,
    Input_section_worklist*) {
  bool is_valid = false;
  Output_section* next_section = *dot_section;
  uint64_t next = value_->eval_at_dot(symtab, layout, false, *dot_value, *dot_section,
                                      &next_section, dot_alignment, true, &is_valid);
  if (!is_valid) return;
  *dot_section = next_section;
  // A move backwards is reported and dot still takes the value. Moving from 0x1010 to 0x1020
  // attaches a gap of 0x10 bytes with the fill in force at this point. Without an output section
  // dot simply moves, as there is nothing to hold the bytes.
  if (next < *dot_value)
    report_error(_("dot may not move backward"));
  else if (next > *dot_value && output_section != nullptr)
    add_gap_data(layout, output_section, *fill, next - *dot_value);
  *dot_value = next;
}

void Output_section_element_dot_assignment::print(FILE* out) const {
  fputs("    . = ", out);
  value_->print(out);
  fputc('\n', out);
}

void Output_section_element_assertion::finalize_symbols(Link_symbol_table* symtab,
                                                        const Output_layout* layout,
                                                        uint64_t* dot_value,
                                                        Output_section** dot_section) {
  assertion_.check_at(symtab, layout, true, *dot_value, *dot_section);
}

void Output_section_element_assertion::print(FILE* out) const {
  print_assertion(out, "    ", assertion_);
}

// Moves dot by the same amount as set_section_addresses did, but creates nothing. If the two
// differed, symbols after a data statement would get the wrong address.
void Output_section_element_data::finalize_symbols(Link_symbol_table*, const Output_layout*,
                                                   uint64_t* dot_value, Output_section**) {
  *dot_value += static_cast<uint64_t>(size_);
}

void Output_section_element_data::set_section_addresses(Link_symbol_table* symtab,
                                                        Output_layout* layout,
                                                        Output_section* output_section, uint64_t,
                                                        uint64_t* dot_value, uint64_t*,
                                                        Output_section** dot_section, std::string*,
                                                        Input_section_worklist*) {
  // create_output_sections has to run earlier, as it makes the section for a statement whose
  // elements need one even when no input section matched.
  VARN_CHECK(output_section != nullptr, data_section_site);
  // The expression is kept and evaluated only when the bytes are written, since it may use symbols
  // that have no value yet. The dot is captured before it moves on, so a dot inside the expression
  // means the address of the data itself. symtab and layout must live until then.
  auto* data = new Output_data_expression(size_, is_signed_, value_, symtab, layout, *dot_value,
                                          *dot_section);
  output_section->attach_section_data(data);
  layout->add_script_data(data);
  *dot_value += static_cast<uint64_t>(size_);
}

void Output_section_element_data::print(FILE* out) const {
  const char* keyword;
  // Signedness shows only for eight bytes, because a narrower value is cut to its low bytes and
  // they are the same either way. The default case must not return, as keyword would have no
  // value.
  switch (size_) {
    case 1:
      keyword = "BYTE";
      break;
    case 2:
      keyword = "SHORT";
      break;
    case 4:
      keyword = "LONG";
      break;
    case 8:
      keyword = is_signed_ ? "SQUAD" : "QUAD";
      break;
    default:
      check_failed<data_print_site>();
  }
  fprintf(out, "    %s(", keyword);
  value_->print(out);
  fputs(")\n", out);
}

void Output_section_element_fill::set_section_addresses(Link_symbol_table* symtab,
                                                        Output_layout* layout, Output_section*,
                                                        uint64_t, uint64_t* dot_value, uint64_t*,
                                                        Output_section** dot_section,
                                                        std::string* fill,
                                                        Input_section_worklist*) {
  // Changes the fill for the statements after this one. Gaps made earlier keep the pattern they
  // were given, as do those between data pieces already attached, because split_attached_contents
  // ran before the first statement.
  Output_section* section = nullptr;
  bool is_valid = false;
  uint64_t value = value_->eval_at_dot(symtab, layout, false, *dot_value, *dot_section, &section,
                                       nullptr, false, &is_valid);
  // A value not known yet (reported) leaves the fill in force.
  if (!is_valid) return;
  // Only a warning: the number is used all the same.
  if (section != nullptr) report_warning(_("fill value is not absolute"));
  *fill = fill_string_of(value);
}

void Output_section_element_fill::print(FILE* out) const {
  fputs("    FILL(", out);
  value_->print(out);
  fputs(")\n", out);
}

// Output-section statements.

namespace {

constexpr Check_site section_type_site{"script/script-sections.cc", 2944, "section_type"};
constexpr Check_site check_constraint_site{"script/script-sections.cc", 2356, "check_constraint"};
constexpr Check_site alternate_constraint_site{"script/script-sections.cc", 2391,
                                               "alternate_constraint"};
constexpr Check_site set_memory_region_site{"script/script-sections.cc", 2466, "set_memory_region"};
constexpr Check_site section_type_name_site{"script/script-sections.cc", 2502,
                                            "script_section_type_name"};

// The value of E at DOT_VALUE (assertions checked, no dot section), or
// FALLBACK when it is not known yet, which eval_at_dot has reported.
uint64_t value_at_dot_or(Expression* e, const Link_symbol_table* symtab,
                         const Output_layout* layout, uint64_t dot_value, uint64_t fallback) {
  bool is_valid = false;
  uint64_t value =
      e->eval_at_dot(symtab, layout, true, dot_value, nullptr, nullptr, nullptr, false, &is_valid);
  return is_valid ? value : fallback;
}

}  // namespace

Output_section_definition::~Output_section_definition() {
  // Deletes only the statements it was given through add_element. The output section it points to
  // is not deleted here.
  for (Output_section_element* element : elements_) delete element;
}

void Output_section_definition::set_trailer(const Section_trailer_info& trailer) {
  fill_ = trailer.fill;
  // The names are copied, so the trailer's own list may go away. phdrs_ stays null when none were
  // given, which allocate_to_segment tells apart from a list.
  if (trailer.phdrs != nullptr) phdrs_ = std::make_unique<std::vector<std::string>>(*trailer.phdrs);
}

// Reduces the script's keyword to what layout cares about: 1 for NOLOAD and 0 for an ordinary
// section. DSECT, COPY, INFO and OVERLAY are laid out as ordinary ones, though print still shows
// the keyword.
int Output_section_definition::section_type() const {
  switch (script_section_type_) {
    case 0:
    case 2:
    case 3:
    case 4:
    case 5:
      return 0;
    case 1:
      return 1;
    default:
      check_failed<section_type_site>();
  }
}

void Output_section_definition::create_output_sections(Output_layout* layout) {
  // A section set already, for instance through the slot given out by output_section_name_for, is
  // kept. Otherwise one is made only if an element needs it, so an empty statement adds no section
  // to the output.
  if (output_section_ != nullptr) return;
  bool needs_section = false;
  for (const Output_section_element* element : elements_)
    if (element->needs_output_section()) needs_section = true;
  if (!needs_section) return;
  // NOLOAD gets no SHF_ALLOC, and this is why set_section_addresses tests script_section_type_
  // beside that flag when it gives out addresses.
  bool is_noload = section_type() == 1;
  output_section_ = layout->make_output_section_for_script(
      name_.c_str(), is_noload ? 0 : elf::SHF_ALLOC, is_noload);
}

void Output_section_definition::add_symbols(Link_symbol_table* symtab) {
  for (Output_section_element* element : elements_) element->add_symbols(symtab);
}

void Output_section_definition::finalize_symbols(Link_symbol_table* symtab,
                                                 const Output_layout* layout, uint64_t* dot_value) {
  // With an output section the dot restarts from the address it was given, so addresses must be
  // set before symbols are finalised. Without one, the address is worked out again from the
  // script's own expressions.
  if (output_section_ != nullptr) {
    *dot_value = output_section_->address();
  } else {
    // An unknown address falls back to dot and an unknown ALIGN to 0, which leaves the address
    // alone. Dot 0x1003 with ALIGN(16) gives 0x1010. Both expressions see the incoming dot, not
    // the new address.
    uint64_t address = *dot_value;
    if (address_ != nullptr)
      address = value_at_dot_or(address_, symtab, layout, *dot_value, *dot_value);
    if (align_ != nullptr)
      address = align_address(address, value_at_dot_or(align_, symtab, layout, *dot_value, 0));
    *dot_value = address;
  }
  // Passed along by pointer, so that a dot assignment which changes the section affects the
  // statements after it.
  Output_section* dot_section = output_section_;
  for (Output_section_element* element : elements_)
    element->finalize_symbols(symtab, layout, dot_value, &dot_section);
}

const char* Output_section_definition::output_section_name_for(const char* file_name,
                                                               const std::string& section_name,
                                                               Output_section*** slot,
                                                               int* section_kind, bool* keep,
                                                               bool match_input_spec) {
  // Finds out whether this statement takes a section. With match_input_spec false the given name
  // is compared with the statement's own, except for /DISCARD/, which is matched by its patterns
  // in both cases. The caller gets the address of output_section_ through slot, so a section
  // stored there belongs to this statement.
  bool answers = false;
  if (!match_input_spec && name_ != "/DISCARD/") {
    answers = name_ == section_name;
  } else {
    for (const Output_section_element* element : elements_) {
      // The first matching element decides, and keep is the one it set, so the order of patterns
      // in the script matters.
      if (element->match_name(file_name, section_name.c_str(), keep)) {
        answers = true;
        break;
      }
    }
  }
  if (!answers) return nullptr;
  *slot = &output_section_;
  *section_kind = section_type();
  return name_.c_str();
}

void Output_section_definition::init_orphan_placement(Orphan_placement* places, size_t position) {
  places->init_orphan_placement(name_.c_str(), output_section_, position);
}

namespace {

// The value of a statement's ALIGN, SUBALIGN or fill expression, with
// WARNING when it is not absolute; false when it is not known yet.
bool eval_absolute_at_dot(Expression* e, Link_symbol_table* symtab, Output_layout* layout,
                          uint64_t dot_value, const char* warning, const char* name,
                          uint64_t* value) {
  Output_section* section = nullptr;
  bool is_valid = false;
  *value =
      e->eval_at_dot(symtab, layout, true, dot_value, nullptr, &section, nullptr, false, &is_valid);
  // A value relative to a section draws a warning but still counts as known and is used.
  if (is_valid && section != nullptr) report_warning(warning, name);
  return is_valid;
}

// A 32-bit target cannot hold what lies at or beyond 4 GiB: the range
// [START, END) of section NAME is reported with FORMAT when it reaches past.
void check_range_fits_target(const char* format, const char* name, uint64_t start, uint64_t end) {
  // END is exclusive, so [0xfffff000, 0x100000000) fits and one byte more does not. START is
  // tested on its own because an empty section at 0x100000000 would pass the test of its end.
  if (Run_context::target().get_size() != 32) return;
  if (start <= 0xffffffffu && end <= uint64_t{1} << 32) return;
  report_error(format, name, static_cast<unsigned long long>(start),
               static_cast<unsigned long long>(end));
}

}  // namespace

// Places one statement: choose the address, align it, choose the load address, place data already
// attached, let each element add its part, then move the regions and the outgoing dot and load
// address. The steps depend on each other in this order, since each one works from the dot the
// previous one left.
void Output_section_definition::set_section_addresses(Link_symbol_table* symtab,
                                                      Output_layout* layout, uint64_t* dot_value,
                                                      uint64_t* dot_alignment,
                                                      uint64_t* load_address) {
  const char* name = name_.c_str();
  Sections_clause& clause = layout->script_state()->sections_clause();
  Output_section* section = output_section_;
  // Kept because a NOLOAD section puts both values back at the end.
  uint64_t incoming_dot = *dot_value;
  uint64_t incoming_load_address = *load_address;
  // Sorting has to come before split_attached_contents, which takes the input sections out of the
  // list in the order it finds them.
  if (section != nullptr && section->input_section_order_specified())
    section->sort_attached_input_sections();

  // Where the statement starts: a --section-start address, its own address,
  // or the next free address of its region or of dot.
  Memory_region* vma_region = nullptr;
  uint64_t address = 0;
  // The option is looked up only when there is an output section to move. It wins over the
  // script's address, and as vma_region stays null no region is checked or filled by this section.
  bool has_section_start =
      section != nullptr && Run_context::options().find_section_start(name, &address);
  if (has_section_start) {
    // The option's address, outside any region.
  } else if (address_ != nullptr) {
    // A statement with its own address is held to a region only if it is listed there, not because
    // its attributes happen to fit.
    vma_region = clause.find_memory_region(this, true, true, nullptr);
    bool is_valid = false;
    address = address_->eval_at_dot(symtab, layout, true, *dot_value, nullptr, nullptr,
                                    dot_alignment, false, &is_valid);
    // Not known yet (reported): the statement goes where the dot is.
    if (!is_valid) address = *dot_value;
    if (vma_region != nullptr) vma_region->place_at_address(address, symtab, layout);
  } else {
    // Here attributes may choose the region too. Its next free address is used in place of dot,
    // which may be somewhere else entirely.
    vma_region = clause.find_memory_region(this, true, false, nullptr);
    address = vma_region != nullptr ? vma_region->current_address(symtab, layout) : *dot_value;
  }

  // An ALIGN, SUBALIGN, AT or fill whose value is not known yet (reported)
  // counts as absent.
  uint64_t align = section != nullptr ? section->addralign() : 0;
  // Tells an ALIGN in the script from the alignment the section already had, which matters when
  // SUBALIGN is weighed against it below.
  bool has_align = false;
  if (align_ != nullptr &&
      eval_absolute_at_dot(align_, symtab, layout, *dot_value,
                           _("alignment of section %s is not absolute"), name, &align)) {
    has_align = true;
    if (section != nullptr) section->set_addralign(align);
  }

  uint64_t subalign = 0;
  if (subalign_ != nullptr &&
      eval_absolute_at_dot(subalign_, symtab, layout, *dot_value,
                           _("subalign of section %s is not absolute"), name, &subalign)) {
    // SUBALIGN(0) is taken as 1, that is, no padding. The next test finds powers of two: 8 & 7 is
    // 0, while 12 & 11 is 8 and so is refused. After a refusal 0 tells the elements that there is
    // no SUBALIGN.
    if (subalign == 0) subalign = 1;
    if ((subalign & (subalign - 1)) != 0) {
      // Input sections store their alignment as a power of two.
      report_error(_("subalign of section %s is not a power of two"), name);
      subalign = 0;
    } else if (align < subalign || !has_align) {
      // The section must be aligned at least as strictly as its parts. ALIGN(4) with SUBALIGN(8)
      // gives 8 and ALIGN(16) with SUBALIGN(8) stays 16. With no ALIGN, SUBALIGN replaces the
      // section's own alignment even if that was larger.
      align = subalign;
      if (section != nullptr) section->set_addralign(align);
    }
  }

  // Applied to whichever address was chosen above, including one from a region, whose fill mark
  // has not moved yet. The padding is charged to the region further down.
  address = align_address(address, align);
  uint64_t start = address;
  *dot_value = address;
  if (section != nullptr && script_section_type_ == 1 && section->is_address_valid()) {
    // A NOLOAD section is made without SHF_ALLOC, which gives it address 0
    // at once; it still takes the statement's address.
    section->reset_placement();
  }
  // Sections without SHF_ALLOC, such as debug data, get no address, though their statement still
  // moves through the steps below.
  const bool takes_address =
      section != nullptr && ((section->flags() & elf::SHF_ALLOC) != 0 || script_section_type_ == 1);
  if (takes_address) section->set_address(start);
  // Recorded even with no output section: output_section_info answers from these fields then, and
  // later statements use the address to work out their load address.
  evaluated_address_ = start;
  evaluated_addralign_ = align;
  is_placed_ = true;

  // The load address: AT, else a load region, else the address itself.
  Memory_region* lma_region = nullptr;
  uint64_t load;
  if (load_address_ != nullptr) {
    bool is_valid = false;
    // AT sees the dot at the aligned start, with this section as the dot's section.
    load = load_address_->eval_at_dot(symtab, layout, true, *dot_value, section, nullptr, nullptr,
                                      false, &is_valid);
    if (!is_valid) load = start;
    if (section != nullptr) section->set_load_address(load);
  } else {
    Output_section_definition* previous = nullptr;
    Memory_region* region = clause.find_memory_region(this, false, false, &previous);
    if (region == nullptr) {
      load = start;
    } else {
      // No previous statement means that the region was named explicitly or has not been used yet,
      // so its own next free address counts and the region is advanced below.
      if (previous == nullptr) {
        load = region->current_address(symtab, layout);
        lma_region = region;
      } else if (address_ != nullptr || previous == this) {
        // A statement with its own address, or one that is itself the last in the region, loads
        // where it runs.
        load = start;
      } else {
        // Keep the distance between address and load address of the
        // statement placed in the region before.
        load = start + (previous->evaluated_load_address_ - previous->evaluated_address_);
      }
      if (section != nullptr) section->set_load_address(load);
    }
  }
  evaluated_load_address_ = load;

  std::string fill;
  uint64_t fill_value = 0;
  if (fill_ != nullptr &&
      eval_absolute_at_dot(fill_, symtab, layout, *dot_value,
                           _("fill of section %s is not absolute"), name, &fill_value))
    fill = fill_string_of(fill_value);

  // Receives the input sections that split_attached_contents takes out. The elements pick theirs
  // from it, and whatever remains after the loop has been claimed by no statement.
  Input_section_worklist input_sections;
  if (section != nullptr)
    *dot_value += split_attached_contents(layout, section, *dot_value, fill, &input_sections);
  // Script order matters in this loop: each element starts at the dot, in the section and with the
  // fill that the one before it left.
  Output_section* dot_section = section;
  for (Output_section_element* element : elements_)
    element->set_section_addresses(symtab, layout, section, subalign, dot_value, dot_alignment,
                                   &dot_section, &fill, &input_sections);
  // An input section that a pattern mapped here under its compressed name
  // but that no statement here took.
  for (const Output_section::Input_section& entry : input_sections)
    report_error(_("%s: section %s was mapped to %s but no statement there takes it"),
                 entry.relobj()->name().c_str(), input_section_name(entry).c_str(), name);

  // Sections that take no address are passed over, as their dot is no real address. Dot may have
  // ended below start after a backward move, and the load range then counts as empty, because the
  // subtraction would wrap.
  if (takes_address) {
    check_range_fits_target(
        _("address overflow: section %s [0x%llx, 0x%llx) does not fit in 32 bits"), name, start,
        *dot_value);
    // A load address apart from the address goes into the program header
    // as well; one equal to it was checked just now.
    if (load != start)
      check_range_fits_target(
          _("address overflow: section %s load address [0x%llx, 0x%llx) does not fit in 32 bits"),
          name, load, load + (*dot_value >= start ? *dot_value - start : 0));
  }

  // Counts from the region's old mark, not from start, so alignment padding is paid for too. With
  // the mark at 0x1004, start 0x1010 and dot 0x1030 the region moves on by 0x2c.
  if (vma_region != nullptr)
    vma_region->increment_offset(name, *dot_value - vma_region->current_address(symtab, layout),
                                 symtab, layout);
  // A load region is charged for the contents alone. If it is the same region it has been advanced
  // already and must not be charged twice.
  if (lma_region != nullptr && lma_region != vma_region)
    lma_region->increment_offset(name, *dot_value - start, symtab, layout);

  // Must follow the region updates, because current_address is expected to give the address behind
  // this section. With AT the load address moves on by the size: loaded at 0x8000, with start
  // 0x1000 and dot 0x1040, it becomes 0x8040.
  if (section == nullptr)
    *load_address = *dot_value;
  else if (load_address_ == nullptr)
    *load_address =
        lma_region != nullptr ? lma_region->current_address(symtab, layout) : *dot_value;
  else
    *load_address = section->load_address() + (*dot_value - start);

  if (section != nullptr) {
    section->set_is_relro(in_relro_);
    // A NOLOAD section takes no room in the address or load image.
    if (script_section_type_ == 1) {
      *dot_value = incoming_dot;
      *load_address = incoming_load_address;
    }
  }
}

// Takes the input sections out of SECTION's list, keeping the data pieces
// there placed from ADDRESS with fill between them; returns their size.
uint64_t Output_section_definition::split_attached_contents(
    Output_layout* layout, Output_section* section, uint64_t address, const std::string& fill,
    Input_section_worklist* input_sections) {
  Output_section_saved_state* saved = section->saved_state();
  // The list is saved before the first change to it and not again, since a second save would
  // record the list with its input sections already taken out.
  if (saved != nullptr && !saved->input_sections_saved()) saved->save_input_sections();
  section->invalidate_lookup_maps();
  address = align_address(address, section->addralign());
  // Measured from the aligned address, so padding in front of the first piece is not part of the
  // returned size.
  uint64_t first_address = address;
  Output_section::Input_section_list staying;
  for (const Output_section::Input_section& entry : section->input_sections()) {
    if (!entry.is_output_section_data()) {
      input_sections->push_back(entry);
      continue;
    }
    // From 0x1003 with alignment 8 the piece goes to 0x1008 and five bytes of fill are made. With
    // no fill the address skips the same five bytes but no data is created for them.
    uint64_t aligned = align_address(address, entry.addralign());
    if (aligned != address && !fill.empty()) {
      Output_section_data* gap = make_gap_data(layout, section, fill, aligned - address);
      if (gap != nullptr) {
        // The gap bypasses attach_section_data because the list is being rebuilt here, so its
        // section has to be set by hand. It goes in before the piece it pads, which keeps the list
        // in address order.
        gap->set_output_section(section);
        staying.push_back(Output_section::Input_section(gap));
      }
    }
    Output_section_data* data = entry.output_section_data();
    // The size must be final before it is read, as the next piece is placed behind it.
    data->finalize_data_size();
    address = aligned + data->data_size();
    staying.push_back(entry);
  }
  // From here the section holds only its data pieces and the gaps between them. The removed input
  // sections exist only in the worklist until an element takes them.
  section->input_sections() = std::move(staying);
  section->set_first_input_offset(0);
  // The size now covers just what stayed, so that whatever the elements add is placed behind it.
  section->set_current_data_size_for_child(address - first_address);
  return address - first_address;
}

// Constraint 1 refuses a writable section and 2 a read-only one. The return value is 0 if there is
// no conflict, otherwise the number of the constraint that failed, with the statement in posd. A
// statement without an output section cannot conflict.
int Output_section_definition::check_constraint(Output_section_definition** posd) {
  switch (constraint_) {
    case 0:
      return 0;
    case 1:
      if (output_section_ != nullptr && (output_section_->flags() & elf::SHF_WRITE) != 0) {
        *posd = this;
        return 1;
      }
      return 0;
    case 2:
      if (output_section_ != nullptr && (output_section_->flags() & elf::SHF_WRITE) == 0) {
        *posd = this;
        return 2;
      }
      return 0;
    case 3:
      if (output_section_ != nullptr) report_error(_("SPECIAL constraints are not implemented"));
      return 0;
    default:
      check_failed<check_constraint_site>();
  }
}

// Offers this statement as the counterpart of one whose constraint failed: same name, opposite
// constraint. As only 1 and 2 are allowed, 3 - constraint swaps them. On success the output
// section moves over from the other statement.
bool Output_section_definition::alternate_constraint(Output_section_definition* other,
                                                     int constraint) {
  if (name_ != other->name_) return false;
  VARN_CHECK(constraint == 1 || constraint == 2, alternate_constraint_site);
  if (constraint_ != 3 - constraint) return false;
  if (output_section_ != nullptr) report_error(_("mismatched definition for constrained sections"));
  output_section_ = other->output_section_;
  // Cleared so that only one statement places the section; otherwise both would give it an
  // address.
  other->output_section_ = nullptr;
  // Whether a section is relro depends on the statement's position, so it is set again for the new
  // owner.
  if (output_section_ != nullptr) output_section_->set_is_relro(in_relro_);
  return true;
}

Output_section* Output_section_definition::allocate_to_segment(std::vector<std::string>** phdrs,
                                                               bool* orphan) {
  // Without a list of its own the statement leaves the caller's pointer alone, so the headers of
  // an earlier statement can carry on. A list is handed over even if the statement then returns no
  // section.
  if (phdrs_) *phdrs = phdrs_.get();
  if (output_section_ == nullptr || (output_section_->flags() & elf::SHF_ALLOC) == 0)
    return nullptr;
  *orphan = false;
  return output_section_;
}

// Answers for a statement of this name, and returns false with the outputs untouched for any
// other. Without an output section the answer comes from the values recorded by
// set_section_addresses and the size is 0. A section with no load address of its own reports its
// address instead.
bool Output_section_definition::output_section_info(const char* name, uint64_t* address,
                                                    uint64_t* load_address, uint64_t* addralign,
                                                    uint64_t* size, bool* is_placed) {
  if (name_ != name) return false;
  if (output_section_ == nullptr) {
    *address = evaluated_address_;
    *load_address = evaluated_load_address_;
    *addralign = evaluated_addralign_;
    *size = 0;
    *is_placed = is_placed_;
  } else {
    *is_placed = output_section_->is_address_valid();
    *address = *is_placed ? output_section_->address() : 0;
    *load_address =
        output_section_->has_load_address() ? output_section_->load_address() : *address;
    *addralign = output_section_->addralign();
    *size = output_section_->current_data_size_for_child();
  }
  return true;
}

void Output_section_definition::set_memory_region(Memory_region* region, bool set_address) {
  VARN_CHECK(region != nullptr, set_memory_region_site);
  // The region now lists this statement, and find_memory_region later recognises it there by its
  // pointer.
  region->add_statement(this, set_address);
}

namespace {

// Type 0, an ordinary section, has no keyword and would fail the check, so print tests for it
// before calling.
const char* script_section_type_name(int type) {
  switch (type) {
    case 1:
      return "NOLOAD";
    case 2:
      return "DSECT";
    case 3:
      return "COPY";
    case 4:
      return "INFO";
    case 5:
      return "OVERLAY";
    default:
      check_failed<section_type_name_site>();
  }
}

void print_keyword_expression(FILE* out, const char* keyword, const Expression* e) {
  // A null expression prints nothing, so print can pass each optional part without testing it
  // first.
  if (e == nullptr) return;
  fprintf(out, "%s(", keyword);
  e->print(out);
  fputs(") ", out);
}

}  // namespace

// Writes the parts in the order script syntax has them: address and type before the colon, then
// AT, ALIGN and SUBALIGN, the body, and last the fill and program headers.
void Output_section_definition::print(FILE* out) const {
  fprintf(out, "  %s ", name_.c_str());
  if (address_ != nullptr) {
    address_->print(out);
    fputc(' ', out);
  }
  if (script_section_type_ != 0)
    fprintf(out, "(%s) ", script_section_type_name(script_section_type_));
  fputs(": ", out);
  print_keyword_expression(out, "AT", load_address_);
  print_keyword_expression(out, "ALIGN", align_);
  print_keyword_expression(out, "SUBALIGN", subalign_);
  fputs("{\n", out);
  for (const Output_section_element* element : elements_) element->print(out);
  fputs("  }", out);
  if (fill_ != nullptr) {
    fputs(" = ", out);
    fill_->print(out);
  }
  if (phdrs_)
    for (const std::string& phdr : *phdrs_) fprintf(out, " :%s", phdr.c_str());
  fputc('\n', out);
}

// The bytes of a data statement.

void Output_data_expression::do_write(Image_output_file* image) {
  // Writes straight into the output image, in a view that covers exactly this piece.
  do_write_to_buffer(image->get_output_view(offset(), data_size()));
}

void Output_data_expression::do_write_to_buffer(unsigned char* buffer) {
  // Evaluated at last with the dot and section saved when the statement was placed, not with any
  // later dot, so the result does not depend on the order in which data is written.
  uint64_t value = value_->eval_at_dot(symtab_, layout_, true, dot_value_, dot_section_, nullptr,
                                       nullptr, false);
  const Target& target = Run_context::target();
  bool big_endian = target.is_big_endian();
  switch (data_size()) {
    // Narrow sizes keep the low bytes, so 0x1234 written as one byte gives 0x34. Byte order does
    // not matter here, unlike in the cases below.
    case 1:
      *buffer = static_cast<unsigned char>(value);
      return;
    case 2:
      store_uint<uint16_t>(buffer, static_cast<uint16_t>(value), big_endian);
      return;
    case 4:
      store_uint<uint32_t>(buffer, static_cast<uint32_t>(value), big_endian);
      return;
    case 8:
      // A 32-bit target computes in 32 bits: SQUAD extends the sign of the
      // cut value, QUAD extends with zeros.
      if (target.get_size() == 32) {
        // For 0xfffffffc SQUAD writes 0xfffffffffffffffc and QUAD writes 0x00000000fffffffc. The
        // cast through int32_t is what brings in the sign; going straight from uint32_t to int64_t
        // would extend with zeros.
        uint32_t low = static_cast<uint32_t>(value);
        value = is_signed_ ? static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(low)))
                           : low;
      }
      store_uint<uint64_t>(buffer, value, big_endian);
      return;
    default:
      check_failed<endian_write_site>();
  }
}

void Output_data_expression::do_print_to_mapfile(Map_file_writer* mapfile) const {
  mapfile->write_data_line(this, _("** expression"));
}

}  // namespace varn
