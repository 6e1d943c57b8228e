// The linker symbol table: one record per global symbol name and version,
// with forwarders, weak-alias rings and the list of symbols forced local.
// Script and defsym assignments define their symbols here, expressions look
// symbols up, and definitions from input objects are merged into existing
// records by the resolution rules.  Symbol values exist for 32-bit targets
// only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/stringpool.h"
#include "core/varn.h"

namespace varn {

class Object;
class Output_data;
class Output_program_segment;
class Output_section;
class Version_script_info;

// One global symbol.
class Link_symbol {
 public:
  // Where the definition comes from.
  enum Source : unsigned char {
    from_object = 0,        // an input object's symbol
    in_output_data = 1,     // relative to a piece of output data
    in_output_segment = 2,  // relative to a program segment
    constant = 3,           // a fixed value
    undefined = 4,          // not defined (yet)
  };

  // One GOT entry; further entries are chained from the first.
  struct Got_offset {
    uint32_t got_type = -1U;  // all ones: none
    uint32_t got_offset = 0;
    uint64_t addend = 0;
    Got_offset* next = nullptr;
  };

  Link_symbol() = default;
  // Frees the chained GOT entries.
  ~Link_symbol();
  Link_symbol(const Link_symbol&) = delete;
  Link_symbol& operator=(const Link_symbol&) = delete;

  static constexpr Check_site object_site{"script/symtab.h", 130, "object"};
  static constexpr Check_site shndx_site{"script/symtab.h", 165, "shndx"};

  const char* name() const { return name_; }
  // The pooled version, or null.
  const char* version() const { return version_; }
  void set_name(const char* name) { name_ = name; }
  void set_version(const char* version) { version_ = version; }
  Source source() const { return source_; }
  void set_source(Source source) { source_ = source; }

  // The defining object; only for a symbol from an object.
  Object* object() const {
    VARN_CHECK(source_ == from_object, object_site);
    return u1_.object;
  }
  // The section index; only for a symbol from an object.
  unsigned int shndx(bool* is_ordinary) const {
    VARN_CHECK(source_ == from_object, shndx_site);
    *is_ordinary = ordinary_section_index_;
    return u2_.shndx;
  }
  Output_data* output_data() const { return source_ == in_output_data ? u1_.output_data : nullptr; }
  bool offset_is_from_end() const { return u2_.offset_is_from_end; }
  Output_program_segment* output_segment() const {
    return source_ == in_output_segment ? u1_.output_segment : nullptr;
  }
  unsigned char segment_base() const { return u2_.segment_base; }
  // The owner and index word, for the operations that overwrite a symbol.
  void set_object(Object* object, unsigned int shndx, bool is_ordinary) {
    u1_.object = object;
    u2_.shndx = shndx;
    ordinary_section_index_ = is_ordinary;
  }
  void set_output_data(Output_data* data, bool offset_is_from_end) {
    u1_.output_data = data;
    u2_.offset_is_from_end = offset_is_from_end;
  }
  void set_output_segment(Output_program_segment* segment, unsigned char base) {
    u1_.output_segment = segment;
    u2_.segment_base = base;
  }

  unsigned int symtab_index() const { return symtab_index_; }
  void set_symtab_index(unsigned int index) { symtab_index_ = index; }
  unsigned int dynsym_index() const { return dynsym_index_; }
  void set_dynsym_index(unsigned int index) { dynsym_index_ = index; }
  // All ones when the symbol has no PLT entry.
  unsigned int plt_offset() const { return plt_offset_; }
  bool has_plt_offset() const { return plt_offset_ != -1U; }
  void set_plt_offset(unsigned int offset) { plt_offset_ = offset; }
  const Got_offset& got_offsets() const { return got_offsets_; }
  Got_offset& got_offsets() { return got_offsets_; }

  // st_info: type in the low four bits, binding in the high four.
  unsigned char type() const { return info_ & 0xf; }
  unsigned char binding() const { return info_ >> 4; }
  void set_type(unsigned char type) {
    info_ = static_cast<unsigned char>((info_ & 0xf0) | (type & 0xf));
  }
  void set_binding(unsigned char binding) {
    info_ = static_cast<unsigned char>((binding << 4) | (info_ & 0xf));
  }
  // st_other: visibility in the low two bits, the other six above.
  unsigned char visibility() const { return other_ & 3; }
  unsigned char nonvis() const { return other_ >> 2; }
  void set_visibility(unsigned char visibility) {
    other_ = static_cast<unsigned char>((other_ & ~3) | (visibility & 3));
  }
  void set_nonvis(unsigned char nonvis) {
    other_ = static_cast<unsigned char>((nonvis << 2) | (other_ & 3));
  }
  // Merges VISIBILITY in: a non-default visibility replaces a default or a
  // weaker one (internal beats hidden beats protected).
  void override_visibility(unsigned char visibility);

  // The address-sized value and size (32 bits: the only instance).
  uint32_t value() const { return value_; }
  void set_value(uint32_t value) { value_ = value; }
  uint32_t symsize() const { return symsize_; }
  void set_symsize(uint32_t size) { symsize_ = size; }

  // Defined unless undefined, or from an object with index SHN_UNDEF or a
  // common index.
  bool is_defined() const;
  // The output section the symbol is in, or null (absolute, undefined).
  Output_section* output_section() const;
  // Places the symbol in SECTION: a constant becomes relative to it; a
  // symbol already in a section must be in SECTION.
  void set_output_section(Output_section* section);

  // Flags.
  bool is_default_version() const { return is_default_version_; }
  void set_is_default_version(bool value = true) { is_default_version_ = value; }
  bool is_forwarder() const { return is_forwarder_; }
  void set_is_forwarder(bool value = true) { is_forwarder_ = value; }
  bool has_weak_alias() const { return has_weak_alias_; }
  void set_has_weak_alias(bool value = true) { has_weak_alias_ = value; }
  bool needs_dynamic_entry() const { return needs_dynamic_entry_; }
  void set_needs_dynamic_entry(bool value = true) { needs_dynamic_entry_ = value; }
  bool seen_in_regular() const { return seen_in_regular_; }
  void set_seen_in_regular(bool value = true) { seen_in_regular_ = value; }
  bool seen_in_dynamic() const { return seen_in_dynamic_; }
  void set_seen_in_dynamic(bool value = true) { seen_in_dynamic_ = value; }
  bool needs_dynamic_value() const { return needs_dynamic_value_; }
  void set_needs_dynamic_value(bool value = true) { needs_dynamic_value_ = value; }
  bool has_warning() const { return has_warning_; }
  void set_has_warning(bool value = true) { has_warning_ = value; }
  bool copied_from_dynamic() const { return copied_from_dynamic_; }
  void set_copied_from_dynamic(bool value = true) { copied_from_dynamic_ = value; }
  bool forced_local() const { return forced_local_; }
  void set_forced_local(bool value = true) { forced_local_ = value; }
  bool ordinary_section_index() const { return ordinary_section_index_; }
  bool real_reference() const { return real_reference_; }
  void set_real_reference(bool value = true) { real_reference_ = value; }
  bool undef_binding_recorded() const { return undef_binding_recorded_; }
  bool undef_binding_weak() const { return undef_binding_weak_; }
  // Records BINDING as the binding the symbol had while undefined (a weak
  // record may still be replaced).
  void set_undef_binding(unsigned char binding);
  bool predefined() const { return predefined_; }
  void set_predefined(bool value = true) { predefined_ = value; }
  // A script symbol whose assignment has not given it a value yet: its
  // constant is a placeholder.  Only a constant can be pending.
  bool is_script_value_pending() const { return script_value_pending_ && source_ == constant; }
  void set_script_value_pending(bool value) { script_value_pending_ = value; }

 private:
  const char* name_ = nullptr;
  const char* version_ = nullptr;
  union {
    Object* object;
    Output_data* output_data;
    Output_program_segment* output_segment;
  } u1_ = {nullptr};
  union {
    unsigned int shndx;
    bool offset_is_from_end;
    unsigned char segment_base;
  } u2_ = {0};
  unsigned int symtab_index_ = 0;
  unsigned int dynsym_index_ = 0;
  unsigned int plt_offset_ = -1U;
  Got_offset got_offsets_;
  unsigned char info_ = 0;
  unsigned char other_ = 0;
  Source source_ = undefined;
  bool is_default_version_ = false;
  bool is_forwarder_ = false;
  bool has_weak_alias_ = false;
  bool needs_dynamic_entry_ = false;
  bool seen_in_regular_ = false;
  bool seen_in_dynamic_ = false;
  bool needs_dynamic_value_ = false;
  bool has_warning_ = false;
  bool copied_from_dynamic_ = false;
  bool forced_local_ = false;
  bool ordinary_section_index_ = false;
  bool real_reference_ = false;
  bool undef_binding_recorded_ = false;
  bool undef_binding_weak_ = false;
  bool predefined_ = false;
  bool script_value_pending_ = false;
  uint32_t value_ = 0;
  uint32_t symsize_ = 0;
};

// A definition from an input object as resolution receives it: the ELF
// symbol's fields and where it comes from.
struct Link_symbol_definition {
  uint32_t value = 0;
  uint32_t size = 0;
  unsigned char info = 0;   // st_info: binding << 4 | type
  unsigned char other = 0;  // st_other: visibility in the low two bits
  unsigned int shndx = 0;
  bool is_ordinary = true;
  // The section index as the input file gave it.
  unsigned int input_shndx = 0;
  Object* object = nullptr;
  const char* version = nullptr;  // pooled, or null
  bool is_default_version = false;

  unsigned char binding() const { return info >> 4; }
  unsigned char type() const { return info & 0xf; }
  unsigned char visibility() const { return other & 3; }
};

// The collector whose work list receives sections kept alive by symbols.
class Garbage_collection {
 public:
  using Section_id = std::pair<Object*, unsigned int>;
  std::vector<Section_id>& worklist() { return worklist_; }

 private:
  std::vector<Section_id> worklist_;
};

class Link_symbol_table {
 public:
  // VERSION_SCRIPT (not owned) answers which version a name gets.
  explicit Link_symbol_table(const Version_script_info* version_script)
      : version_script_(version_script) {}
  // Frees the symbols it holds.
  ~Link_symbol_table();
  Link_symbol_table(const Link_symbol_table&) = delete;
  Link_symbol_table& operator=(const Link_symbol_table&) = delete;

  // The symbol NAME with VERSION (null: no version), or null; never adds.
  Link_symbol* lookup(const char* name, const char* version = nullptr) const;

  // Defines the symbol of a script or defsym assignment as the constant 0
  // (hidden with HIDDEN; with PROVIDE only when referenced and not yet
  // defined); returns it, or null when nothing was defined.
  Link_symbol* define_script_symbol(const char* name, bool provide, bool hidden);

  // The record of NAME with VERSION (null: none), made undefined when there
  // is none yet; with AS_DEFAULT it also answers for the unversioned name
  // when nothing else does.
  // Input objects' symbols enter the table through it.
  Link_symbol* enter_symbol(const char* name, const char* version, bool as_default = false);

  // Forces SYMBOL local (once).
  void mark_forced_local(Link_symbol* symbol);
  const std::vector<Link_symbol*>& forced_local_symbols() const { return forced_locals_; }

  // SHN_COMMON and the target's small and large common indexes.
  static bool is_common_section_index(unsigned int shndx);
  // SYMBOL seen as a 32-bit symbol; any other target size is an internal
  // error.
  static Link_symbol* get_sized_symbol(Link_symbol* symbol);

  // Resolution (the state bits, the decision table and the operations that
  // overwrite a symbol).  Where a definition comes from, for messages.
  enum Definition_kind : int {
    definition_from_object = 0,
    definition_from_script = 4,
    // The other kinds above 1 stand for the command line.
  };
  // The four-bit state: weak 1, dynamic 2, undefined 4, common 8.
  static unsigned int resolve_state_bits(unsigned char binding, bool is_dynamic, unsigned int shndx,
                                         bool is_ordinary);
  // Whether a definition in NEW_STATE replaces EXISTING; sets the two
  // adjustment flags.
  static bool should_override(const Link_symbol* existing, unsigned int new_state,
                              unsigned char new_type, int kind, Object* new_object,
                              bool* adjust_common, bool* adjust_undefined_binding,
                              bool new_is_default_version);
  // Reports FORMAT (with one %s for the symbol's name) against the new
  // definition, then where EXISTING was defined.
  static void report_resolve_conflict(bool is_error, const char* format,
                                      const Link_symbol* existing, int kind, Object* new_object);
  // Merges DEFINITION into EXISTING; both come from input objects.
  void resolve_definition(Link_symbol* existing, const Link_symbol_definition& definition);
  // Overwrites SYMBOL with DEFINITION: the base fields only, or also value
  // and size for the symbol and its weak-alias ring.
  static void override_base(Link_symbol* symbol, const Link_symbol_definition& definition);
  void override(Link_symbol* symbol, const Link_symbol_definition& definition);
  // Overwrites SYMBOL with the linker-made SPECIAL: the base fields only,
  // or also value and size for the symbol and its weak-alias ring.
  static void override_base_with_special(Link_symbol* symbol, const Link_symbol* special);
  void override_with_special(Link_symbol* symbol, const Link_symbol* special);

  // Puts SYMBOL in a weak-alias ring: NEXT follows it.
  void set_weak_alias_next(Link_symbol* symbol, Link_symbol* next) {
    weak_aliases_[symbol] = next;
    symbol->set_has_weak_alias();
  }
  // The real record of a forwarder, or null.
  Link_symbol* forwarder_target(const Link_symbol* symbol) const {
    auto found = forwarders_.find(symbol);
    return found == forwarders_.end() ? nullptr : found->second;
  }

  Stringpool_template<char>& name_pool() { return namepool_; }
  const Version_script_info* version_script() const { return version_script_; }
  void set_garbage_collection(Garbage_collection* gc) { gc_ = gc; }
  Garbage_collection* garbage_collection() const { return gc_; }

  // Locations of possible one-definition-rule violations, by symbol name.
  using Symbol_location = std::tuple<Object*, unsigned int, uint64_t>;
  const std::map<std::string, std::set<Symbol_location>>& odr_candidates() const {
    return candidate_odr_violations_;
  }

 private:
  using Symbol_key = std::pair<Stringpool_template<char>::Key, Stringpool_template<char>::Key>;

  // The pooled copy of TEXT.
  const char* pool(const char* text, Stringpool_template<char>::Key* key);
  // The (name, no version) entry of a default-version symbol OLD that was
  // already in the table.
  void define_default_version(Link_symbol* old, Link_symbol*& default_entry, bool entry_is_new);
  // Makes FROM a forwarder to TO.
  void make_forwarder(Link_symbol* from, Link_symbol* to);
  // Puts the section of a symbol that dynamic objects see on the
  // collector's work list.
  void gc_mark_symbol(Link_symbol* symbol);
  // The next symbol of SYMBOL's weak-alias ring, or null.
  Link_symbol* weak_alias_next(const Link_symbol* symbol) const {
    auto found = weak_aliases_.find(symbol);
    return found == weak_aliases_.end() ? nullptr : found->second;
  }
  // Whether the version script names NAME and does not make it global.
  bool is_local_by_version_script(const char* name) const;
  struct Symbol_key_hash {
    size_t operator()(const Symbol_key& key) const { return key.first ^ key.second; }
  };

  std::vector<Link_symbol*> forced_locals_;
  std::unordered_map<Symbol_key, Link_symbol*, Symbol_key_hash> table_;
  Stringpool_template<char> namepool_;
  std::unordered_map<const Link_symbol*, Link_symbol*> weak_aliases_;
  std::unordered_map<const Link_symbol*, Link_symbol*> forwarders_;
  std::map<std::string, std::set<Symbol_location>> candidate_odr_violations_;
  const Version_script_info* version_script_;
  Garbage_collection* gc_ = nullptr;
};

// NAME as messages and the map file print it: demangled when the run asks
// for demangling and the name demangles.
std::string printable_symbol_name(const char* name);

}  // namespace varn
