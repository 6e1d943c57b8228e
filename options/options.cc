/*
 * Turns the rows of options.def into option objects, and their arguments into stored values. The
 * rows are expanded twice: first into constructors and the parses of single options, then into the
 * table that option_list returns. A parse checks its text through the shared helpers, then
 * normally writes the option's value and sets was_given. Negations and aliases write into another
 * option of the record passed in, and specials hand over to a handler of that record, so these
 * need the record that is being filled. Options register themselves as they are built, for as long
 * as option_registration_open is set.
 */
#include "options/options.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/diagnostics.h"

namespace varn {

namespace options {

One_option::One_option(const char* declared_name, Dash_style style, char short_option,
                       const char* default_value, const char* help, const char* help_arg,
                       bool argument_is_optional, Struct_var* object, bool marked)
    : long_name(declared_name),
      dash_style(style),
      short_name(short_option),
      default_text(default_value != nullptr ? default_value : ""),
      help_text(help),
      help_argument(help_arg),
      argument_optional(argument_is_optional),
      option_object(object),
      default_marked(marked) {
  // The registry and the help text know options by their command-line name.
  for (char& c : long_name)
    if (c == '_') c = '-';
  // Registration has to follow the loop, so that the registry meets the final name, such as "a-b"
  // for a declared "a_b". An option without help text is never registered from here.
  if (help_text != nullptr && option_registration_open) register_option(this);
}

// The handler is a member function of the record, so RECORD must not be null. This is the one
// parse here that passes the command line on; the others ignore it.
void Struct_special::parse_argument(const char* option, const char* argument,
                                    Link_command_line* command_line, General_options* record) {
  (record->*handler)(option, argument, command_line);
}

void report_invalid_integer(const char* option, const char* argument) {
  report_fatal(_("%s: invalid option value (expected an integer): %s"), option, argument);
}

void report_empty_argument(const char* option) {
  report_fatal(_("%s: must take a non-empty argument"), option);
}

namespace {

// An absent argument reads as the empty text, which the number kinds take as 0.
const char* text_of(const char* argument) { return argument != nullptr ? argument : ""; }

}  // namespace

// Base 0 lets the prefix choose the radix: "16", "0x10" and "020" all give 16. Empty text converts
// nothing and leaves end on the terminator, so it passes as 0.
void parse_integer(const char* option, const char* argument, bool negative_allowed, int* value) {
  const char* text = text_of(argument);
  char* end;
  // strtol sets errno on overflow but never clears it, so a stale ERANGE would refuse a good
  // number.
  errno = 0;
  long number = strtol(text, &end, 0);
  // A long holds more than the value does: a number outside its range is
  // refused rather than truncated.
  bool in_range = errno != ERANGE && number >= INT_MIN && number <= INT_MAX;
  // A number outside the range of int leaves the old value alone: with a 32-bit int, "3000000000"
  // is above INT_MAX (2147483647) and is not stored.
  if (in_range) *value = static_cast<int>(number);
  // Text left after the number is refused: "12k" stops at 'k', and "abc" stops at its first
  // letter. A negative number passes only if the option allows it.
  if (*end != '\0' || !in_range || (number < 0 && !negative_allowed))
    report_invalid_integer(option, text);
}

// Takes the same prefixes and treats absent or empty text as 0, like parse_integer, but fills 64
// bits: "0x400000" gives 4194304.
void parse_uint64(const char* option, const char* argument, uint64_t* value) {
  const char* text = text_of(argument);
  char* end;
  errno = 0;
  unsigned long long number = strtoull(text, &end, 0);
  // ERANGE is the only overflow test here, with no comparison against limits, since the number is
  // not narrowed to a smaller type as in parse_integer.
  if (errno == ERANGE || *end != '\0') report_invalid_integer(option, text);
  *value = number;
}

// Accepts whatever strtod does, exponents included, so "1e3" gives 1000. Bounds are left to the
// caller, as Percentage_var does.
void parse_double(const char* option, const char* argument, double* value) {
  const char* text = text_of(argument);
  char* end;
  *value = strtod(text, &end);
  // The whole text must be consumed: "50%" stops at '%' and is refused, while empty text gives 0.
  if (*end != '\0')
    report_fatal(_("%s: invalid option value (expected a floating point number): %s"), option,
                 text);
}

// Stores the argument's own pointer, not the matching entry of the list, so the argument text must
// outlive every use of the value. The comparison is exact and case-sensitive.
void check_choice(const char* option, const char* argument, const char** value,
                  std::span<const char* const> choices) {
  for (const char* choice : choices) {
    // The null test keeps strcmp from reading a null pointer; an absent argument matches no choice
    // and ends in the report.
    if (argument != nullptr && strcmp(argument, choice) == 0) {
      *value = argument;
      return;
    }
  }
  // Built only on a mismatch: choices "a" and "b" are listed as "a, b".
  std::string list;
  for (const char* choice : choices) {
    if (!list.empty()) list += ", ";
    list += choice;
  }
  report_fatal(_("%s: must take one of the following arguments: %s"), option, list.c_str());
}

// An absent or empty name means the current directory. Each call appends, so directories keep the
// order in which they were given, repeats included.
void append_search_directory(const char* text, std::vector<Search_directory>* directories) {
  const char* name = text == nullptr || *text == '\0' ? "." : text;
  directories->push_back(Search_directory(name, false));
}

// An absent argument is inserted as the empty string. Repeats collapse into one entry, and the
// order given is not kept.
void insert_string_set_value(const char* text, std::unordered_set<std::string>* set) {
  set->insert(text_of(text));
}

// Giving the option can only turn it on, whatever the argument; turning it off takes a negation or
// an alias that targets it.
void Bool_var::parse_argument(const char*, const char*, Link_command_line*, General_options*) {
  was_given = true;
  value = true;
}

void String_var::parse_argument(const char* option, const char* argument, Link_command_line*,
                                General_options*) {
  if (argument == nullptr || *argument == '\0') report_empty_argument(option);
  value = argument;
  was_given = true;
}

// Unlike String_var, this takes the argument as it comes, absent or empty, so was_given is what
// tells that the option was used.
void Optional_string_var::parse_argument(const char*, const char* argument, Link_command_line*,
                                         General_options*) {
  value = argument;
  was_given = true;
}

void Uint64_var::parse_argument(const char* option, const char* argument, Link_command_line*,
                                General_options*) {
  parse_uint64(option, argument, &value);
  was_given = true;
}

void Double_var::parse_argument(const char* option, const char* argument, Link_command_line*,
                                General_options*) {
  parse_double(option, argument, &value);
  was_given = true;
}

void Percentage_var::parse_argument(const char* option, const char* argument, Link_command_line*,
                                    General_options*) {
  parse_double(option, argument, &value);
  // A share of a size: from none of it to all of it (NaN compares false).
  if (!(value >= 0 && value <= 100))
    report_fatal(_("%s: invalid option value (expected a percentage from 0 to 100): %s"), option,
                 text_of(argument));
  // Readers get a fraction: "25" is stored as 0.25. The range test above works on the percentage,
  // so the division has to come after it.
  value /= 100;
  was_given = true;
}

void Dirlist_var::parse_argument(const char*, const char* argument, Link_command_line*,
                                 General_options*) {
  append_search_directory(argument, &value);
  was_given = true;
}

void String_set_var::parse_argument(const char*, const char* argument, Link_command_line*,
                                    General_options*) {
  insert_string_set_value(argument, &value);
  was_given = true;
}

}  // namespace options

namespace {

// What the negations with rows of their own write into their targets.
void apply_set_true(options::Value_var<bool>& target, const char*, const char*) {
  target.was_given = true;
  target.value = true;
}

void apply_set_false(options::Value_var<bool>& target, const char*, const char*) {
  target.was_given = true;
  target.value = false;
}

// Leaves was_given as it was, unlike apply_set_false: a target that was never given still counts
// as not given, though its value is now false.
void apply_clear_value(options::Value_var<bool>& target, const char*, const char*) {
  target.value = false;
}

// The only effect that reads the argument; it lets an alias set a uint64 option under the same
// number rules as the option itself.
void apply_store_number(options::Value_var<uint64_t>& target, const char* option,
                        const char* argument) {
  options::parse_uint64(option, argument, &target.value);
  target.was_given = true;
}

}  // namespace

// The constructors of the option classes and the parses that are an option's
// own.  A bool's initial value and dash style are kept as constants here for
// the negation declared right after it.
#define VARN_PARSE(id)                                                            \
  void General_options::Struct_##id::parse_argument(                              \
      [[maybe_unused]] const char* option, [[maybe_unused]] const char* argument, \
      Link_command_line*, [[maybe_unused]] General_options* record)
// Each special row needs a General_options member function named handle_ plus its id.
#define VARN_SPECIAL(id, member, name, style, short_name, help, help_argument)                \
  General_options::Struct_##id::Struct_##id()                                                 \
      : Struct_special(name, options::style, short_name, &General_options::handle_##id, help, \
                       help_argument) {}
#define VARN_BOOL(id, name, style, short_name, initial, help)   \
  namespace {                                                   \
  constexpr bool initial_of_##id = initial;                     \
  constexpr options::Dash_style style_of_##id = options::style; \
  }                                                             \
  General_options::Struct_##id::Struct_##id()                   \
      : Bool_var(name, options::style, short_name, help, initial) {}
// Takes its dash style and default from the target, whose VARN_BOOL row must come earlier in
// options.def. A target that starts true gives the default text "false", unmarked; one that starts
// false gives "true", marked. The parse changes the target in the record, not the negation itself.
#define VARN_NEGATION(id, name, target, help)                                                  \
  General_options::Struct_##id::Struct_##id()                                                  \
      : Negation_var(name, style_of_##target, 0, initial_of_##target ? "false" : "true", help, \
                     nullptr, false, !initial_of_##target) {}                                  \
  VARN_PARSE(id) {                                                                             \
    record->target.was_given = true;                                                           \
    record->target.value = false;                                                              \
  }
// EFFECT names one of the apply_ functions above by its suffix, so set_true calls apply_set_true.
// The target's value type must fit that function: bool, or uint64_t for store_number.
#define VARN_ALIAS(id, name, style, target, effect, default_text, marked, help, help_argument)     \
  General_options::Struct_##id::Struct_##id()                                                      \
      : Negation_var(name, options::style, 0, default_text, help, help_argument, false, marked) {} \
  VARN_PARSE(id) { apply_##effect(record->target, option, argument); }
// INITIAL is the value held before any parse and DEFAULT_TEXT is the text kept to describe it.
// Nothing here ties the two together, so a changed default means changing both.
#define VARN_STRING(id, name, style, short_name, initial, default_text, help, help_argument)   \
  General_options::Struct_##id::Struct_##id()                                                  \
      : String_var(name, options::style, short_name, default_text, help, help_argument, false, \
                   false, initial) {}
#define VARN_OPTIONAL_STRING(id, name, style, short_name, initial, default_text, help,           \
                             help_argument)                                                      \
  General_options::Struct_##id::Struct_##id()                                                    \
      : Optional_string_var(name, options::style, short_name, default_text, help, help_argument, \
                            true, false, initial) {}
// Each enum has a parse of its own because the list of choices, the trailing arguments of the row,
// belongs to that option alone.
#define VARN_ENUM(id, name, style, short_name, initial, default_text, help, help_argument,      \
                  optional, ...)                                                                \
  General_options::Struct_##id::Struct_##id()                                                   \
      : Enum_var(name, options::style, short_name, default_text, help, help_argument, optional, \
                 false, initial) {}                                                             \
  VARN_PARSE(id) {                                                                              \
    static constexpr const char* choices[] = {__VA_ARGS__};                                     \
    options::check_choice(option, argument, &value, choices);                                   \
    was_given = true;                                                                           \
  }
// NEGATIVE_ALLOWED is written straight into the generated parse, so it is fixed per row and not
// kept in the option.
#define VARN_INTEGER(id, name, style, short_name, initial, default_text, help, help_argument,      \
                     optional, negative_allowed)                                                   \
  General_options::Struct_##id::Struct_##id()                                                      \
      : Integer_var(name, options::style, short_name, default_text, help, help_argument, optional, \
                    false, initial) {}                                                             \
  VARN_PARSE(id) {                                                                                 \
    options::parse_integer(option, argument, negative_allowed, &value);                            \
    was_given = true;                                                                              \
  }
// Shared by the three kinds below, whose classes bring their own parse, so only a constructor is
// generated. It must stay defined until options.def has been included, since the rows expand
// through it.
#define VARN_NUMBER(id, base, name, style, short_name, initial, default_text, help, help_argument) \
  General_options::Struct_##id::Struct_##id()                                                      \
      : base(name, options::style, short_name, default_text, help, help_argument, false, false,    \
             initial) {}
#define VARN_UINT64(id, ...) VARN_NUMBER(id, Uint64_var, __VA_ARGS__)
#define VARN_FLOATING(id, ...) VARN_NUMBER(id, Double_var, __VA_ARGS__)
#define VARN_PERCENTAGE(id, ...) VARN_NUMBER(id, Percentage_var, __VA_ARGS__)
#define VARN_DIRLIST(id, name, style, short_name, help, help_argument) \
  General_options::Struct_##id::Struct_##id()                          \
      : Dirlist_var(name, options::style, short_name, "", help, help_argument) {}
#define VARN_STRING_SET(id, name, style, short_name, help, help_argument) \
  General_options::Struct_##id::Struct_##id()                             \
      : String_set_var(name, options::style, short_name, "", help, help_argument) {}
#include "options/options.def"
#undef VARN_PARSE
#undef VARN_NUMBER

// The option members are constructed before this body runs, so they see the flag as it stood on
// entry. Clearing it afterwards keeps records built later from registering their options again,
// unless something sets it once more.
General_options::General_options() {
  // Registration is open only for the record being built while it is set.
  options::option_registration_open = false;
}

General_options::~General_options() = default;

// The table is static, so the returned span stays valid after the call. Its entries follow the
// order of the rows in options.def.
std::span<const Option_entry> General_options::option_list() {
// The accessor takes the record as a parameter, so one table serves every General_options object.
#define VARN_ENTRY(id, member, kind) \
  {#id, Option_kind::kind, [](General_options& r) -> options::Struct_var& { return r.member; }},
// A special's member may be named differently from its id, so the row gives both; the other kinds
// use the id for both.
#define VARN_SPECIAL(id, member, ...) VARN_ENTRY(id, member, special)
#define VARN_BOOL(id, ...) VARN_ENTRY(id, id, bool_kind)
#define VARN_NEGATION(id, ...) VARN_ENTRY(id, id, negation)
// Aliases are listed under the negation kind, so code that switches on the kind cannot tell the
// two apart by it.
#define VARN_ALIAS(id, ...) VARN_ENTRY(id, id, negation)
#define VARN_STRING(id, ...) VARN_ENTRY(id, id, string)
#define VARN_OPTIONAL_STRING(id, ...) VARN_ENTRY(id, id, optional_string)
#define VARN_ENUM(id, ...) VARN_ENTRY(id, id, enumeration)
#define VARN_INTEGER(id, ...) VARN_ENTRY(id, id, integer)
#define VARN_UINT64(id, ...) VARN_ENTRY(id, id, uint64)
#define VARN_FLOATING(id, ...) VARN_ENTRY(id, id, floating)
#define VARN_PERCENTAGE(id, ...) VARN_ENTRY(id, id, percentage)
#define VARN_DIRLIST(id, ...) VARN_ENTRY(id, id, directory_list)
#define VARN_STRING_SET(id, ...) VARN_ENTRY(id, id, string_set)
  static const Option_entry entries[] = {
#include "options/options.def"
  };
#undef VARN_ENTRY
  return entries;
}

}  // namespace varn
