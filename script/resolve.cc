// Symbol resolution: which of two definitions of a global symbol stands,
// how their flags, sizes and visibilities merge, the conflict reports, and
// the operations that overwrite a symbol with another definition.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "core/diagnostics.h"
#include "core/dirsearch.h"
#include "core/elf_constants.h"
#include "core/object.h"
#include "core/parameters.h"
#include "options/inputs.h"
#include "options/options.h"
#include "script/symtab.h"

namespace varn {

namespace {

// Named constants, because check_failed takes its site as a template argument, which must be known
// at compile time.
constexpr Check_site should_override_site{"script/resolve.cc", 590, "should_override"};
constexpr Check_site conflict_object_site{"script/resolve.cc", 120, "report_resolve_conflict"};
constexpr Check_site override_base_site{"script/resolve.cc", 42, "override_base"};
constexpr Check_site override_version_site{"script/resolve.cc", 28, "override_version"};
constexpr Check_site override_site{"script/resolve.cc", 102, "override"};
constexpr Check_site special_name_site{"script/resolve.cc", 934, "override_base_with_special"};
constexpr Check_site special_source_site{"script/resolve.cc", 960, "override_base_with_special"};
constexpr Check_site special_forwarder_site{"script/resolve.cc", 989, "override_base_with_special"};
constexpr Check_site special_plt_site{"script/resolve.cc", 990, "override_base_with_special"};
constexpr Check_site special_warning_site{"script/resolve.cc", 991, "override_base_with_special"};
constexpr Check_site special_copied_site{"script/resolve.cc", 992, "override_base_with_special"};
constexpr Check_site special_forced_local_site{"script/resolve.cc", 993,
                                               "override_base_with_special"};

// The decision table over (existing state, new state).
enum Decision : unsigned char {
  E,   // cannot arise: internal error
  K,   // keep the existing definition
  R,   // replace it
  MD,  // two plain definitions
  CW,  // a common after a definition
  DC,  // a definition after a common
  DD,  // a definition after a dynamic common
  KC,  // keep, adjusting the common size
  RC,  // replace, adjusting the common size
  KB,  // keep, recording the undefined binding
  RB,  // replace, recording the undefined binding
  AN,  // replace only what an unneeded as-needed library defined
  SO,  // as AN, unless the same object gives the default version
};

// Rows: existing state; columns: new state.  States: weak 1, dynamic 2,
// undefined 4, common 8; 12 to 15 cannot arise.
constexpr Decision decisions[16][16] = {
    // DEF   WDEF  DDEF  DWDEF UNDEF WUND  DUND  DWUND COM   WCOM  DCOM  DWCOM 12-15
    {MD, K, K, K, K, K, K, K, CW, K, K, K, E, E, E, E},       // DEF
    {R, K, K, K, K, K, K, K, R, K, K, K, E, E, E, E},         // WEAK_DEF
    {R, R, SO, AN, KB, KB, K, K, R, K, K, K, E, E, E, E},     // DYN_DEF
    {R, R, SO, AN, KB, KB, K, K, R, K, K, K, E, E, E, E},     // DYN_WEAK_DEF
    {R, R, R, RB, K, K, K, K, R, R, R, R, E, E, E, E},        // UNDEF
    {R, R, RB, RB, R, K, K, K, R, R, R, R, E, E, E, E},       // WEAK_UNDEF
    {R, R, R, R, R, K, K, K, R, R, R, R, E, E, E, E},         // DYN_UNDEF
    {R, R, R, R, R, R, K, K, R, R, R, R, E, E, E, E},         // DYN_WEAK_UNDEF
    {DC, K, K, K, K, K, K, K, KC, K, KC, KC, E, E, E, E},     // COMMON
    {DC, K, K, K, K, K, K, K, R, K, KC, KC, E, E, E, E},      // WEAK_COMMON
    {DC, DD, AN, AN, K, K, K, K, RC, K, KC, KC, E, E, E, E},  // DYN_COMMON
    {DC, DD, AN, AN, K, K, K, K, RC, K, KC, KC, E, E, E, E},  // DYN_WEAK_COMMON
    {E, E, E, E, E, E, E, E, E, E, E, E, E, E, E, E},
    {E, E, E, E, E, E, E, E, E, E, E, E, E, E, E, E},
    {E, E, E, E, E, E, E, E, E, E, E, E, E, E, E, E},
    {E, E, E, E, E, E, E, E, E, E, E, E, E, E, E, E},
};

// Definitions from such an object may repeat another one without a report; the MD case of
// should_override relies on this.
bool is_just_symbols(Object* object) {
  return object->input_file()->input_argument()->just_symbols != 0;
}

// A definition from a dynamic object that an as-needed library gave and
// nothing needs yet may yield to a later one.
bool replaces_unneeded_as_needed(const Link_symbol* existing) {
  // Only a weak reference from a regular object leaves the definition open to replacement. A
  // strong one binds the link to this library, and resolve_definition marks it as needed.
  if (!existing->seen_in_regular() || !existing->undef_binding_weak()) return false;
  // Reading the object is sound because AN and SO stand only in the dynamic rows of the table, and
  // should_override sets the dynamic bit for an existing symbol only when its source is an object.
  Object* object = existing->object();
  return object->as_needed() && !object->is_needed();
}

}  // namespace

// Builds the row or column index for the decision table by adding up independent bits. A weak
// undefined symbol of a dynamic object gives 1 + 2 + 4 = 7, and a global common of a regular
// object gives 8.
unsigned int Link_symbol_table::resolve_state_bits(unsigned char binding, bool is_dynamic,
                                                   unsigned int shndx, bool is_ordinary) {
  unsigned int bits;
  // A binding that does not belong here is reported and then counted as global, so the caller
  // still gets a usable index and the link can go on to find further errors.
  switch (binding) {
    case elf::STB_GLOBAL:
    case elf::STB_GNU_UNIQUE:
      bits = 0;
      break;
    case elf::STB_WEAK:
      bits = 1;
      break;
    case elf::STB_LOCAL:
      report_error(_("invalid STB_LOCAL symbol in external symbols"));
      bits = 0;
      break;
    default:
      report_error(_("unsupported symbol binding %d"), binding);
      bits = 0;
      break;
  }
  if (is_dynamic) bits |= 2;
  // Undefined and common exclude each other, so the result stays within 0 to 11 and the E rows and
  // columns from 12 on are not reached. The common test needs a reserved index, since an ordinary
  // section may happen to have the same number.
  if (shndx == elf::SHN_UNDEF)
    bits |= 4;
  else if (!is_ordinary && is_common_section_index(shndx))
    bits |= 8;
  // The same function serves both sides of a conflict, which keeps the row and column numbering of
  // the table alike.
  return bits;
}

// The new definition is named as the culprit and the existing one is given in a second message.
// new_object may be null only when kind says the definition came from a script or the command
// line.
void Link_symbol_table::report_resolve_conflict(bool is_error, const char* format,
                                                const Link_symbol* existing, int kind,
                                                Object* new_object) {
  std::string name = printable_symbol_name(existing->name());
  // The format must hold a single %s and no other conversion. For "multiple definition of '%s'"
  // (27 characters) and the name foo, the buffer has 27 + 3 + 10 = 40 bytes, while the text takes
  // 28 and its terminator.
  std::vector<char> message(strlen(format) + name.size() + 10);
  snprintf(message.data(), message.size(), format, name.c_str());

  std::string culprit;
  if (kind == definition_from_script) {
    culprit = _("linker script");
  } else if (kind > 1) {
    culprit = _("command line");
  } else {
    VARN_CHECK(new_object != nullptr, conflict_object_site);
    culprit = new_object->name();
  }
  // The finished text goes in as an argument and not as the format, so a percent sign in a symbol
  // or file name is printed as it stands.
  if (is_error)
    report_error("%s: %s", culprit.c_str(), message.data());
  else
    report_warning("%s: %s", culprit.c_str(), message.data());

  // object() is asked for only when the source is an object; symbols with another source have no
  // file to name.
  std::string previous = existing->source() == Link_symbol::from_object ? existing->object()->name()
                                                                        : _("command line");
  report_info("%s: %s: previous definition here", invocation_name, previous.c_str());
}

// Returns true when the new definition is to replace the existing one, but changes neither. The
// two flags tell the caller what else to merge, and they are cleared first so that every return
// leaves them set to a definite value.
bool Link_symbol_table::should_override(const Link_symbol* existing, unsigned int new_state,
                                        unsigned char new_type, int kind, Object* new_object,
                                        bool* adjust_common, bool* adjust_undefined_binding,
                                        bool new_is_default_version) {
  *adjust_common = false;
  *adjust_undefined_binding = false;

  unsigned int existing_state;
  switch (existing->source()) {
    case Link_symbol::from_object: {
      // The section index alone is ambiguous, so the flag that tells ordinary sections from
      // reserved indexes travels with it into resolve_state_bits.
      bool is_ordinary = false;
      unsigned int shndx = existing->shndx(&is_ordinary);
      existing_state = resolve_state_bits(existing->binding(), existing->object()->is_dynamic(),
                                          shndx, is_ordinary);
      break;
    }
    case Link_symbol::undefined:
      // There is no object to ask here, so the state is built as a regular undefined one: 4, or 5
      // when the binding is weak.
      existing_state = resolve_state_bits(existing->binding(), false, elf::SHN_UNDEF, true);
      break;
    default:
      // Symbols made by the linker itself, such as constants or section bounds, count as absolute
      // regular definitions. That puts them in row 0 or 1, so a later plain definition meets MD or
      // R.
      existing_state = resolve_state_bits(existing->binding(), false, elf::SHN_ABS, false);
      break;
  }

  // The exclusive test fires when just one side is thread-local. An existing symbol from an object
  // without ELF sections is let off, as its type is not known. The error does not end the
  // function, and the table still picks a definition.
  if ((existing->type() == elf::STT_TLS) != (new_type == elf::STT_TLS) &&
      !(existing->source() == Link_symbol::from_object &&
        existing->object()->non_elf_view() != nullptr))
    report_resolve_conflict(true, _("symbol '%s' used as both __thread and non-__thread"), existing,
                            kind, new_object);

  const General_options& options = Run_context::options();
  // The existing state picks the row and the new state the column. An undefined symbol (4) met by
  // a definition (0) gives R; two plain definitions (0, 0) give MD; a common (8) met by a dynamic
  // common (10) gives KC. The masks keep both indexes inside the 16 by 16 table.
  switch (decisions[existing_state & 15][new_state & 15]) {
    case K:
      return false;
    case R:
      return true;
    case MD:
      // An object read for its symbols alone may repeat a definition on either side, so the first
      // one stands without an error.
      if ((existing->source() == Link_symbol::from_object && is_just_symbols(existing->object())) ||
          (new_object != nullptr && is_just_symbols(new_object)))
        return false;
      if (!options.muldefs.value)
        report_resolve_conflict(true, _("multiple definition of '%s'"), existing, kind, new_object);
      // The first definition stands whether or not the conflict was reported, so with muldefs set
      // the outcome depends on input order.
      return false;
    case CW:
      if (options.warn_common.value)
        report_resolve_conflict(false, _("common '%s' overridden by previous definition"), existing,
                                kind, new_object);
      return false;
    case DC:
      if (options.warn_common.value)
        report_resolve_conflict(false, _("definition of '%s' overriding common"), existing, kind,
                                new_object);
      return true;
    case DD:
      if (options.warn_common.value)
        report_resolve_conflict(false, _("definition of '%s' overriding dynamic common definition"),
                                existing, kind, new_object);
      return true;
    // resolve_definition acts on the flag: it keeps the existing symbol but raises its size and
    // value to the larger of the two.
    case KC:
      *adjust_common = true;
      return false;
    case RC:
      *adjust_common = true;
      return true;
    // The new symbol is a reference to a dynamic definition. The caller stores how strongly it
    // refers, which later decides whether the library counts as needed.
    case KB:
      *adjust_undefined_binding = true;
      return false;
    // Here the existing symbol is the reference, so the caller stores its old binding once the new
    // definition has taken over.
    case RB:
      *adjust_undefined_binding = true;
      return true;
    case SO:
      // A library may give both a plain foo and a default version foo@@V1. When the plain one came
      // first, the versioned one from the same object takes its place, so the symbol ends up with
      // its version.
      if (new_object == existing->object() && existing->version() == nullptr &&
          new_is_default_version)
        return true;
      return replaces_unneeded_as_needed(existing);
    case AN:
      return replaces_unneeded_as_needed(existing);
    // Every other case returns, so the failure below is reached only for a pair of states marked
    // E.
    case E:
      break;
  }
  check_failed<should_override_site>();
}

// Merges one more sighting of a symbol into the table entry. The order matters: repeats are
// dropped first, then the seen flags are set, then the definition is chosen, and last the needed
// mark is worked out from the flags and bindings that result.
void Link_symbol_table::resolve_definition(Link_symbol* existing,
                                           const Link_symbol_definition& definition) {
  bool existing_ordinary = false;
  unsigned int existing_shndx = existing->shndx(&existing_ordinary);
  Object* object = definition.object;

  // The same definition seen again.
  if (existing->object() == object && existing_ordinary && existing_shndx != elf::SHN_UNDEF &&
      definition.is_ordinary && definition.shndx == existing_shndx &&
      existing->value() == definition.value)
    return;
  // The objects are not compared here. An absolute value means the same in whichever object it
  // stands, so two equal ones are not a multiple definition.
  if (existing_shndx == elf::SHN_ABS && !existing_ordinary && definition.shndx == elf::SHN_ABS &&
      !definition.is_ordinary && existing->value() == definition.value)
    return;

  // No target here has a resolution hook of its own.

  if (object->is_dynamic()) {
    // A hidden or internal symbol cannot be reached from outside its module, so a reference from a
    // dynamic object does not bind to it and must not mark it as seen there.
    if (definition.shndx == elf::SHN_UNDEF &&
        (existing->visibility() == elf::STV_HIDDEN || existing->visibility() == elf::STV_INTERNAL))
      return;
    existing->set_seen_in_dynamic();
  } else {
    // Common symbols belong in a reserved common index. One that claims the type but sits
    // elsewhere is dropped after the warning, before any flag of the existing symbol changes.
    if (definition.type() == elf::STT_COMMON &&
        (definition.is_ordinary || !is_common_section_index(definition.shndx))) {
      report_warning(_("STT_COMMON symbol '%s' in %s is not in a common section"),
                     printable_symbol_name(existing->name()).c_str(),
                     existing->object()->name().c_str());
      return;
    }
    existing->set_seen_in_regular();
  }
  if (!object->is_dynamic() && object->non_elf_view() == nullptr) existing->set_real_reference();

  // No plugin host here has a replacement phase, in which a definition from
  // an object without ELF sections would simply be overridden.

  const General_options& options = Run_context::options();
  // Looks for C++ entities, whose mangled names begin with _Z, that differ in type or size while
  // at least one side is weak. A weak function of 24 bytes met by one of 40 is recorded; two of 24
  // bytes are not. This must run before the override, which would replace the existing location.
  if (options.detect_odr_violations.value &&
      (existing->binding() == elf::STB_WEAK || definition.binding() == elf::STB_WEAK) &&
      existing_ordinary && existing_shndx != elf::SHN_UNDEF && definition.input_shndx != 0 &&
      existing->symsize() != 0 && definition.size != 0 &&
      (existing->type() != definition.type() || existing->symsize() != definition.size) &&
      strncmp(existing->name(), "_Z", 2) == 0) {
    // Both places are stored under the name, so a later check can compare them. Nothing is
    // reported at this point.
    std::set<Symbol_location>& locations = candidate_odr_violations_[existing->name()];
    locations.insert(Symbol_location(object, definition.input_shndx, definition.value));
    locations.insert(Symbol_location(existing->object(), existing_shndx, existing->value()));
  }

  // An object without ELF sections cannot tell the type, so it borrows that of the existing
  // symbol. This keeps the thread-local test in should_override from seeing a mismatch.
  unsigned char new_type = object->non_elf_view() != nullptr ? existing->type() : definition.type();
  unsigned int new_state = resolve_state_bits(definition.binding(), object->is_dynamic(),
                                              definition.shndx, definition.is_ordinary);
  // Saved now because override stores the new size, and the common merge and its warning below
  // need the old one.
  uint32_t old_size = existing->symsize();

  bool adjust_common = false;
  bool adjust_undefined_binding = false;
  if (should_override(existing, new_state, new_type, definition_from_object, object, &adjust_common,
                      &adjust_undefined_binding, definition.is_default_version)) {
    // Binding and value are saved for the same reason: override replaces them, and the adjustments
    // afterwards need what stood before.
    unsigned char old_binding = existing->binding();
    uint32_t old_value = existing->value();
    override(existing, definition);
    // For a common symbol the value holds its alignment, so the larger of both sizes and
    // alignments suits every user. A dynamic common of 32 bytes replaced by a regular one of 8
    // keeps 32.
    if (adjust_common) {
      existing->set_symsize(std::max(old_size, definition.size));
      existing->set_value(std::max(old_value, definition.value));
    }
    if (adjust_undefined_binding) existing->set_undef_binding(old_binding);
  } else {
    // The existing common stays but may grow: 4 bytes aligned to 4, met by 16 bytes aligned to 8,
    // becomes 16 aligned to 8.
    if (adjust_common) {
      existing->set_symsize(std::max(old_size, definition.size));
      existing->set_value(std::max(existing->value(), definition.value));
    }
    if (adjust_undefined_binding) existing->set_undef_binding(definition.binding());
    // A definition that loses still passes on its visibility, just as override_base does for one
    // that wins.
    existing->override_visibility(definition.visibility());
  }

  // A strong reference from a regular object makes the defining library needed. The test comes
  // after the merge because it depends on the final object and on the reference binding recorded
  // above.
  if (existing->source() == Link_symbol::from_object && existing->object()->is_dynamic() &&
      existing->seen_in_regular() && !existing->undef_binding_weak())
    existing->object()->set_is_needed();

  if (adjust_common && options.warn_common.value) {
    const char* format;
    if (definition.size < old_size)
      format = _("common of '%s' overriding smaller common");
    else if (definition.size > old_size)
      format = _("common of '%s' overidden by larger common");
    else
      format = _("multiple common of '%s'");
    report_resolve_conflict(false, format, existing, definition_from_object, object);
  }
}

// Replaces everything but value and size, which override sets itself. The entry must come from an
// object; symbols from other sources are not handled here.
void Link_symbol_table::override_base(Link_symbol* symbol,
                                      const Link_symbol_definition& definition) {
  VARN_CHECK(symbol->source() == Link_symbol::from_object, override_base_site);
  Object* object = definition.object;
  if (definition.version != nullptr) {
    // A version may be given to a symbol without one or repeated as it is, but V1 must not turn
    // into V2: those are separate symbols.
    VARN_CHECK(symbol->version() == nullptr || strcmp(symbol->version(), definition.version) == 0,
               override_version_site);
    symbol->set_version(definition.version);
  } else {
    // Clearing the old version keeps it from being attached to a definition that has none.
    symbol->set_version(nullptr);
  }
  symbol->set_object(object, definition.shndx, definition.is_ordinary);
  // An object without ELF sections does not know the types.
  if (object->non_elf_view() == nullptr) symbol->set_type(definition.type());
  symbol->set_binding(definition.binding());
  symbol->override_visibility(definition.visibility());
  // The low two bits of the ELF other field hold the visibility, which is merged above. The rest
  // is stored apart: 0x62 gives 0x18 here and visibility 2.
  symbol->set_nonvis(definition.other >> 2);
  if (object->is_dynamic())
    symbol->set_seen_in_dynamic();
  else
    symbol->set_seen_in_regular();
}

// Weak aliases name the same data, so all of them must move to the new definition together;
// otherwise one name would still point to the replaced object.
void Link_symbol_table::override(Link_symbol* symbol, const Link_symbol_definition& definition) {
  override_base(symbol, definition);
  symbol->set_value(definition.value);
  symbol->set_symsize(definition.size);
  if (!symbol->has_weak_alias()) return;
  // The aliases form a ring that leads back to the symbol, which ends the loop. A null link would
  // mean a broken ring and stops the link.
  for (Link_symbol* alias = weak_alias_next(symbol); alias != symbol;
       alias = weak_alias_next(alias)) {
    VARN_CHECK(alias != nullptr, override_site);
    Link_symbol* sized = get_sized_symbol(alias);
    override_base(sized, definition);
    sized->set_value(definition.value);
    sized->set_symsize(definition.size);
  }
}

// Copies the origin and attributes of a linker-made symbol over an existing one, without its value
// or size. The names may differ only if the symbol has weak aliases, which take the same
// definition.
void Link_symbol_table::override_base_with_special(Link_symbol* symbol,
                                                   const Link_symbol* special) {
  VARN_CHECK(strcmp(symbol->name(), special->name()) == 0 || symbol->has_weak_alias(),
             special_name_site);
  // Must come before set_binding below, which would lose how strongly the symbol was referred to
  // while it was undefined.
  if (!symbol->is_defined()) symbol->set_undef_binding(symbol->binding());

  // Each source has its own data to copy, and the source is set along with it so that the two
  // agree.
  switch (special->source()) {
    case Link_symbol::from_object: {
      bool is_ordinary = false;
      unsigned int shndx = special->shndx(&is_ordinary);
      symbol->set_source(Link_symbol::from_object);
      symbol->set_object(special->object(), shndx, is_ordinary);
      break;
    }
    case Link_symbol::in_output_data:
      symbol->set_source(Link_symbol::in_output_data);
      symbol->set_output_data(special->output_data(), special->offset_is_from_end());
      break;
    case Link_symbol::in_output_segment:
      symbol->set_source(Link_symbol::in_output_segment);
      symbol->set_output_segment(special->output_segment(), special->segment_base());
      break;
    case Link_symbol::constant:
    case Link_symbol::undefined:
      symbol->set_source(special->source());
      break;
    default:
      check_failed<special_source_site>();
  }

  // An alias with another name keeps its own version, since the version of the special symbol
  // belongs to that symbol's name.
  if (strcmp(symbol->name(), special->name()) == 0) symbol->set_version(special->version());
  symbol->set_type(special->type());
  symbol->set_binding(special->binding());
  symbol->override_visibility(special->visibility());
  symbol->set_nonvis(special->nonvis());
  symbol->set_seen_in_regular();
  // These two requests are only added. One already made for the symbol stays even if the special
  // symbol does not ask for it.
  if (special->needs_dynamic_entry()) symbol->set_needs_dynamic_entry();
  if (special->needs_dynamic_value()) symbol->set_needs_dynamic_value();
  symbol->set_predefined(special->predefined());

  // None of these five states is copied above, so a special symbol that had one would lose it
  // without notice.
  VARN_CHECK(!special->is_forwarder(), special_forwarder_site);
  VARN_CHECK(!special->has_plt_offset(), special_plt_site);
  VARN_CHECK(!special->has_warning(), special_warning_site);
  VARN_CHECK(!special->copied_from_dynamic(), special_copied_site);
  VARN_CHECK(!special->forced_local(), special_forced_local_site);
}

}  // namespace varn
