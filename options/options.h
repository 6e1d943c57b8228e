// The linker option record: one object per option of the table in
// options.def, each pairing a descriptor with the value it sets, followed by
// the state that the special-option handlers keep.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/diagnostics.h"
#include "core/dirsearch.h"
#include "options/inputs.h"
#include "script/script.h"

namespace varn {

class General_options;
class Link_command_line;
class Plugin_host;

namespace options {

// Which dashes introduce an option and which prefix its help line shows.
enum Dash_style : int32_t {
  dash_either_single = 0,  // "-" or "--"; help shows "-"
  dash_either_double = 1,  // "-" or "--"; help shows "--"
  dash_single = 2,         // "-" only
  dash_double = 3,         // "--" only
  dash_z = 4,              // only as the word after "-z"
};

class Struct_var;

// An option's descriptor: its names and help data.  Only the long name is
// owned; the texts are static.
struct One_option {
  One_option(const char* declared_name, Dash_style style, char short_option,
             const char* default_value, const char* help, const char* help_arg,
             bool argument_is_optional, Struct_var* object, bool marked);
  One_option(const One_option&) = delete;
  One_option& operator=(const One_option&) = delete;

  std::string long_name;  // the declared name with every "_" written "-"
  Dash_style dash_style;
  char short_name;           // 0 when there is none
  const char* default_text;  // never null
  const char* help_text;     // null: the option is never registered
  const char* help_argument;
  bool argument_optional;
  Struct_var* option_object;
  bool default_marked;
};

// The root of every option object.
class Struct_var {
 public:
  // Turns ARGUMENT (null when an optional argument is absent) into the
  // option's value.  OPTION is the option as typed; RECORD is the option
  // record that owns this object.
  virtual void parse_argument(const char* option, const char* argument,
                              Link_command_line* command_line, General_options* record) = 0;
  virtual ~Struct_var() = default;
  Struct_var(const Struct_var&) = delete;
  Struct_var& operator=(const Struct_var&) = delete;

  One_option option;

 protected:
  Struct_var(const char* declared_name, Dash_style style, char short_option,
             const char* default_value, const char* help, const char* help_arg,
             bool argument_is_optional, bool marked)
      : option(declared_name, style, short_option, default_value, help, help_arg,
               argument_is_optional, this, marked) {}
};

// An option whose parse runs a member operation of the record.
class Struct_special : public Struct_var {
 public:
  using Handler = void (General_options::*)(const char* option, const char* argument,
                                            Link_command_line* command_line);

  Struct_special(const char* declared_name, Dash_style style, char short_option,
                 Handler handler_operation, const char* help, const char* help_arg)
      : Struct_var(declared_name, style, short_option, "", help, help_arg, false, false),
        handler(handler_operation) {}

  void parse_argument(const char* option, const char* argument, Link_command_line* command_line,
                      General_options* record) override;

  Handler handler;
};

// The value kinds.  Every option class derives from one of these; a kind's
// parse is its own unless the option's class overrides it.
template <typename T>
class Value_var : public Struct_var {
 public:
  bool was_given = false;
  T value;

 protected:
  Value_var(const char* declared_name, Dash_style style, char short_option,
            const char* default_value, const char* help, const char* help_arg,
            bool argument_is_optional, bool marked, T initial)
      : Struct_var(declared_name, style, short_option, default_value, help, help_arg,
                   argument_is_optional, marked),
        value(std::move(initial)) {}
  Value_var(const char* declared_name, Dash_style style, char short_option,
            const char* default_value, const char* help, const char* help_arg)
      : Struct_var(declared_name, style, short_option, default_value, help, help_arg, false,
                   false) {}
};

class Bool_var : public Value_var<bool> {
 public:
  void parse_argument(const char* option, const char* argument, Link_command_line* command_line,
                      General_options* record) override;

 protected:
  Bool_var(const char* declared_name, Dash_style style, char short_option, const char* help,
           bool initial)
      : Value_var(declared_name, style, short_option, initial ? "true" : "false", help, nullptr,
                  false, initial, initial) {}
};

// A negation has no value of its own: its parse writes into another option.
class Negation_var : public Struct_var {
 protected:
  using Struct_var::Struct_var;
};

// String, optional string and enumeration values point to static texts or to
// the arguments they came from, which live for the whole run.
class String_var : public Value_var<const char*> {
 public:
  // A string option refuses an empty argument; an optional string takes any.
  void parse_argument(const char* option, const char* argument, Link_command_line* command_line,
                      General_options* record) override;

 protected:
  using Value_var::Value_var;
};

class Optional_string_var : public String_var {
 public:
  void parse_argument(const char* option, const char* argument, Link_command_line* command_line,
                      General_options* record) override;

 protected:
  using String_var::String_var;
};

// The parse of an enumeration is its option's own: it knows the choices.
class Enum_var : public Value_var<const char*> {
 protected:
  using Value_var::Value_var;
};

class Integer_var : public Value_var<int> {
 protected:
  using Value_var::Value_var;
};

class Uint64_var : public Value_var<uint64_t> {
 public:
  void parse_argument(const char* option, const char* argument, Link_command_line* command_line,
                      General_options* record) override;

 protected:
  using Value_var::Value_var;
};

class Double_var : public Value_var<double> {
 public:
  void parse_argument(const char* option, const char* argument, Link_command_line* command_line,
                      General_options* record) override;

 protected:
  using Value_var::Value_var;
};

// The value is the percentage given, divided by 100.
class Percentage_var : public Double_var {
 public:
  void parse_argument(const char* option, const char* argument, Link_command_line* command_line,
                      General_options* record) override;

 protected:
  using Double_var::Double_var;
};

class Dirlist_var : public Value_var<std::vector<Search_directory>> {
 public:
  void parse_argument(const char* option, const char* argument, Link_command_line* command_line,
                      General_options* record) override;

 protected:
  using Value_var::Value_var;
};

class String_set_var : public Value_var<std::unordered_set<std::string>> {
 public:
  void parse_argument(const char* option, const char* argument, Link_command_line* command_line,
                      General_options* record) override;

 protected:
  using Value_var::Value_var;
};

// The parse operations that several option kinds and handlers share.  Each
// ends the run with a fatal report when the text is not acceptable.
void parse_integer(const char* option, const char* argument, bool negative_allowed, int* value);
void parse_uint64(const char* option, const char* argument, uint64_t* value);
void parse_double(const char* option, const char* argument, double* value);
// Stores ARGUMENT in *VALUE when it is one of CHOICES (exact comparison).
void check_choice(const char* option, const char* argument, const char** value,
                  std::span<const char* const> choices);
// Appends a directory named TEXT ("." when TEXT is empty), both flags false.
void append_search_directory(const char* text, std::vector<Search_directory>* directories);
void insert_string_set_value(const char* text, std::unordered_set<std::string>* set);
[[noreturn]] void report_invalid_integer(const char* option, const char* argument);
[[noreturn]] void report_empty_argument(const char* option);

// The registry: descriptors in registration order, by long name and by short
// name.  Registration is open only while this flag is set; every record's
// constructor clears it when it finishes.
extern bool option_registration_open;
extern std::vector<One_option*> option_help_order;
extern std::unordered_map<std::string, One_option*>* long_option_map;  // null until the first
extern One_option* short_option_table[128];                            // null: free
void register_option(One_option* option);

// Finds the option that WORDS[*INDEX] names by its long name and checks its
// dashes; none when it is not registered or the dashes do not fit.  On a
// match *INDEX passes the word and *ARGUMENT is its argument: the text after
// '=', the default text of an optional argument, or (unless EQUALS_ONLY) the
// next word, which *INDEX then passes too.  A missing or unexpected argument
// is a usage error.
One_option* lookup_long_option(const char* const* words, int word_count, bool equals_only,
                               const char** argument, int* index);

// Prints "OPTION: MESSAGE" and the help hint, and ends the process with
// status 1 (without the exit clean-up).
[[noreturn]] void report_option_usage_error(const char* message, const char* option);

// The version banner; the full one adds the rights and licence notice.
void print_banner(bool short_form);

}  // namespace options

// The kinds of the option table, as the descriptor list names them.
enum class Option_kind {
  bool_kind,
  negation,
  string,
  optional_string,
  enumeration,
  integer,
  uint64,
  floating,
  percentage,
  directory_list,
  string_set,
  special,
};

// One entry of the descriptor list: an option's identifier, its kind and the
// way to its object inside a record.
struct Option_entry {
  const char* identifier;
  Option_kind kind;
  options::Struct_var& (*object)(General_options& record);
};

class General_options {
 public:
  General_options();
  ~General_options();
  General_options(const General_options&) = delete;
  General_options& operator=(const General_options&) = delete;

  // Every option of the table, in declaration order.
  static std::span<const Option_entry> option_list();

  // The option classes and members, in declaration order.
#define VARN_OPTION_CLASS(id, base)                \
  class Struct_##id final : public options::base { \
   public:                                         \
    Struct_##id();                                 \
  };
#define VARN_OPTION_CLASS_WITH_PARSE(id, base)                                                     \
  class Struct_##id final : public options::base {                                                 \
   public:                                                                                         \
    Struct_##id();                                                                                 \
    void parse_argument(const char* option, const char* argument, Link_command_line* command_line, \
                        General_options* record) override;                                         \
  };
#define VARN_SPECIAL(id, member, ...) VARN_OPTION_CLASS(id, Struct_special) Struct_##id member;
#define VARN_BOOL(id, ...) VARN_OPTION_CLASS(id, Bool_var) Struct_##id id;
#define VARN_NEGATION(id, ...) VARN_OPTION_CLASS_WITH_PARSE(id, Negation_var) Struct_##id id;
#define VARN_ALIAS(id, ...) VARN_OPTION_CLASS_WITH_PARSE(id, Negation_var) Struct_##id id;
#define VARN_STRING(id, ...) VARN_OPTION_CLASS(id, String_var) Struct_##id id;
#define VARN_OPTIONAL_STRING(id, ...) VARN_OPTION_CLASS(id, Optional_string_var) Struct_##id id;
#define VARN_ENUM(id, ...) VARN_OPTION_CLASS_WITH_PARSE(id, Enum_var) Struct_##id id;
#define VARN_INTEGER(id, ...) VARN_OPTION_CLASS_WITH_PARSE(id, Integer_var) Struct_##id id;
#define VARN_UINT64(id, ...) VARN_OPTION_CLASS(id, Uint64_var) Struct_##id id;
#define VARN_FLOATING(id, ...) VARN_OPTION_CLASS(id, Double_var) Struct_##id id;
#define VARN_PERCENTAGE(id, ...) VARN_OPTION_CLASS(id, Percentage_var) Struct_##id id;
#define VARN_DIRLIST(id, ...) VARN_OPTION_CLASS(id, Dirlist_var) Struct_##id id;
#define VARN_STRING_SET(id, ...) VARN_OPTION_CLASS(id, String_set_var) Struct_##id id;
#include "options/options.def"
#undef VARN_OPTION_CLASS
#undef VARN_OPTION_CLASS_WITH_PARSE

  // The special-option handlers, one per special option.
#define VARN_SPECIAL(id, ...) \
  void handle_##id(const char* option, const char* argument, Link_command_line* command_line);
#define VARN_BOOL(...)
#define VARN_NEGATION(...)
#define VARN_ALIAS(...)
#define VARN_STRING(...)
#define VARN_OPTIONAL_STRING(...)
#define VARN_ENUM(...)
#define VARN_INTEGER(...)
#define VARN_UINT64(...)
#define VARN_FLOATING(...)
#define VARN_PERCENTAGE(...)
#define VARN_DIRLIST(...)
#define VARN_STRING_SET(...)
#include "options/options.def"

  // The address --section-start stored for SECTION, if any.
  bool find_section_start(const char* section, uint64_t* address) const;

  // The state the handlers keep, after the options.
  int bsymbolic_mode = 0;  // Bno_symbolic 0, Bsymbolic_functions 1, Bsymbolic 2
  unsigned char version_printed = 0;
  unsigned char static_link = 0;
  unsigned char demangle_enabled = 0;
  Plugin_host* plugin_host = nullptr;  // not owned
  Script_state dynamic_list_state;
  unsigned char dynamic_list_read = 0;
  int incremental_mode = 0;  // no_incremental 0, update 1, full 2, incremental 3
  int incremental_disposition = 0;
  int incremental_startup_disposition = 1;
  unsigned char incremental_disposition_given = 0;
  std::unordered_set<std::string> excluded_libraries;
  std::map<std::string, uint64_t> section_starts;
  int fix_v4bx_mode = 0;
  int endianness_choice = 0;  // EB 1, EL 2
  int discard_mode = 0;       // discard_none 1, discard_locals 2, discard_all 3
  // The input-file states that push_state saved; the record owns them.
  std::vector<std::unique_ptr<Input_file_settings>> saved_input_states;
};

// The record whose values new input arguments copy.
extern General_options default_option_set;

// The command-line record handed to every parse and handler: an option
// record, the settings a new library starts with, the state of the scripts
// named on the command line and the run's inputs.  It starts with the
// defaults, an empty list and no group or library open.
class Link_command_line {
 public:
  Link_command_line() : settings_(options_) {}
  Link_command_line(const Link_command_line&) = delete;
  Link_command_line& operator=(const Link_command_line&) = delete;

  General_options& options() { return options_; }
  Input_file_settings& settings() { return settings_; }
  Script_state& script_state() { return script_state_; }
  Input_argument_list& inputs() { return inputs_; }

 private:
  General_options options_;
  Input_file_settings settings_;
  Script_state script_state_;
  Input_argument_list inputs_;
};

}  // namespace varn
