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

// Until the placeholders go.
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wunused-function"

namespace varn {

namespace {
constexpr Check_site m1_placeholder_0_site{"script/script-sections.cc", 9000, "add_gap_data"};
constexpr Check_site m1_placeholder_1_site{"script/script-sections.cc", 9001,
                                           "set_section_addresses"};
constexpr Check_site m1_placeholder_2_site{"script/script-sections.cc", 9002,
                                           "create_output_sections"};
constexpr Check_site m1_placeholder_3_site{"script/script-sections.cc", 9003,
                                           "set_section_addresses"};
constexpr Check_site m1_placeholder_4_site{"script/script-sections.cc", 9004,
                                           "split_attached_contents"};
constexpr Check_site m1_placeholder_5_site{"script/script-sections.cc", 9005, "find_memory_region"};
constexpr Check_site m1_placeholder_6_site{"script/script-sections.cc", 9006,
                                           "init_orphan_placement"};
constexpr Check_site m1_placeholder_7_site{"script/script-sections.cc", 9007, "finalize_symbols"};
constexpr Check_site m1_placeholder_8_site{"script/script-sections.cc", 9008, "check_constraint"};
constexpr Check_site m1_placeholder_9_site{"script/script-sections.cc", 9009,
                                           "alternate_constraint"};
constexpr Check_site m1_placeholder_10_site{"script/script-sections.cc", 9010,
                                            "allocate_to_segment"};
constexpr Check_site m1_placeholder_11_site{"script/script-sections.cc", 9011,
                                            "output_section_info"};
}  // namespace

namespace {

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
  VARN_CHECK(length <= 0xffffffffu, convert_types_site);
  return static_cast<uint32_t>(length);
}

uint64_t align_address(uint64_t address, uint64_t align) {
  if (align == 0) return address;
  return (address + align - 1) & ~(align - 1);
}

std::string fill_string_of(uint64_t value) {
  std::string fill(4, '\0');
  store_uint<uint32_t>(reinterpret_cast<unsigned char*>(fill.data()), static_cast<uint32_t>(value),
                       true);
  return fill;
}

std::string make_fill_string(const std::string& fill, size_t length) {
  std::string result;
  result.reserve(length);
  while (result.size() + fill.size() <= length) result += fill;
  result.append(fill, 0, length - result.size());
  return result;
}

namespace {

// Fills a gap that a dot move leaves inside SECTION.
void add_gap_data(Output_layout* layout, Output_section* section, const std::string& fill,
                  uint64_t length) {
  // Placeholder until the output and symbol components land.
  check_failed<m1_placeholder_0_site>();
}

}  // namespace

// The clause's builders.

void Sections_clause::start_sections() {
  VARN_CHECK(!in_sections_clause_ && output_section_ == nullptr, start_sections_site);
  saw_sections_clause_ = true;
  in_sections_clause_ = true;
  ensure_elements();
}

void Sections_clause::finish_sections() {
  VARN_CHECK(in_sections_clause_ && output_section_ == nullptr, finish_sections_site);
  in_sections_clause_ = false;
}

void Sections_clause::start_output_section(const char* name, size_t length,
                                           const Section_header_info& header) {
  VARN_CHECK(output_section_ == nullptr, start_output_section_site);
  auto* definition = new Output_section_definition(name, length, header);
  ensure_elements()->push_back(definition);
  output_section_ = definition;
}

void Sections_clause::finish_output_section(const Section_trailer_info& trailer) {
  VARN_CHECK(output_section_ != nullptr, finish_output_section_site);
  output_section_->set_trailer(trailer);
  output_section_ = nullptr;
}

void Sections_clause::add_data(int size, bool is_signed, Expression* value) {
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

void Sections_clause::data_segment_align() {
  VARN_CHECK(elements_ && !elements_->empty(), data_segment_align_site);
  saw_data_segment_align_ = true;
  data_segment_align_index_ = elements_->size() - 1;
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
  // Placeholder until the output and symbol components land.
  check_failed<m1_placeholder_5_site>();
}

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
  return origin_->eval_without_dot(symtab, layout, false) + offset_;
}

void Memory_region::place_at_address(uint64_t address, const Link_symbol_table* symtab,
                                     const Output_layout* layout) {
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
  offset_ = address - start;
}

void Memory_region::increment_offset(const char* name, uint64_t size,
                                     const Link_symbol_table* symtab, const Output_layout* layout) {
  offset_ += size;
  if (offset_ > length_->eval_without_dot(symtab, layout, false))
    report_error(_("section %s overflows end of region %s"), name, name_.c_str());
}

// Orphan places.

void Orphan_placement::init_orphan_placement(const char* name, Output_section* section,
                                             size_t position) {
  // Placeholder until the output and symbol components land.
  check_failed<m1_placeholder_6_site>();
}

// Symbol assignments.

void Script_assignment::add_to_symbol_table(Link_symbol_table* symtab) {
  symbol_ = symtab->define_script_symbol(name_.c_str(), provide_, hidden_);
}

void Script_assignment::set_if_absolute(Link_symbol_table* symtab, const Output_layout* layout,
                                        uint64_t dot_value, Output_section* dot_section) {
  if (symbol_ == nullptr) return;
  Output_section* section = nullptr;
  bool is_valid = false;
  uint64_t value = value_->eval_maybe_dot(symtab, layout, false, true, dot_value, dot_section,
                                          &section, nullptr, nullptr, nullptr, nullptr, &is_valid);
  if (!is_valid || (section != nullptr && section != dot_section)) return;
  VARN_CHECK(Run_context::target().get_size() == 32, set_if_absolute_site);
  symbol_->set_value(static_cast<uint32_t>(value));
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
  unsigned char type = elf::STT_NOTYPE;
  unsigned char vis = elf::STV_DEFAULT;
  unsigned char nonvis = 0;
  uint64_t value =
      value_->eval_maybe_dot(symtab, layout, true, is_dot_available, dot_value, dot_section,
                             &section, nullptr, &type, &vis, &nonvis, nullptr);
  symbol_->set_value(static_cast<uint32_t>(value));
  symbol_->set_type(type);
  symbol_->set_visibility(vis);
  symbol_->set_nonvis(nonvis);
  if (section != nullptr) symbol_->set_output_section(section);
}

void Script_assignment::print(FILE* out) const {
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
  report_error(_("Attempt to set a memory region for a non-output section"));
}

void Sections_element_assignment::add_symbols(Link_symbol_table* symtab) {
  assignment_.add_to_symbol_table(symtab);
}

void Sections_element_assignment::finalize_symbols(Link_symbol_table* symtab,
                                                   const Output_layout* layout,
                                                   uint64_t* dot_value) {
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

void Sections_element_dot_assignment::finalize_symbols(Link_symbol_table* symtab,
                                                       const Output_layout* layout,
                                                       uint64_t* dot_value) {
  *dot_value =
      value_->eval_at_dot(symtab, layout, true, *dot_value, nullptr, nullptr, nullptr, false);
}

void Sections_element_dot_assignment::set_section_addresses(Link_symbol_table* symtab,
                                                            Output_layout* layout,
                                                            uint64_t* dot_value,
                                                            uint64_t* dot_alignment,
                                                            uint64_t* load_address) {
  *dot_value = value_->eval_at_dot(symtab, layout, false, *dot_value, nullptr, nullptr,
                                   dot_alignment, false);
  *load_address = *dot_value;
}

void Sections_element_dot_assignment::print(FILE* out) const {
  fputs("  . = ", out);
  value_->print(out);
  fputc('\n', out);
}

void Sections_element_assertion::finalize_symbols(Link_symbol_table* symtab,
                                                  const Output_layout* layout, uint64_t*) {
  if (assertion_.check()->eval_without_dot(symtab, layout, true) == 0)
    report_error("%s", assertion_.message().c_str());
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
  *dot_value = value_->eval_at_dot(symtab, layout, true, *dot_value, *dot_section, dot_section,
                                   nullptr, true);
}

// Moving dot forward inside a section leaves a gap of fill (or zeros).
void Output_section_element_dot_assignment::set_section_addresses(
    Link_symbol_table* symtab, Output_layout* layout, Output_section* output_section, uint64_t,
    uint64_t* dot_value, uint64_t* dot_alignment, Output_section** dot_section, std::string* fill,
    Input_section_worklist*) {
  uint64_t next = value_->eval_at_dot(symtab, layout, false, *dot_value, *dot_section, dot_section,
                                      dot_alignment, true);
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

void Output_section_element_assertion::print(FILE* out) const {
  print_assertion(out, "    ", assertion_);
}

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
  // Placeholder until the output and symbol components land.
  check_failed<m1_placeholder_1_site>();
}

void Output_section_element_data::print(FILE* out) const {
  const char* keyword;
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
  Output_section* section = nullptr;
  uint64_t value = value_->eval_at_dot(symtab, layout, false, *dot_value, *dot_section, &section,
                                       nullptr, false);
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

constexpr Check_site statement_section_type_site{"script/script-sections.cc", 2944, "section_type"};
constexpr Check_site section_type_site{"script/script-sections.cc", 2103, "section_type"};
constexpr Check_site check_constraint_site{"script/script-sections.cc", 2356, "check_constraint"};
constexpr Check_site alternate_constraint_site{"script/script-sections.cc", 2391,
                                               "alternate_constraint"};
constexpr Check_site set_memory_region_site{"script/script-sections.cc", 2466, "set_memory_region"};
constexpr Check_site section_type_name_site{"script/script-sections.cc", 2502,
                                            "script_section_type_name"};

}  // namespace

Output_section_definition::~Output_section_definition() {
  for (Output_section_element* element : elements_) delete element;
}

void Output_section_definition::set_trailer(const Section_trailer_info& trailer) {
  fill_ = trailer.fill;
  if (trailer.phdrs != nullptr) phdrs_ = std::make_unique<std::vector<std::string>>(*trailer.phdrs);
}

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
  // Placeholder until the output and symbol components land.
  check_failed<m1_placeholder_2_site>();
}

void Output_section_definition::add_symbols(Link_symbol_table* symtab) {
  for (Output_section_element* element : elements_) element->add_symbols(symtab);
}

void Output_section_definition::finalize_symbols(Link_symbol_table* symtab,
                                                 const Output_layout* layout, uint64_t* dot_value) {
  // Placeholder until the output and symbol components land.
  check_failed<m1_placeholder_7_site>();
}

const char* Output_section_definition::output_section_name_for(const char* file_name,
                                                               const std::string& section_name,
                                                               Output_section*** slot,
                                                               int* section_kind, bool* keep,
                                                               bool match_input_spec) {
  bool answers = false;
  if (!match_input_spec && name_ != "/DISCARD/") {
    answers = name_ == section_name;
  } else {
    for (const Output_section_element* element : elements_) {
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
// WARNING when it is not absolute.
uint64_t eval_absolute_at_dot(Expression* e, Link_symbol_table* symtab, Output_layout* layout,
                              uint64_t dot_value, const char* warning, const char* name) {
  Output_section* section = nullptr;
  uint64_t value =
      e->eval_at_dot(symtab, layout, true, dot_value, nullptr, &section, nullptr, false);
  if (section != nullptr) report_warning(warning, name);
  return value;
}

}  // namespace

void Output_section_definition::set_section_addresses(Link_symbol_table* symtab,
                                                      Output_layout* layout, uint64_t* dot_value,
                                                      uint64_t* dot_alignment,
                                                      uint64_t* load_address) {
  // Placeholder until the output and symbol components land.
  check_failed<m1_placeholder_3_site>();
}

// Takes the input sections out of SECTION's list, keeping the data pieces
// there placed from ADDRESS with fill between them; returns their size.
uint64_t Output_section_definition::split_attached_contents(
    Output_section* section, uint64_t address, const std::string& fill,
    Input_section_worklist* input_sections) {
  // Placeholder until the output and symbol components land.
  check_failed<m1_placeholder_4_site>();
}

int Output_section_definition::check_constraint(Output_section_definition** posd) {
  // Placeholder until the output and symbol components land.
  check_failed<m1_placeholder_8_site>();
}

bool Output_section_definition::alternate_constraint(Output_section_definition* other,
                                                     int constraint) {
  // Placeholder until the output and symbol components land.
  check_failed<m1_placeholder_9_site>();
}

Output_section* Output_section_definition::allocate_to_segment(std::vector<std::string>** phdrs,
                                                               bool* orphan) {
  // Placeholder until the output and symbol components land.
  check_failed<m1_placeholder_10_site>();
}

bool Output_section_definition::output_section_info(const char* name, uint64_t* address,
                                                    uint64_t* load_address, uint64_t* addralign,
                                                    uint64_t* size) {
  // Placeholder until the output and symbol components land.
  check_failed<m1_placeholder_11_site>();
}

void Output_section_definition::set_memory_region(Memory_region* region, bool set_address) {
  VARN_CHECK(region != nullptr, set_memory_region_site);
  region->add_statement(this, set_address);
}

namespace {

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
  if (e == nullptr) return;
  fprintf(out, "%s(", keyword);
  e->print(out);
  fputs(") ", out);
}

}  // namespace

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

}  // namespace varn
