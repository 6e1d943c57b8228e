// The SECTIONS, MEMORY and PHDRS machinery of a linker script: the ordered
// elements of a SECTIONS clause, the statements inside one output-section
// statement, symbol assignments and assertions, memory regions, program
// header entries and the clause state that the grammar's actions fill.
// Statements hold expression trees without owning them; the script state
// keeps the trees.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "output/output.h"

namespace varn {

class Expression;
class Link_symbol;
class Link_symbol_table;
class Memory_region;
class Output_layout;
class Output_program_segment;
class Output_section_definition;

// Input sections taken out of an output section while its statement places
// them, in their order there.
using Input_section_worklist = std::list<Output_section::Input_section>;

// Records that the grammar passes to the operations below.  Texts point into
// the script text, which lives while the parse runs; whoever keeps a text
// copies it, and the grammar frees the lists it made.

// What stands between an output section's name and its "{".
struct Section_header_info {
  Expression* address;       // or null
  int section_type;          // 0 normal, 1 NOLOAD, 2 DSECT, 3 COPY, 4 INFO, 5 OVERLAY
  Expression* load_address;  // AT(...), or null
  Expression* align;         // ALIGN(...), or null
  Expression* subalign;      // SUBALIGN(...), or null
  int constraint;            // 0 none, 1 ONLY_IF_RO, 2 ONLY_IF_RW, 3 SPECIAL
};

// What follows an output section's "}".
struct Section_trailer_info {
  Expression* fill;                 // "= FILL", or null
  std::vector<std::string>* phdrs;  // ":PHDR" names, or null
};

// Sort kinds of a section pattern: 0 none, 1 by name, 2 by alignment, 3 by
// name then alignment, 4 by alignment then name, 5 by init priority.
struct Wildcard_section {
  const char* name;
  size_t name_length;
  int sort;
};

// One input-section statement as written.
struct Input_section_desc {
  const char* file_name;
  size_t file_name_length;
  int file_sort;                            // 0 none, 1 SORT_BY_NAME
  std::vector<Wildcard_section>* sections;  // or null
  std::vector<std::string>* exclude;        // EXCLUDE_FILE names, or null
};

// The words after a PHDRS entry's type.
struct Phdr_info {
  int includes_filehdr;
  int includes_phdrs;
  int is_flags_valid;
  uint32_t flags;
  Expression* load_address;  // AT(...), or null
};

// One assignment to a symbol (never to "."), optionally PROVIDE or
// PROVIDE_HIDDEN.
class Script_assignment {
 public:
  Script_assignment(const char* name, size_t length, bool is_defsym, Expression* value,
                    bool provide, bool hidden)
      : name_(name, length),
        value_(value),
        is_defsym_(is_defsym),
        provide_(provide),
        hidden_(hidden) {}

  const std::string& name() const { return name_; }
  Expression* value() const { return value_; }
  bool is_defsym() const { return is_defsym_; }
  bool provide() const { return provide_; }
  bool hidden() const { return hidden_; }
  // The symbol defined for the assignment; null before add_to_symbol_table
  // and when a PROVIDE had nothing to define.
  Link_symbol* symbol() const { return symbol_; }

  // Enters the symbol in SYMTAB (through its script-symbol definition).
  void add_to_symbol_table(Link_symbol_table* symtab);
  // Sets the value early when it is already absolute (or relative to
  // DOT_SECTION).
  void set_if_absolute(Link_symbol_table* symtab, const Output_layout* layout, uint64_t dot_value,
                       Output_section* dot_section);
  // Sets value, type, visibility and section once addresses are known;
  // a hidden assignment's symbol stays hidden.
  void finalize_maybe_dot(Link_symbol_table* symtab, const Output_layout* layout,
                          bool is_dot_available, uint64_t dot_value, Output_section* dot_section);
  void print(FILE* out) const;

 private:
  // Stores VALUE into the symbol; a final one that does not fit is
  // reported.
  void store_value(uint64_t value, bool is_final);

  std::string name_;
  Expression* value_;  // not owned
  bool is_defsym_;
  bool provide_;
  bool hidden_;
  Link_symbol* symbol_ = nullptr;
};

// An ASSERT: outside any SECTIONS clause as it is, and inside the
// assertion elements.
class Script_assertion {
 public:
  Script_assertion(Expression* check, const char* message, size_t length)
      : check_(check), message_(message, length) {}

  Expression* check() const { return check_; }
  const std::string& message() const { return message_; }

  // Reports the message when the check is 0 there, and what was not known
  // when the check cannot be decided.
  void check_at(const Link_symbol_table* symtab, const Output_layout* layout, bool is_dot_available,
                uint64_t dot_value, Output_section* dot_section) const;

 private:
  Expression* check_;  // not owned
  std::string message_;
};

// Where sections that the script does not mention can go: eleven places,
// each remembering the position (in the element list) of a statement.
struct Orphan_placement {
  struct Place {
    const char* name = nullptr;  // null: a place without a name
    bool is_set = false;
    size_t position = 0;
  };
  static constexpr int place_count = 11;

  Place places[place_count];
  bool first_call = true;

  // Reports the output-section statement NAME at POSITION, with its section
  // SECTION (or null).
  void init_orphan_placement(const char* name, Output_section* section, size_t position);
};

// One PHDRS entry.
class Phdrs_element {
 public:
  Phdrs_element(const char* name, size_t length, uint32_t type, const Phdr_info& info)
      : name_(name, length),
        type_(type),
        includes_filehdr_(info.includes_filehdr != 0),
        includes_phdrs_(info.includes_phdrs != 0),
        is_flags_valid_(info.is_flags_valid != 0),
        flags_(info.flags),
        load_address_(info.load_address) {}

  const std::string& name() const { return name_; }
  uint32_t type() const { return type_; }
  bool includes_filehdr() const { return includes_filehdr_; }
  bool includes_phdrs() const { return includes_phdrs_; }
  bool is_flags_valid() const { return is_flags_valid_; }
  uint32_t flags() const { return flags_; }
  Expression* load_address() const { return load_address_; }
  Output_program_segment* segment() const { return segment_; }
  void set_segment(Output_program_segment* segment) { segment_ = segment; }

 private:
  std::string name_;
  uint32_t type_;
  bool includes_filehdr_;
  bool includes_phdrs_;
  bool is_flags_valid_;
  uint32_t flags_;
  Expression* load_address_;  // not owned
  Output_program_segment* segment_ = nullptr;
};

// One MEMORY region: origin, length and attributes, with a running offset
// and the statements placed in it.
class Memory_region {
 public:
  // Attribute bits.
  static constexpr int attr_executable = 1;
  static constexpr int attr_writable = 2;
  static constexpr int attr_readable = 4;
  static constexpr int attr_allocatable = 8;
  static constexpr int attr_initialized = 16;

  Memory_region(const char* name, size_t length, int attributes, Expression* origin,
                Expression* region_length)
      : name_(name, length), attributes_(attributes), origin_(origin), length_(region_length) {}

  const std::string& name() const { return name_; }
  int attributes() const { return attributes_; }
  Expression* origin() const { return origin_; }
  Expression* length() const { return length_; }
  uint64_t offset() const { return offset_; }
  const std::vector<Output_section_definition*>& address_statements() const {
    return address_statements_;
  }
  const std::vector<Output_section_definition*>& load_statements() const {
    return load_statements_;
  }
  Output_section_definition* last_statement() const { return last_statement_; }
  void set_last_statement(Output_section_definition* statement) { last_statement_ = statement; }

  // Whether a section with FLAGS and TYPE may be placed here by attributes.
  bool attributes_compatible(uint64_t flags, uint32_t type) const;
  // The origin (evaluated without dot) plus the offset.
  uint64_t current_address(const Link_symbol_table* symtab, const Output_layout* layout) const;
  // Places the next statement at ADDRESS, reporting one outside the region.
  void place_at_address(uint64_t address, const Link_symbol_table* symtab,
                        const Output_layout* layout);
  // Moves the offset past SIZE bytes of the statement NAME, reporting overflow.
  void increment_offset(const char* name, uint64_t size, const Link_symbol_table* symtab,
                        const Output_layout* layout);
  // Lists STATEMENT for addresses (FOR_ADDRESSES) or for load addresses.
  void add_statement(Output_section_definition* statement, bool for_addresses) {
    (for_addresses ? address_statements_ : load_statements_).push_back(statement);
  }

 private:
  std::string name_;
  int attributes_;
  Expression* origin_;  // not owned
  Expression* length_;  // not owned
  uint64_t offset_ = 0;
  std::vector<Output_section_definition*> address_statements_;
  std::vector<Output_section_definition*> load_statements_;
  Output_section_definition* last_statement_ = nullptr;
};

// One element of a SECTIONS clause.  The defaults below are the bodies of
// every element that does not say otherwise.
class Sections_element {
 public:
  Sections_element() = default;
  virtual ~Sections_element() = default;
  Sections_element(const Sections_element&) = delete;
  Sections_element& operator=(const Sections_element&) = delete;

  virtual bool in_relro() const { return false; }
  virtual void set_in_relro() {}
  virtual void create_output_sections(Output_layout*) {}
  virtual void add_symbols(Link_symbol_table*) {}
  virtual void finalize_symbols(Link_symbol_table*, const Output_layout*, uint64_t*) {}
  // The output section that the input section SECTION_NAME of FILE_NAME goes
  // to, or null; *SLOT receives where the section is (or will be) kept.
  virtual const char* output_section_name_for(const char*, const std::string&, Output_section***,
                                              int*, bool*, bool) {
    return nullptr;
  }
  virtual void init_orphan_placement(Orphan_placement*, size_t) {}
  virtual void set_section_addresses(Link_symbol_table*, Output_layout*, uint64_t*, uint64_t*,
                                     uint64_t*) {}
  virtual int check_constraint(Output_section_definition**) { return 0; }
  virtual bool alternate_constraint(Output_section_definition*, int) { return false; }
  virtual Output_section* allocate_to_segment(std::vector<std::string>**, bool*) { return nullptr; }
  // What the clause plans for a section named NAME not yet made; the last
  // out parameter tells whether the plan has been placed yet.
  virtual bool output_section_info(const char*, uint64_t*, uint64_t*, uint64_t*, uint64_t*, bool*) {
    return false;
  }
  virtual Output_section* defined_output_section() const { return nullptr; }
  // Reports "Attempt to set a memory region for a non-output section".
  virtual void set_memory_region(Memory_region* region, bool set_address);
  virtual void print(FILE* out) const = 0;
};

class Sections_element_assignment : public Sections_element {
 public:
  Sections_element_assignment(const char* name, size_t length, Expression* value, bool provide,
                              bool hidden)
      : assignment_(name, length, false, value, provide, hidden) {}

  Script_assignment& assignment() { return assignment_; }

  void add_symbols(Link_symbol_table* symtab) override;
  void finalize_symbols(Link_symbol_table* symtab, const Output_layout* layout,
                        uint64_t* dot_value) override;
  void set_section_addresses(Link_symbol_table* symtab, Output_layout* layout, uint64_t* dot_value,
                             uint64_t* dot_alignment, uint64_t* load_address) override;
  void print(FILE* out) const override;

 private:
  Script_assignment assignment_;
};

class Sections_element_dot_assignment : public Sections_element {
 public:
  explicit Sections_element_dot_assignment(Expression* value) : value_(value) {}

  void finalize_symbols(Link_symbol_table* symtab, const Output_layout* layout,
                        uint64_t* dot_value) override;
  void set_section_addresses(Link_symbol_table* symtab, Output_layout* layout, uint64_t* dot_value,
                             uint64_t* dot_alignment, uint64_t* load_address) override;
  void print(FILE* out) const override;

 private:
  Expression* value_;  // not owned
};

class Sections_element_assertion : public Sections_element {
 public:
  Sections_element_assertion(Expression* check, const char* message, size_t length)
      : assertion_(check, message, length) {}

  void finalize_symbols(Link_symbol_table* symtab, const Output_layout* layout,
                        uint64_t* dot_value) override;
  void print(FILE* out) const override;

 private:
  Script_assertion assertion_;
};

// One statement inside an output-section statement.
class Output_section_element {
 public:
  Output_section_element() = default;
  virtual ~Output_section_element() = default;
  Output_section_element(const Output_section_element&) = delete;
  Output_section_element& operator=(const Output_section_element&) = delete;

  virtual bool needs_output_section() const { return false; }
  virtual void add_symbols(Link_symbol_table*) {}
  virtual void finalize_symbols(Link_symbol_table*, const Output_layout*, uint64_t*,
                                Output_section**) {}
  virtual bool match_name(const char*, const char*, bool*) const { return false; }
  // Places the statement: the dot, its alignment and section move; FILL is
  // the fill pattern in force; INPUT_SECTIONS are the section's input
  // sections not yet placed.
  virtual void set_section_addresses(Link_symbol_table*, Output_layout*, Output_section*, uint64_t,
                                     uint64_t*, uint64_t*, Output_section**, std::string*,
                                     Input_section_worklist*) {}
  virtual void print(FILE* out) const = 0;
};

class Output_section_element_assignment : public Output_section_element {
 public:
  Output_section_element_assignment(const char* name, size_t length, Expression* value,
                                    bool provide, bool hidden)
      : assignment_(name, length, false, value, provide, hidden) {}

  Script_assignment& assignment() { return assignment_; }

  void add_symbols(Link_symbol_table* symtab) override;
  void finalize_symbols(Link_symbol_table* symtab, const Output_layout* layout, uint64_t* dot_value,
                        Output_section** dot_section) override;
  void set_section_addresses(Link_symbol_table* symtab, Output_layout* layout,
                             Output_section* output_section, uint64_t subalign, uint64_t* dot_value,
                             uint64_t* dot_alignment, Output_section** dot_section,
                             std::string* fill, Input_section_worklist* input_sections) override;
  void print(FILE* out) const override;

 private:
  Script_assignment assignment_;
};

class Output_section_element_dot_assignment : public Output_section_element {
 public:
  explicit Output_section_element_dot_assignment(Expression* value) : value_(value) {}

  bool needs_output_section() const override { return true; }
  void finalize_symbols(Link_symbol_table* symtab, const Output_layout* layout, uint64_t* dot_value,
                        Output_section** dot_section) override;
  void set_section_addresses(Link_symbol_table* symtab, Output_layout* layout,
                             Output_section* output_section, uint64_t subalign, uint64_t* dot_value,
                             uint64_t* dot_alignment, Output_section** dot_section,
                             std::string* fill, Input_section_worklist* input_sections) override;
  void print(FILE* out) const override;

 private:
  Expression* value_;  // not owned
};

class Output_section_element_assertion : public Output_section_element {
 public:
  Output_section_element_assertion(Expression* check, const char* message, size_t length)
      : assertion_(check, message, length) {}

  // Checked with the dot where it stands, like the clause's own assertions.
  void finalize_symbols(Link_symbol_table* symtab, const Output_layout* layout, uint64_t* dot_value,
                        Output_section** dot_section) override;
  void print(FILE* out) const override;

 private:
  Script_assertion assertion_;
};

// BYTE, SHORT, LONG, QUAD or SQUAD.
class Output_section_element_data : public Output_section_element {
 public:
  Output_section_element_data(int size, bool is_signed, Expression* value)
      : size_(size), is_signed_(is_signed), value_(value) {}

  bool needs_output_section() const override { return true; }
  void finalize_symbols(Link_symbol_table* symtab, const Output_layout* layout, uint64_t* dot_value,
                        Output_section** dot_section) override;
  void set_section_addresses(Link_symbol_table* symtab, Output_layout* layout,
                             Output_section* output_section, uint64_t subalign, uint64_t* dot_value,
                             uint64_t* dot_alignment, Output_section** dot_section,
                             std::string* fill, Input_section_worklist* input_sections) override;
  void print(FILE* out) const override;

 private:
  int size_;
  bool is_signed_;
  Expression* value_;  // not owned
};

class Output_section_element_fill : public Output_section_element {
 public:
  explicit Output_section_element_fill(Expression* value) : value_(value) {}

  void set_section_addresses(Link_symbol_table* symtab, Output_layout* layout,
                             Output_section* output_section, uint64_t subalign, uint64_t* dot_value,
                             uint64_t* dot_alignment, Output_section** dot_section,
                             std::string* fill, Input_section_worklist* input_sections) override;
  void print(FILE* out) const override;

 private:
  Expression* value_;  // not owned
};

// One input-section statement: file pattern, EXCLUDE_FILE patterns, section
// patterns with their sort kinds, KEEP.
class Output_section_element_input : public Output_section_element {
 public:
  struct Input_section_pattern {
    std::string pattern;
    bool is_wildcard;
    int sort;
  };
  // A candidate while sections are placed.
  struct Input_section_info {
    Output_section::Input_section input_section;
    std::string section_name;
    uint64_t size;
    uint64_t addralign;
  };

  // Copies what DESC holds.
  Output_section_element_input(const Input_section_desc& desc, bool keep);

  bool match_file_name(const char* file_name) const;
  bool match_name(const char* file_name, const char* section_name, bool* keep) const override;
  void finalize_symbols(Link_symbol_table* symtab, const Output_layout* layout, uint64_t* dot_value,
                        Output_section** dot_section) override;
  void set_section_addresses(Link_symbol_table* symtab, Output_layout* layout,
                             Output_section* output_section, uint64_t subalign, uint64_t* dot_value,
                             uint64_t* dot_alignment, Output_section** dot_section,
                             std::string* fill, Input_section_worklist* input_sections) override;
  void print(FILE* out) const override;

  // The init priority a section name carries, or 0.
  static unsigned int init_priority_of(const char* section_name);
  // The placement order of sections under FILE_SORT and SECTION_SORT.
  static bool input_section_order_less(int file_sort, int section_sort, const Input_section_info& a,
                                       const Input_section_info& b);

 private:
  std::string file_pattern_;  // empty: any file
  bool file_pattern_is_wildcard_;
  int file_sort_;
  std::vector<Input_section_pattern> section_patterns_;
  std::vector<std::pair<std::string, bool>> exclude_patterns_;  // pattern, is wildcard
  bool keep_;
  uint64_t final_dot_value_ = 0;
  Output_section* final_dot_section_ = nullptr;
};

// One output-section statement.
class Output_section_definition : public Sections_element {
 public:
  Output_section_definition(const char* name, size_t length, const Section_header_info& header)
      : name_(name, length),
        address_(header.address),
        load_address_(header.load_address),
        align_(header.align),
        subalign_(header.subalign),
        constraint_(header.constraint),
        script_section_type_(header.section_type) {}
  // Frees the statements of the body (not their expressions).
  ~Output_section_definition() override;

  const std::string& name() const { return name_; }
  Expression* address() const { return address_; }
  Expression* load_address() const { return load_address_; }
  Expression* align() const { return align_; }
  Expression* subalign() const { return subalign_; }
  int constraint() const { return constraint_; }
  Expression* fill() const { return fill_; }
  const std::vector<std::string>* phdrs() const { return phdrs_.get(); }
  int script_section_type() const { return script_section_type_; }
  const std::vector<Output_section_element*>& elements() const { return elements_; }
  Output_section* output_section() const { return output_section_; }
  void set_output_section(Output_section* section) { output_section_ = section; }
  uint64_t evaluated_address() const { return evaluated_address_; }
  uint64_t evaluated_load_address() const { return evaluated_load_address_; }
  uint64_t evaluated_addralign() const { return evaluated_addralign_; }

  // Appends a statement of the body.
  void add_element(Output_section_element* element) { elements_.push_back(element); }
  // Stores what followed the body (copying the program-header names).
  void set_trailer(const Section_trailer_info& trailer);
  // The section kind for mapping input sections: 0 normal, 1 NOLOAD.
  int section_type() const;

  bool in_relro() const override { return in_relro_; }
  void set_in_relro() override { in_relro_ = true; }
  void create_output_sections(Output_layout* layout) override;
  void add_symbols(Link_symbol_table* symtab) override;
  void finalize_symbols(Link_symbol_table* symtab, const Output_layout* layout,
                        uint64_t* dot_value) override;
  const char* output_section_name_for(const char* file_name, const std::string& section_name,
                                      Output_section*** slot, int* section_kind, bool* keep,
                                      bool match_input_spec) override;
  void init_orphan_placement(Orphan_placement* places, size_t position) override;
  void set_section_addresses(Link_symbol_table* symtab, Output_layout* layout, uint64_t* dot_value,
                             uint64_t* dot_alignment, uint64_t* load_address) override;
  int check_constraint(Output_section_definition** posd) override;
  bool alternate_constraint(Output_section_definition* other, int constraint) override;
  Output_section* allocate_to_segment(std::vector<std::string>** phdrs, bool* orphan) override;
  bool output_section_info(const char* name, uint64_t* address, uint64_t* load_address,
                           uint64_t* addralign, uint64_t* size, bool* is_placed) override;
  Output_section* defined_output_section() const override { return output_section_; }
  void set_memory_region(Memory_region* region, bool set_address) override;
  void print(FILE* out) const override;

  // Moves the input sections of SECTION to INPUT_SECTIONS and places the
  // data pieces that stay from ADDRESS on, with FILL in the gaps (recorded
  // in LAYOUT); returns the size of what stays.
  static uint64_t split_attached_contents(Output_layout* layout, Output_section* section,
                                          uint64_t address, const std::string& fill,
                                          Input_section_worklist* input_sections);

 private:
  std::string name_;
  Expression* address_;
  Expression* load_address_;
  Expression* align_;
  Expression* subalign_;
  int constraint_;
  Expression* fill_ = nullptr;
  std::unique_ptr<std::vector<std::string>> phdrs_;
  std::vector<Output_section_element*> elements_;
  Output_section* output_section_ = nullptr;
  uint64_t evaluated_address_ = 0;
  uint64_t evaluated_load_address_ = 0;
  uint64_t evaluated_addralign_ = 0;
  // set_section_addresses has given the evaluated values.
  bool is_placed_ = false;
  bool in_relro_ = false;
  int script_section_type_;
};

// The bytes of one data statement, written when the output is written.
class Output_data_expression : public Output_section_data {
 public:
  Output_data_expression(int size, bool is_signed, Expression* value,
                         const Link_symbol_table* symtab, const Output_layout* layout,
                         uint64_t dot_value, Output_section* dot_section)
      : Output_section_data(static_cast<uint64_t>(size), 0),
        is_signed_(is_signed),
        value_(value),
        symtab_(symtab),
        layout_(layout),
        dot_value_(dot_value),
        dot_section_(dot_section) {}

 protected:
  void do_write(Image_output_file* image) override;
  void do_write_to_buffer(unsigned char* buffer) override;
  void do_print_to_mapfile(Map_file_writer* mapfile) const override;

 private:
  bool is_signed_;
  Expression* value_;  // not owned
  const Link_symbol_table* symtab_;
  const Output_layout* layout_;
  uint64_t dot_value_;
  Output_section* dot_section_;
};

// LENGTH bytes of the pattern FILL repeated (FILL is not empty).
std::string make_fill_string(const std::string& fill, size_t length);

// Helpers of the statements.
// ADDRESS rounded up to ALIGN, a power of two or 0 (which leaves it).
uint64_t align_address(uint64_t address, uint64_t align);
// A gap length, which must fit in 32 bits.
uint32_t convert_types(uint64_t length);
// The piece for a gap of LENGTH bytes in SECTION: FILL repeated, or zeros
// when FILL is empty; LAYOUT keeps it.  A gap too long to represent is
// reported naming the section, and there is no piece (null).
Output_section_data* make_gap_data(Output_layout* layout, const Output_section* section,
                                   const std::string& fill, uint64_t length);
// Appends to SECTION the piece for a gap of LENGTH bytes (make_gap_data),
// when there is one.
void add_gap_data(Output_layout* layout, Output_section* section, const std::string& fill,
                  uint64_t length);
// The fill pattern of a FILL value: its low 32 bits, most significant first.
std::string fill_string_of(uint64_t value);
// The name of the input section of ENTRY, read with its file locked.
std::string input_section_name(const Output_section::Input_section& entry);

// The SECTIONS state of a script state: the clause's elements in script
// order, the statement being read, the memory regions and PHDRS entries.
class Sections_clause {
 public:
  using Elements = std::vector<Sections_element*>;

  Sections_clause() = default;
  // Frees the elements, regions and PHDRS entries (not the expressions).
  ~Sections_clause();
  Sections_clause(const Sections_clause&) = delete;
  Sections_clause& operator=(const Sections_clause&) = delete;

  bool saw_sections_clause() const { return saw_sections_clause_; }
  void set_saw_sections_clause() { saw_sections_clause_ = true; }
  bool in_sections_clause() const { return in_sections_clause_; }
  // The element list, or null before its first need.
  Elements* elements() const { return elements_.get(); }
  Elements* ensure_elements() {
    if (!elements_) elements_ = std::make_unique<Elements>();
    return elements_.get();
  }
  Output_section_definition* current_output_section() const { return output_section_; }
  std::vector<Memory_region*>* memory_regions() const { return memory_regions_.get(); }
  std::vector<Memory_region*>* ensure_memory_regions() {
    if (!memory_regions_) memory_regions_ = std::make_unique<std::vector<Memory_region*>>();
    return memory_regions_.get();
  }
  std::vector<Phdrs_element*>* phdrs_elements() const { return phdrs_elements_.get(); }
  std::vector<Phdrs_element*>* ensure_phdrs_elements() {
    if (!phdrs_elements_) phdrs_elements_ = std::make_unique<std::vector<Phdrs_element*>>();
    return phdrs_elements_.get();
  }

  bool saw_data_segment_align() const { return saw_data_segment_align_; }
  // Number of elements the list held when DATA_SEGMENT_ALIGN was read;
  // DATA_SEGMENT_RELRO_END marks the elements from there on.
  size_t data_segment_align_count() const { return data_segment_align_count_; }
  bool saw_relro_end() const { return saw_relro_end_; }
  void set_saw_relro_end() { saw_relro_end_ = true; }
  bool saw_segment_start_expression() const { return saw_segment_start_expression_; }
  void set_saw_segment_start_expression() { saw_segment_start_expression_ = true; }
  bool segments_created() const { return segments_created_; }
  void set_segments_created() { segments_created_ = true; }

  // Whether a clause and an output-section statement are open; a read that
  // fails puts back what it found.
  struct Open_state {
    bool in_sections_clause;
    Output_section_definition* output_section;
  };
  Open_state open_state() const { return Open_state{in_sections_clause_, output_section_}; }
  void restore_open_state(const Open_state& state) {
    in_sections_clause_ = state.in_sections_clause;
    output_section_ = state.output_section;
  }

  // The operations of the grammar's actions.
  void start_sections();
  void finish_sections();
  void start_output_section(const char* name, size_t length, const Section_header_info& header);
  void finish_output_section(const Section_trailer_info& trailer);
  void add_data(int size, bool is_signed, Expression* value);
  void add_fill(Expression* value);
  void add_input_section(const Input_section_desc& desc, bool keep);
  // Marks where DATA_SEGMENT_ALIGN stands.
  void data_segment_align();

  // The region for STATEMENT: one that lists it (for addresses or for load
  // addresses), else unless EXPLICIT_ONLY the first compatible one.
  // *PREVIOUS, when given, receives the region's last statement.
  Memory_region* find_memory_region(Output_section_definition* statement, bool find_vma_region,
                                    bool explicit_only, Output_section_definition** previous);

 private:
  bool saw_sections_clause_ = false;
  bool in_sections_clause_ = false;
  std::unique_ptr<Elements> elements_;
  Output_section_definition* output_section_ = nullptr;
  std::unique_ptr<std::vector<Memory_region*>> memory_regions_;
  std::unique_ptr<std::vector<Phdrs_element*>> phdrs_elements_;
  bool saw_data_segment_align_ = false;
  size_t data_segment_align_count_ = 0;
  bool saw_relro_end_ = false;
  bool saw_segment_start_expression_ = false;
  bool segments_created_ = false;
};

}  // namespace varn
