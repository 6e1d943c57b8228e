// The linker symbol table and the definition of script symbols.
#include "script/symtab.h"

#include <cstdlib>
#include <cstring>
#include <unordered_set>

#include "core/elf_constants.h"
#include "core/object.h"
#include "core/parameters.h"
#include "core/target.h"
#include "demangle/demangle.h"
#include "options/options.h"
#include "output/output.h"
#include "script/version_script.h"

namespace varn {

namespace {

// The numbers are fixed literals and do not follow the positions of the checks below. The function
// names need not match either: define_script_symbol passes the define_as_constant and
// define_special_symbol sites.
constexpr Check_site output_section_object_site{"script/symtab.cc", 404, "output_section"};
constexpr Check_site output_section_source_site{"script/symtab.cc", 422, "output_section"};
constexpr Check_site set_output_section_same_site{"script/symtab.cc", 436, "set_output_section"};
constexpr Check_site set_output_section_source_site{"script/symtab.cc", 449, "set_output_section"};
constexpr Check_site get_sized_symbol_site{"script/symtab.cc", 2090, "get_sized_symbol"};
constexpr Check_site define_as_constant_site{"script/symtab.cc", 2063, "define_as_constant"};
constexpr Check_site do_define_as_constant_site{"script/symtab.cc", 2108, "do_define_as_constant"};
constexpr Check_site define_new_entry_site{"script/symtab.cc", 1805, "define_special_symbol"};
constexpr Check_site define_old_entry_site{"script/symtab.cc", 1822, "define_special_symbol"};
constexpr Check_site define_no_entry_site{"script/symtab.cc", 1858, "define_special_symbol"};
constexpr Check_site define_default_version_site{"script/symtab.cc", 745, "define_default_version"};
constexpr Check_site make_forwarder_same_site{"script/symtab.cc", 688, "make_forwarder"};
constexpr Check_site make_forwarder_twice_site{"script/symtab.cc", 689, "make_forwarder"};
constexpr Check_site gc_mark_symbol_site{"script/symtab.cc", 661, "gc_mark_symbol"};
constexpr Check_site override_with_special_site{"script/symtab.cc", 1036, "override_with_special"};

}  // namespace

// Link_symbol

Link_symbol::~Link_symbol() {
  // The first GOT entry is a member of the symbol itself, so only the entries chained after it are
  // deleted. The next pointer is read before its holder goes.
  Got_offset* got = got_offsets_.next;
  while (got != nullptr) {
    Got_offset* next = got->next;
    delete got;
    got = next;
  }
}

void Link_symbol::override_visibility(unsigned char visibility) {
  if (visibility == elf::STV_DEFAULT) return;
  // Among the non-default values the lower number is the stricter: internal 1, hidden 2, protected
  // 3. Merging hidden into protected gives hidden (3 > 2), while merging protected into hidden
  // changes nothing.
  if (this->visibility() == elf::STV_DEFAULT || this->visibility() > visibility)
    set_visibility(visibility);
}

void Link_symbol::set_undef_binding(unsigned char binding) {
  // The first call records its binding, and later calls count only while the record is weak. Weak
  // then global ends as not weak, and a further weak call leaves it so.
  if (!undef_binding_recorded_ || undef_binding_weak_) {
    undef_binding_recorded_ = true;
    undef_binding_weak_ = binding == elf::STB_WEAK;
  }
}

bool Link_symbol::is_defined() const {
  if (source_ == undefined) return false;
  if (source_ != from_object) return true;
  // An ordinary index names a real section unless it is SHN_UNDEF. Among the reserved indexes
  // below, an absolute symbol counts as defined, but a common one does not, since it has no place
  // in a section yet.
  if (ordinary_section_index_) return u2_.shndx != elf::SHN_UNDEF;
  return !Link_symbol_table::is_common_section_index(u2_.shndx);
}

Output_section* Link_symbol::output_section() const {
  switch (source_) {
    case from_object: {
      unsigned int shndx = u2_.shndx;
      // Absolute and common symbols carry a reserved index, which must not be used to look up a
      // section of the object.
      if (!ordinary_section_index_ || shndx == elf::SHN_UNDEF) return nullptr;
      Object* object = u1_.object;
      VARN_CHECK(!object->is_dynamic() && object->non_elf_view() == nullptr,
                 output_section_object_site);
      return object->output_section(shndx);
    }
    case in_output_data:
      return u1_.output_data->output_section();
    case in_output_segment:
    case constant:
    case undefined:
      return nullptr;
  }
  // Every enumerator returns above, so control gets here only when source_ holds a value outside
  // the enum.
  check_failed<output_section_source_site>();
}

void Link_symbol::set_output_section(Output_section* section) {
  switch (source_) {
    case from_object:
    case in_output_data:
      // A symbol that already has a place is only compared with SECTION, never moved.
      VARN_CHECK(output_section() == section, set_output_section_same_site);
      return;
    case constant:
      // Only the owner changes here. value_ keeps its number, which from now on counts from the
      // start of SECTION instead of being absolute, so the caller has to supply a matching value.
      // The symbol also stops being reported as pending, since only a constant can be.
      source_ = in_output_data;
      u1_.output_data = section;
      u2_.offset_is_from_end = false;
      return;
    case in_output_segment:
    case undefined:
      break;
  }
  check_failed<set_output_section_source_site>();
}

// Link_symbol_table

Link_symbol_table::~Link_symbol_table() {
  // A symbol may stand in two entries (its versioned and its default
  // name), and a forwarder in none.
  std::unordered_set<Link_symbol*> symbols;
  // Collecting the pointers in a set first makes sure that a record reachable by several ways is
  // deleted once.
  for (const auto& entry : table_)
    if (entry.second != nullptr) symbols.insert(entry.second);
  for (const auto& entry : forwarders_) {
    symbols.insert(const_cast<Link_symbol*>(entry.first));
    symbols.insert(entry.second);
  }
  for (Link_symbol* symbol : symbols) delete symbol;
}

Link_symbol* Link_symbol_table::lookup(const char* name, const char* version) const {
  Stringpool_template<char>::Key name_key;
  // Every name in the table was pooled first, so a name the pool does not know cannot have an
  // entry. Looking it up this way also leaves the pool unchanged.
  if (namepool_.lookup_string(name, &name_key) == nullptr) return nullptr;
  // Key 0 stands for "no version" throughout the table, which relies on the pool never giving 0 to
  // a real version string.
  Stringpool_template<char>::Key version_key = 0;
  if (version != nullptr && namepool_.lookup_string(version, &version_key) == nullptr)
    return nullptr;
  auto found = table_.find(Symbol_key(name_key, version_key));
  return found == table_.end() ? nullptr : found->second;
}

const char* Link_symbol_table::pool(const char* text, Stringpool_template<char>::Key* key) {
  return namepool_.add_with_length(text, strlen(text), true, key);
}

Link_symbol* Link_symbol_table::enter_symbol(const char* name, const char* version,
                                             bool as_default) {
  Stringpool_template<char>::Key name_key;
  const char* pooled_name = pool(name, &name_key);
  Stringpool_template<char>::Key version_key = 0;
  const char* pooled_version = version != nullptr ? pool(version, &version_key) : nullptr;
  // A missing key yields a null slot, which the new record then fills through the reference. The
  // reference stays valid when the default entry is added below, because unordered_map does not
  // move its elements.
  Link_symbol*& entry = table_[Symbol_key(name_key, version_key)];
  if (entry == nullptr) {
    entry = new Link_symbol;
    entry->set_name(pooled_name);
    entry->set_version(pooled_version);
  }
  if (as_default && version_key != 0) {
    table_[Symbol_key(name_key, 0)] = entry;
    entry->set_is_default_version();
  }
  return entry;
}

void Link_symbol_table::make_forwarder(Link_symbol* from, Link_symbol* to) {
  // Neither record may be a forwarder yet, so FROM gets exactly one target and is not pointed at a
  // record that has itself been replaced. The flag and the map entry are set together, since
  // forwarder_target reads only the map.
  VARN_CHECK(from != to, make_forwarder_same_site);
  VARN_CHECK(!from->is_forwarder() && !to->is_forwarder(), make_forwarder_twice_site);
  forwarders_[from] = to;
  from->set_is_forwarder();
}

void Link_symbol_table::gc_mark_symbol(Link_symbol* symbol) {
  // Only a definition in a regular object has an input section to keep. The source is tested
  // before object() is called, because object() fails its check for any other source.
  if (!symbol->seen_in_dynamic() || symbol->source() != Link_symbol::from_object ||
      symbol->object()->is_dynamic())
    return;
  bool is_ordinary = false;
  unsigned int shndx = symbol->shndx(&is_ordinary);
  if (is_ordinary && shndx != elf::SHN_UNDEF) {
    // The collector must have been attached with set_garbage_collection before a symbol gets this
    // far.
    VARN_CHECK(gc_ != nullptr, gc_mark_symbol_site);
    gc_->worklist().push_back(Garbage_collection::Section_id(symbol->object(), shndx));
  }
  // The targets here have no marking hook of their own.
}

bool Link_symbol_table::is_local_by_version_script(const char* name) const {
  return version_script_ != nullptr && version_script_->symbol_is_local(name);
}

namespace {

bool is_from_dynamic_object(const Link_symbol* symbol) {
  return symbol->source() == Link_symbol::from_object && symbol->object()->is_dynamic();
}

// A symbol's definition as resolution takes it in.
Link_symbol_definition definition_of(const Link_symbol* symbol) {
  // SYMBOL must come from an object, as shndx() and object() check for that.
  Link_symbol_definition definition;
  definition.value = symbol->value();
  definition.size = symbol->symsize();
  // Packs the fields back into ELF form: binding 1 (global) with type 2 (function) gives 0x12.
  definition.info = static_cast<unsigned char>(symbol->binding() << 4 | symbol->type());
  definition.other = static_cast<unsigned char>(symbol->nonvis() << 2 | symbol->visibility());
  definition.shndx = symbol->shndx(&definition.is_ordinary);
  definition.input_shndx = definition.shndx;
  definition.object = symbol->object();
  definition.version = symbol->version();
  definition.is_default_version = true;
  return definition;
}

}  // namespace

// OLD is the record found under (name, version), and default_entry is the slot for (name, no
// version). An empty slot simply takes OLD. A slot held by an unversioned record has that record
// merged into OLD and turned into a forwarder. A slot held by another version is left alone.
void Link_symbol_table::define_default_version(Link_symbol* old, Link_symbol*& default_entry,
                                               bool entry_is_new) {
  if (entry_is_new) {
    default_entry = old;
    old->set_is_default_version();
    return;
  }
  Link_symbol* other = default_entry;
  if (other == old) return;
  if (other->version() != nullptr) {
    VARN_CHECK(old->version() == nullptr || strcmp(other->version(), old->version()) != 0,
               define_default_version_site);
    return;
  }
  // A hidden definition and a dynamic one stay apart.
  if ((old->visibility() != elf::STV_DEFAULT && is_from_dynamic_object(other)) ||
      (other->visibility() != elf::STV_DEFAULT && is_from_dynamic_object(old)))
    return;
  // The order matters: the definition and the seen flags are merged first, because gc_mark_symbol
  // decides by OLD's final source and by whether a dynamic object saw it.
  resolve_definition(old, definition_of(other));
  if (other->seen_in_regular()) old->set_seen_in_regular();
  if (other->seen_in_dynamic()) old->set_seen_in_dynamic();
  if (Run_context::options().gc_sections.value) gc_mark_symbol(old);
  // The other record loses its only table entry on the next line. Code that still holds a pointer
  // to it finds OLD through forwarder_target.
  make_forwarder(other, old);
  default_entry = old;
  old->set_is_default_version();
}

// Works in three steps: find the existing record or the slots to fill, build a fresh constant
// record, then either copy that over the existing record or leave it in the table. The caller must
// use the returned pointer, which may be an older record.
Link_symbol* Link_symbol_table::define_script_symbol(const char* name, bool provide, bool hidden) {
  const Target& target = Run_context::target();
  VARN_CHECK(target.get_size() == 32, define_as_constant_site);
  VARN_CHECK(!target.is_big_endian(), do_define_as_constant_site);

  // The version the version script gives the name, when it makes it global.
  std::string version_text;
  bool is_default_version = false;
  if (version_script_ != nullptr) {
    bool is_global = false;
    if (version_script_->get_symbol_version(name, &version_text, &is_global) && is_global &&
        !version_text.empty())
      is_default_version = true;
  }
  // Points into version_text, which dies with this call, so a record may only be given the pooled
  // string.
  const char* version = is_default_version ? version_text.c_str() : nullptr;

  Link_symbol* old = nullptr;
  bool replace_in_place = false;
  // The entries that receive the new record.
  Link_symbol** entry = nullptr;
  Link_symbol** default_entry = nullptr;
  const char* pooled_name;
  const char* pooled_version = nullptr;

  if (provide) {
    // PROVIDE never adds an entry. Without a record nothing refers to the name, and the call
    // defines nothing.
    old = lookup(name, version);
    if (old == nullptr && is_default_version) old = lookup(name, nullptr);
    if (old == nullptr) return nullptr;
    // A definition in a regular object or an earlier script definition wins over PROVIDE. One from
    // a shared object gives way, but for a hidden symbol only if a regular object has seen the
    // name too.
    bool usable =
        !old->is_defined() || (is_from_dynamic_object(old) && (!hidden || old->seen_in_regular()));
    if (!usable) return nullptr;
    pooled_name = old->name();
    Stringpool_template<char>::Key key;
    pooled_version = version != nullptr ? pool(version, &key) : old->version();
  } else {
    Stringpool_template<char>::Key name_key;
    pooled_name = pool(name, &name_key);
    Stringpool_template<char>::Key version_key = 0;
    if (version != nullptr) pooled_version = pool(version, &version_key);
    // References into the map stay valid when it grows.
    auto inserted = table_.emplace(Symbol_key(name_key, version_key), nullptr);
    Link_symbol*& versioned = inserted.first->second;
    Link_symbol** unversioned = nullptr;
    bool unversioned_is_new = false;
    if (is_default_version) {
      auto inserted_default = table_.emplace(Symbol_key(name_key, 0), nullptr);
      unversioned = &inserted_default.first->second;
      unversioned_is_new = inserted_default.second;
    }
    if (inserted.second) {
      VARN_CHECK(versioned == nullptr, define_new_entry_site);
      entry = &versioned;
      if (is_default_version) {
        Link_symbol* other = *unversioned;
        // An unversioned record already answers for the name. It stays in its slot and receives
        // the same definition, while the new record takes the versioned slot.
        if (!unversioned_is_new && other != nullptr && other->version() == nullptr) {
          old = other;
          replace_in_place = true;
        } else {
          // The slot is new or belongs to another version, and the new record takes it over. If
          // foo with V1 held it and the script gives V2, plain foo now means V2, and V1 is still
          // found under its own key.
          default_entry = unversioned;
        }
      }
    } else {
      // The record exists, so no slot is filled, and the new record below serves only to carry the
      // definition into it.
      old = versioned;
      VARN_CHECK(old != nullptr, define_old_entry_site);
      if (is_default_version) define_default_version(old, *unversioned, unversioned_is_new);
    }
  }

  // The targets here make no symbols of their own: a fresh record.
  auto* symbol = new Link_symbol;
  if (entry != nullptr) *entry = symbol;
  if (default_entry != nullptr) *default_entry = symbol;
  VARN_CHECK(entry != nullptr || default_entry != nullptr || old != nullptr, define_no_entry_site);

  // A constant 0 until the assignment is evaluated.
  symbol->set_name(pooled_name);
  symbol->set_version(pooled_version);
  symbol->set_value(0);
  symbol->set_symsize(0);
  symbol->set_type(elf::STT_NOTYPE);
  symbol->set_binding(elf::STB_GLOBAL);
  symbol->set_visibility(hidden ? elf::STV_HIDDEN : elf::STV_DEFAULT);
  symbol->set_nonvis(0);
  symbol->set_source(Link_symbol::constant);
  symbol->set_seen_in_regular();
  symbol->set_real_reference();

  if (old != nullptr) {
    override_with_special(old, symbol);
    // Read after the override, so these are the merged values. A hidden or internal symbol cannot
    // be seen outside the finished output and becomes local, but relocatable output keeps it
    // global for the next link.
    unsigned char binding = old->binding();
    unsigned char visibility = old->visibility();
    if (binding == elf::STB_LOCAL ||
        ((visibility == elf::STV_INTERNAL || visibility == elf::STV_HIDDEN) &&
         (binding == elf::STB_GLOBAL || binding == elf::STB_WEAK ||
          binding == elf::STB_GNU_UNIQUE) &&
         !Run_context::options().relocatable.value))
      mark_forced_local(old);
    // The versioned slot points to the new record here, so it must not be deleted as it is below,
    // where no slot refers to it.
    if (replace_in_place) return symbol;
    if (is_local_by_version_script(old->name())) mark_forced_local(old);
    delete symbol;
    return old;
  }

  // A symbol whose version equals its own name, such as V1 with version V1, is neither forced
  // local nor marked as a default version.
  if (pooled_version == nullptr || strcmp(pooled_version, pooled_name) != 0) {
    if (is_local_by_version_script(pooled_name))
      mark_forced_local(symbol);
    else if (pooled_version != nullptr)
      symbol->set_is_default_version();
  }
  return symbol;
}

void Link_symbol_table::override_with_special(Link_symbol* symbol, const Link_symbol* special) {
  override_base_with_special(symbol, special);
  symbol->set_value(special->value());
  symbol->set_symsize(special->symsize());
  if (!symbol->has_weak_alias()) return;
  // The ring leads back to SYMBOL, which ends the walk: with two aliases, the other one is updated
  // once. A null link means a broken ring and fails the check.
  for (Link_symbol* alias = weak_alias_next(symbol); alias != symbol;
       alias = weak_alias_next(alias)) {
    VARN_CHECK(alias != nullptr, override_with_special_site);
    override_base_with_special(alias, special);
    alias->set_value(special->value());
    alias->set_symsize(special->symsize());
  }
}

void Link_symbol_table::mark_forced_local(Link_symbol* symbol) {
  // is_defined() is false for a common symbol, yet that one will be given storage and may be made
  // local. Truly undefined symbols are left alone. The source is tested first because shndx()
  // fails its check for a symbol from no object.
  if (!symbol->is_defined()) {
    bool is_ordinary = false;
    if (symbol->source() != Link_symbol::from_object) return;
    unsigned int shndx = symbol->shndx(&is_ordinary);
    if (is_ordinary || !is_common_section_index(shndx)) return;
  }
  // The flag keeps a symbol from entering the list twice, however often it is marked.
  if (symbol->forced_local()) return;
  symbol->set_forced_local();
  forced_locals_.push_back(symbol);
}

bool Link_symbol_table::is_common_section_index(unsigned int shndx) {
  return shndx == elf::SHN_COMMON || Run_context::target().is_common_section_index(shndx);
}

Link_symbol* Link_symbol_table::get_sized_symbol(Link_symbol* symbol) {
  VARN_CHECK(Run_context::target().get_size() == 32, get_sized_symbol_site);
  return symbol;
}

std::string printable_symbol_name(const char* name) {
  if (!Run_context::options().demangle_enabled) return name;
  char* demangled = symbol_demangle(name, DEMANGLE_OPT_PARAMETERS | DEMANGLE_OPT_QUALIFIERS);
  // A name that does not demangle is printed as it stands. Otherwise the caller owns the returned
  // buffer, so the text is copied before it is freed.
  if (demangled == nullptr) return name;
  std::string text(demangled);
  free(demangled);
  return text;
}

}  // namespace varn
