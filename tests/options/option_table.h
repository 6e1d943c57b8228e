// The expected option table (option_table.tsv, written from the option
// reference tables by extract_option_table.py) and small helpers that the
// option tests share.
#pragma once

#include <string>
#include <vector>

#include "options/options.h"

namespace varn_test {

struct Option_row {
  std::string identifier;
  std::string long_name;
  std::string kind;
  int dash_style;
  std::string short_name;  // empty: none
  std::string initial;     // "(null)": no text
  std::string default_text;
  bool default_marked;
  std::string help_text;  // "(null)": none; "(own)": any text of our own
  std::string help_argument;
  bool argument_optional;
  std::vector<std::string> choices;
  std::string negation_target;
  std::string negation_value;  // "true", "false", "value-only false" or "number"
};

extern const char null_text[];
extern const char own_text[];

const std::vector<Option_row>& expected_options();

// The kind's name as the table writes it.
const char* kind_name(varn::Option_kind kind);

// The option of RECORD with this identifier, or null.
varn::options::Struct_var* find_option(varn::General_options& record,
                                       const std::string& identifier);
const varn::Option_entry* find_entry(const std::string& identifier);

// Parses the option IDENTIFIER (also its option text) with ARGUMENT into the
// command line's record.
void parse(varn::Link_command_line& command_line, const char* identifier,
           const char* argument = nullptr);

// The state of an option object as text: its was_given flag and value.
std::string option_state(varn::options::Struct_var& object, varn::Option_kind kind);

// Publishes a diagnostics record named "bund"; only inside a child process.
void publish_diagnostics();

}  // namespace varn_test
