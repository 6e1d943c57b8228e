// The option registry: descriptors by long name and by short name, and in
// registration order for the help text; the usage error and the help and
// version handlers.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>

#include "core/varn.h"
#include "options/options.h"

namespace varn {

namespace options {

bool option_registration_open;
// Null until the first registration allocates it, which is why lookup_long_option tests for null
// before searching.
std::unordered_map<std::string, One_option*>* long_option_map;
// Indexed by character code, 0 to 127; slot 0 stays empty because a short name of 0 means the
// option has none.
One_option* short_option_table[128];

namespace {

constexpr Check_site short_name_range_site{"options/registry.cc", 86, "register_option"};
constexpr Check_site short_name_free_site{"options/registry.cc", 89, "register_option"};
constexpr Check_site help_z_short_site{"options/registry.cc", 106, "print"};
constexpr Check_site help_dash_style_site{"options/registry.cc", 129, "print"};

const char package_version[] = "1.16";

}  // namespace

// The pointer itself is stored, so OPTION must outlive later lookups and the help listing;
// option_help_order keeps it even when a later option takes over its long name.
void register_option(One_option* option) {
  option_help_order.push_back(option);
  if (long_option_map == nullptr)
    long_option_map = new std::unordered_map<std::string, One_option*>;
  // A later registration of a name wins.
  if (!option->long_name.empty()) (*long_option_map)[option->long_name] = option;
  // The signed cast turns character codes above 127 negative whatever the signedness of char, so
  // the check below rejects what would index past the table.
  signed char short_name = static_cast<signed char>(option->short_name);
  VARN_CHECK(short_name >= 0, short_name_range_site);
  if (short_name == 0) return;
  VARN_CHECK(short_option_table[short_name] == nullptr, short_name_free_site);
  short_option_table[short_name] = option;
}

// Looks up the word at *INDEX without its dashes and cut at the first '='. On a match *INDEX moves
// past the words used: "--sort=name" gives key "sort", argument "name" and a step of 1, while
// "--output file" with a required argument steps by 2. A null return leaves *INDEX and *ARGUMENT
// untouched.
One_option* lookup_long_option(const char* const* words, int word_count, bool equals_only,
                               const char** argument, int* index) {
  const char* word = words[*index];
  const char* equals = strchr(word, '=');
  const char* key = word;
  while (*key == '-') ++key;
  if (long_option_map == nullptr) return nullptr;
  auto found =
      long_option_map->find(equals != nullptr ? std::string(key, equals) : std::string(key));
  if (found == long_option_map->end()) return nullptr;
  One_option* option = found->second;

  // The key has lost its dashes, so the original word decides whether this spelling is allowed.
  // Both "either" styles take one dash or two; here they differ only in the prefix that help
  // prints.
  Dash_style style = option->dash_style;
  bool matches;
  if (word[0] != '-')
    matches = style == dash_z;  // the word after "-z"
  else if (word[1] != '-')
    matches = style == dash_either_single || style == dash_either_double || style == dash_single;
  else
    matches = style == dash_either_single || style == dash_either_double || style == dash_double;
  if (!matches) return nullptr;

  ++*index;
  // An optional argument is taken only after '='; otherwise default_text stands in and the next
  // word is left for the caller.
  if (option->help_argument == nullptr) {
    if (equals != nullptr) report_option_usage_error("unexpected argument", word);
    *argument = nullptr;
  } else if (equals != nullptr) {
    *argument = equals + 1;
  } else if (option->argument_optional) {
    *argument = option->default_text;
  } else if (!equals_only && *index < word_count) {
    *argument = words[*index];
    ++*index;
  } else {
    // This call exits, so the return below is reached only with *ARGUMENT set. It is made when the
    // word is the last one or when EQUALS_ONLY forbids taking the next.
    report_option_usage_error("missing argument", word);
  }
  return option;
}

void report_option_usage_error(const char* message, const char* option) {
  fprintf(stderr, _("%s: %s: %s\n"), invocation_name, option, _(message));
  fprintf(stderr, _("%s: use the --help option for usage information\n"), invocation_name);
  exit(1);
}

// The first character of suite_version is always dropped: "(Tools) 2.0" becomes "Tools 2.0", and
// the line reads "Zem varn (Tools 2.0) 1.16".
void print_banner(bool short_form) {
  // The version text without its opening parenthesis and its first ')'.
  std::string text(suite_version + 1);
  size_t close = text.find(')');
  if (close != std::string::npos) text.erase(close, 1);
  printf("Zem varn (%s) %s\n", text.c_str(), package_version);
  if (short_form) return;
  printf("%s", _("Copyright (C) 2026 The varn developers.\n"));
  printf("%s", _("This program is free software; you may redistribute it under the terms of\n"
                 "its licence.  Each copy must keep this notice.\n"
                 "This program has absolutely no warranty.\n"));
}

namespace {

// The long form of an option as help shows it: prefix, name and argument.
void append_long_form(std::string* line, const One_option* option) {
  switch (option->dash_style) {
    case dash_either_single:
    case dash_single:
      *line += "-";
      break;
    case dash_either_double:
    case dash_double:
      *line += "--";
      break;
    case dash_z:
      *line += "-z ";
      break;
    default:
      VARN_CHECK(false, help_dash_style_site);
  }
  *line += option->long_name;
  if (option->help_argument != nullptr) {
    *line += option->dash_style == dash_z ? '=' : ' ';
    *line += _(option->help_argument);
  }
}

// One help line: the option column, padded to column 30 (or continued on the
// next line when it reaches that column), then the help text.
void print_help_line(const One_option* option) {
  std::string line = "  ";
  if (option->short_name != 0) {
    line += '-';
    line += option->short_name;
    if (option->help_argument != nullptr) {
      VARN_CHECK(option->dash_style != dash_z, help_z_short_site);
      line += ' ';
      line += _(option->help_argument);
    }
    const std::string& name = option->long_name;
    // A one-letter long name equal to the short name would show the same letter twice, so it is
    // left out.
    if (!name.empty() && !(name.size() == 1 && name[0] == option->short_name)) {
      line += ", ";
      append_long_form(&line, option);
    }
  } else if (!option->long_name.empty()) {
    append_long_form(&line, option);
  }
  size_t column = line.size();
  // For example "  -o FILE, --output FILE" is 24 long and gets 6 spaces, while 30 or more breaks
  // the line and pads the next with 30. Without the reset to 0, the unsigned subtraction below
  // would wrap for longer lines.
  if (column >= 30) {
    line += '\n';
    column = 0;
  }
  line.append(30 - column, ' ');
  line += _(option->help_text);
  if (option->default_marked) {
    line += " (";
    line += _("default");
    line += ")";
  }
  line += '\n';
  fputs(line.c_str(), stdout);
}

}  // namespace

}  // namespace options

void General_options::handle_help(const char*, const char*, Link_command_line*) {
  printf(_("Usage: %s [options] file...\nOptions:\n"), invocation_name);
  for (const options::One_option* option : options::option_help_order)
    options::print_help_line(option);
  printf(_("%s: supported targets:"), invocation_name);
  printf("\n");
  printf(_("%s: supported emulations:"), invocation_name);
  printf("\n");
  printf(_("Report bugs to %s\n"), bug_report_address);
  exit(0);
}

void General_options::handle_version(const char* option, const char*, Link_command_line*) {
  // "-v" and the other one-dash spellings that start with v print the short
  // banner and let the run go on.
  if (strncmp(option, "-v", 2) == 0) {
    options::print_banner(true);
    version_printed = 1;
    return;
  }
  // "--version" starts with two dashes, so it lands here: the full banner, then exit with status
  // 0.
  options::print_banner(false);
  version_printed = 1;
  exit(0);
}

// Returns to the caller after the short banner, as "-v" does, with version_printed set.
void General_options::handle_V(const char*, const char*, Link_command_line*) {
  options::print_banner(true);
  version_printed = 1;
  printf("%s", _("  Supported targets:\n"));
  printf("%s", _("  Supported emulations:\n"));
}

}  // namespace varn
