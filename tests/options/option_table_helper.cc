/*
 * Loads the expected option table from a tab-separated file and gives the option tests a common
 * way to look up, parse and print options by identifier. Lookups go through the program's own
 * option list to an entry, and the entry then picks the matching object inside a given record. The
 * entry's kind also decides how that object is read back as text, so kind and object must belong
 * together. The expected rows are read once and shared by all callers in the process.
 */
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "core/diagnostics.h"
#include "core/parameters.h"
#include "option_table.h"

namespace varn_test {

using varn::Option_kind;
using varn::options::Value_var;

const char null_text[] = "(null)";
const char own_text[] = "(own)";

namespace {

std::vector<std::string> split(const std::string& line, char separator) {
  std::vector<std::string> fields;
  std::string field;
  std::istringstream in(line);
  while (std::getline(in, field, separator)) fields.push_back(field);
  // getline does not report an empty field after the last separator, so it is added here: "a,,b,"
  // gives a, an empty field, b and another empty field. An empty line gives no fields at all.
  if (!line.empty() && line.back() == separator) fields.push_back("");
  return fields;
}

std::vector<Option_row> load() {
  std::vector<Option_row> rows;
  std::ifstream in(BUND_SOURCE_DIR "/tests/options/option_table.tsv");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> f = split(line, '\t');
    // There is one column for each member of Option_row, in the same order. A row whose last
    // column is empty still counts 14 fields because split keeps the trailing empty one. A row of
    // another length stops the test program, since its columns could not be matched to members.
    if (f.size() != 14) {
      fprintf(stderr, "bad row: %s\n", line.c_str());
      abort();
    }
    Option_row row;
    row.identifier = f[0];
    row.long_name = f[1];
    row.kind = f[2];
    row.dash_style = std::stoi(f[3]);
    row.short_name = f[4];
    row.initial = f[5];
    row.default_text = f[6];
    row.default_marked = f[7] == "true";
    row.help_text = f[8];
    row.help_argument = f[9];
    row.argument_optional = f[10] == "true";
    // The test for empty text leaves choices empty for options that have none.
    if (!f[11].empty()) row.choices = split(f[11], ',');
    row.negation_target = f[12];
    row.negation_value = f[13];
    rows.push_back(row);
  }
  return rows;
}

std::string text_or_null(const char* text) { return text != nullptr ? text : null_text; }

}  // namespace

const std::vector<Option_row>& expected_options() {
  // The table is read on the first call, and the reference stays valid until the program ends.
  static const std::vector<Option_row> rows = load();
  return rows;
}

const char* kind_name(Option_kind kind) {
  switch (kind) {
    case Option_kind::bool_kind:
      return "bool";
    case Option_kind::negation:
      return "negation";
    case Option_kind::string:
      return "string";
    case Option_kind::optional_string:
      return "optional_string";
    case Option_kind::enumeration:
      return "enumeration";
    case Option_kind::integer:
      return "integer";
    case Option_kind::uint64:
      return "uint64";
    case Option_kind::floating:
      return "floating";
    case Option_kind::percentage:
      return "percentage";
    case Option_kind::directory_list:
      return "directory_list";
    case Option_kind::string_set:
      return "string_set";
    case Option_kind::special:
      return "special";
  }
  return "?";
}

const varn::Option_entry* find_entry(const std::string& identifier) {
  for (const varn::Option_entry& entry : varn::General_options::option_list())
    if (identifier == entry.identifier) return &entry;
  // Null lets a test report an unknown identifier itself, as the parse tests do.
  return nullptr;
}

varn::options::Struct_var* find_option(varn::General_options& record,
                                       const std::string& identifier) {
  const varn::Option_entry* entry = find_entry(identifier);
  // An entry belongs to no particular record; the object it yields is the one inside RECORD, so
  // parsing into it changes that record alone.
  return entry != nullptr ? &entry->object(record) : nullptr;
}

void parse(varn::Link_command_line& command_line, const char* identifier, const char* argument) {
  varn::General_options& record = command_line.options();
  // The identifier must be in the option list, because the result of the lookup is used without a
  // null check. The command line is passed along for the handlers that add inputs to it.
  find_option(record, identifier)->parse_argument(identifier, argument, &command_line, &record);
}

std::string option_state(varn::options::Struct_var& object, Option_kind kind) {
  std::ostringstream out;
  auto given = [&](bool was_given) { out << (was_given ? "given " : "not-given "); };
  // The casts are not checked at run time, so KIND must be the kind from the entry that supplied
  // the object.
  switch (kind) {
    case Option_kind::bool_kind: {
      auto& o = static_cast<Value_var<bool>&>(object);
      given(o.was_given);
      out << (o.value ? "true" : "false");
      break;
    }
    case Option_kind::string:
    case Option_kind::optional_string:
    case Option_kind::enumeration: {
      auto& o = static_cast<Value_var<const char*>&>(object);
      given(o.was_given);
      out << text_or_null(o.value);
      break;
    }
    case Option_kind::integer: {
      auto& o = static_cast<Value_var<int>&>(object);
      given(o.was_given);
      out << o.value;
      break;
    }
    case Option_kind::uint64: {
      auto& o = static_cast<Value_var<uint64_t>&>(object);
      given(o.was_given);
      out << o.value;
      break;
    }
    case Option_kind::floating:
    case Option_kind::percentage: {
      auto& o = static_cast<Value_var<double>&>(object);
      given(o.was_given);
      out << o.value;
      break;
    }
    case Option_kind::directory_list: {
      auto& o = static_cast<Value_var<std::vector<varn::Search_directory>>&>(object);
      given(o.was_given);
      for (const varn::Search_directory& d : o.value)
        out << d.name << (d.put_in_sysroot ? "+p" : "") << (d.is_in_sysroot ? "+i" : "") << ",";
      break;
    }
    case Option_kind::string_set: {
      auto& o = static_cast<Value_var<std::unordered_set<std::string>>&>(object);
      given(o.was_given);
      // An unordered set has no fixed order, so its names are copied and sorted to give the same
      // text on every run.
      std::vector<std::string> sorted(o.value.begin(), o.value.end());
      std::sort(sorted.begin(), sorted.end());
      for (const std::string& s : sorted) out << s << ",";
      break;
    }
    case Option_kind::negation:
    case Option_kind::special:
      // These kinds print neither flag nor value; a test has to look at the option or member that
      // they write to.
      out << "-";
      break;
  }
  return out.str();
}

void publish_diagnostics() {
  varn::invocation_name = "bund";
  // Static because its address is handed on and used after this function returns, as when a test
  // reads the error count. Further calls in the same process publish the same object again.
  static varn::Diagnostics diagnostics("bund");
  varn::Run_context::set_errors(&diagnostics);
}

}  // namespace varn_test
