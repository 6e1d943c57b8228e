// The registry with registration open: lookup by long and short name, the
// usage error, the help text and the version banners.  Registration changes
// program-wide state, so every test that opens it runs in a child.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "child.h"
#include "core/varn.h"
#include "option_table.h"
#include "options/options.h"

namespace varn {
namespace {

using varn_test::expected_options;
using varn_test::null_text;
using varn_test::Option_row;
using varn_test::own_text;
using varn_test::run_in_child;

// Builds a record with registration open; its options are registered in
// declaration order.
General_options& registered_record() {
  invocation_name = "bund";
  // Registration must be open before the static below is first built, because options register
  // while the record is constructed. A second call in the same process would only return the
  // existing record. Being static, the record outlives every use of the registry's pointers to its
  // options.
  options::option_registration_open = true;
  static General_options record;
  return record;
}

// Constructing one while registration is open adds it to the help list, so a test can choose name,
// style and argument freely. The last argument asks for the " (default)" mark. Parsing does
// nothing because only the printed help matters here.
struct Fixture_option final : options::Struct_var {
  Fixture_option(const char* name, options::Dash_style style, char short_name,
                 const char* help_argument, bool marked = false)
      : Struct_var(name, style, short_name, nullptr, "Fixture help", help_argument, false, marked) {
  }
  void parse_argument(const char*, const char*, Link_command_line*, General_options*) override {}
};

// Style 4 is a -z word, styles 1 and 3 are shown with two dashes, and the rest with one. Style 1
// accepts one dash as well, but help shows a single form.
const char* prefix_of(int style) {
  return style == 4 ? "-z " : style == 1 || style == 3 ? "--" : "-";
}

// The option column of a row as help shows it.
std::string option_column(const Option_row& row) {
  bool has_argument = row.help_argument != null_text;
  std::string long_form = prefix_of(row.dash_style) + row.long_name;
  if (has_argument) long_form += (row.dash_style == 4 ? "=" : " ") + row.help_argument;
  if (row.short_name.empty()) return "  " + long_form;
  std::string column = "  -" + row.short_name;
  if (has_argument) column += " " + row.help_argument;
  // The long form is left out when it equals the short name: k with FILE gives "  -k FILE", while
  // K and kept give "  -K FILE, --kept FILE".
  if (row.long_name != row.short_name) column += ", " + long_form;
  return column;
}

// The first checks run in the test process itself, so they fail if a test opens registration
// outside a child. With an empty registry a lookup finds nothing and uses up no word, and the help
// text shrinks to its headings and closing lines.
TEST(OptionRegistry, NothingIsRegisteredWithoutOpeningRegistration) {
  EXPECT_TRUE(options::option_help_order.empty());
  EXPECT_EQ(options::long_option_map, nullptr);
  for (const char* word : {"--help", "-o", "--sort-section=name", "now"}) {
    const char* words[] = {word, "x"};
    const char* argument = "unchanged";
    int index = 0;
    EXPECT_EQ(options::lookup_long_option(words, 2, false, &argument, &index), nullptr) << word;
    EXPECT_EQ(index, 0);
  }
  varn_test::Run_result r = run_in_child([] {
    invocation_name = "bund";
    default_option_set.handle_help("--help", nullptr, nullptr);
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "Usage: bund [options] file...\nOptions:\nbund: supported targets:\n"
            "bund: supported emulations:\nReport bugs to <bund-bugs@example.org>\n");
}

// Every registered option is found by each spelling its dashes allow, and by
// its short name.
TEST(OptionRegistry, EveryLongAndShortNameIsFound) {
  varn_test::Run_result r = run_in_child([] {
    General_options& record = registered_record();
    for (const Option_row& row : expected_options()) {
      // Options without a help text are not registered, so looking them up would fail.
      if (row.help_text == null_text) continue;
      options::One_option* o = &varn_test::find_option(record, row.identifier)->option;
      std::vector<std::string> spellings;
      switch (row.dash_style) {
        case 4:
          spellings = {row.long_name};
          break;
        case 2:
          spellings = {"-" + row.long_name};
          break;
        case 3:
          spellings = {"--" + row.long_name};
          break;
        default:
          spellings = {"-" + row.long_name, "--" + row.long_name};
      }
      for (std::string word : spellings) {
        if (row.help_argument != null_text) word += "=x";
        const char* words[] = {word.c_str()};
        const char* argument = "unchanged";
        int index = 0;
        options::One_option* found =
            options::lookup_long_option(words, 1, false, &argument, &index);
        // The argument must point into the word itself, at the x after the equals sign:
        // "--soname=x" has 10 characters, so that is offset 9. An option without an argument must
        // overwrite "unchanged" with null.
        bool argument_ok = row.help_argument != null_text ? argument == words[0] + word.size() - 1
                                                          : argument == nullptr;
        if (found != o || index != 1 || !argument_ok) printf("long %s\n", word.c_str());
      }
      if (!row.short_name.empty() && options::short_option_table[int(row.short_name[0])] != o)
        printf("short %s\n", row.short_name.c_str());
    }
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
}

// Each case gives some command line words and what the lookup must make of them. An argument after
// an equals sign counts even when empty, so "--soname=" does not take "next". An option whose
// argument may be left out also leaves the next word alone and reports a text of its own:
// "--build-id" gives "tree".
TEST(OptionRegistry, LookupTakesArgumentsAndChecksDashes) {
  struct Case {
    std::vector<const char*> words;
    bool equals_only;
    const char* expected_name;  // null: not found
    const char* expected_argument;
    // The number of words used: 1 when the argument is attached or absent, 2 when it is the next
    // word, 0 when nothing matched.
    int expected_index;
  } cases[] = {
      {{"--sort-section=name"}, false, "sort-section", "name", 1},
      // Any number of leading dashes is stripped; three count as two.
      {{"---sort-section", "name"}, false, "sort-section", "name", 2},
      {{"-soname", "libx.so"}, false, "soname", "libx.so", 2},
      {{"--soname=", "next"}, false, "soname", "", 1},
      {{"--build-id", "next"}, false, "build-id", "tree", 1},
      {{"--plt-align"}, false, "plt-align", "5", 1},
      {{"--threads", "next"}, false, "threads", nullptr, 1},
      {{"max-page-size=4096"}, false, "max-page-size", "4096", 1},
      {{"now"}, false, "now", nullptr, 1},
      // -z words only without dashes; one-dash and two-dash styles apart.
      {{"-now"}, false, nullptr, nullptr, 0},
      {{"threads"}, false, nullptr, nullptr, 0},
      {{"--Qy"}, false, nullptr, nullptr, 0},
      {{"-Qy"}, false, "Qy", nullptr, 1},
      {{"-omagic"}, false, nullptr, nullptr, 0},
      {{"--omagic"}, false, "omagic", nullptr, 1},
      {{"--no-such-option"}, false, nullptr, nullptr, 0},
      // Of the two options named noexecstack only the bool has help.
      {{"noexecstack"}, false, "noexecstack", nullptr, 1},
  };
  varn_test::Run_result r = run_in_child([&] {
    General_options& record = registered_record();
    for (const Case& c : cases) {
      const char* argument = "unchanged";
      int index = 0;
      options::One_option* found = options::lookup_long_option(
          c.words.data(), static_cast<int>(c.words.size()), c.equals_only, &argument, &index);
      std::string problem;
      if (c.expected_name == nullptr) {
        // A lookup that finds nothing must return null, leave index at 0 and not touch argument.
        if (found != nullptr || index != 0 || strcmp(argument, "unchanged") != 0) problem = "found";
      } else if (found == nullptr || found->long_name != c.expected_name) {
        problem = "not found";
      } else if (index != c.expected_index) {
        problem = "index " + std::to_string(index);
      } else if ((argument == nullptr) != (c.expected_argument == nullptr) ||
                 (argument != nullptr && strcmp(argument, c.expected_argument) != 0)) {
        problem = std::string("argument ") + (argument != nullptr ? argument : "(null)");
      }
      if (!problem.empty()) printf("%s: %s\n", c.words[0], problem.c_str());
    }
    if (&options::short_option_table['o']->option_object->option != &record.output.option)
      printf("short o\n");
    if (options::option_help_order.front() != &record.help.option) printf("order\n");
    // Checks the premise of the last case above: two members share one long name, and only the one
    // with help is registered under it.
    if (record.noexecstack.option.long_name != record.no_execstack.option.long_name)
      printf("noexecstack names\n");
  });
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.status, 0);
}

// Each case must stop inside the lookup with status 1 and two lines on the error stream. The words
// "-soname libx.so" are accepted in the test above and fail here only because equals_only is set.
TEST(OptionRegistry, UsageErrorsEndTheRunWithTheHelpHint) {
  struct Case {
    std::vector<const char*> words;
    bool equals_only;
    const char* message;
  } cases[] = {
      {{"--threads=yes"}, false, "bund: --threads=yes: unexpected argument\n"},
      {{"-soname"}, false, "bund: -soname: missing argument\n"},
      {{"-soname", "libx.so"}, true, "bund: -soname: missing argument\n"},
      {{"max-page-size"}, false, "bund: max-page-size: missing argument\n"},
  };
  for (const Case& c : cases) {
    varn_test::Run_result r = run_in_child([&] {
      registered_record();
      const char* argument = nullptr;
      int index = 0;
      options::lookup_long_option(c.words.data(), static_cast<int>(c.words.size()), c.equals_only,
                                  &argument, &index);
      // Reached only if the lookup comes back, in which case the check for empty output fails.
      printf("returned\n");
    });
    EXPECT_EQ(r.status, 1) << c.words[0];
    EXPECT_EQ(r.out, "") << c.words[0];
    EXPECT_EQ(r.err,
              std::string(c.message) + "bund: use the --help option for usage information\n");
  }
}

// The whole help text against the expected table: one line per option with
// help, in declaration order, in the layout of the option column.
TEST(OptionHelp, TheFullTextFollowsTheTable) {
  varn_test::Run_result r = run_in_child([] {
    General_options& record = registered_record();
    record.help.parse_argument("--help", nullptr, nullptr, &record);
  });
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  std::istringstream out(r.out);
  std::string line;
  std::getline(out, line);
  EXPECT_EQ(line, "Usage: bund [options] file...");
  std::getline(out, line);
  EXPECT_EQ(line, "Options:");
  int lines = 0;
  for (const Option_row& row : expected_options()) {
    if (row.help_text == null_text) continue;
    ++lines;
    SCOPED_TRACE(row.identifier);
    std::string column = option_column(row);
    ASSERT_TRUE(std::getline(out, line));
    std::string help_start;
    // A column that fills all 30 places leaves no room for a separating space, so it stands alone
    // and the help text starts on the next line. A column of 10 is instead padded with 20 spaces.
    if (column.size() >= 30) {
      EXPECT_EQ(line, column);
      ASSERT_TRUE(std::getline(out, line));
      help_start = std::string(30, ' ');
    } else {
      help_start = column + std::string(30 - column.size(), ' ');
    }
    // This has to stop the test on failure, because substr below throws when the line is shorter
    // than the start it skips.
    ASSERT_EQ(line.compare(0, help_start.size(), help_start), 0) << line;
    std::string help = line.substr(help_start.size());
    const std::string mark = " (default)";
    // The length is checked first because the subtraction is unsigned and would wrap for a help
    // text shorter than the 10 characters of the mark.
    bool marked = help.size() >= mark.size() &&
                  help.compare(help.size() - mark.size(), mark.size(), mark) == 0;
    // The mark is cut off so that the rest can be compared with the table. On a row that is not
    // marked it stays in place and makes the comparison with a given text fail.
    if (row.default_marked) {
      EXPECT_TRUE(marked) << line;
      help.erase(help.size() - mark.size());
    }
    if (row.help_text == own_text) {
      EXPECT_FALSE(help.empty());
      EXPECT_NE(help[0], ' ');
    } else {
      EXPECT_EQ(help, row.help_text);
    }
  }
  EXPECT_GT(lines, 0);
  // Reads everything left, newlines included, so an extra option line would show up here. The
  // inner parentheses keep the statement from being parsed as a function declaration.
  std::string rest((std::istreambuf_iterator<char>(out)), std::istreambuf_iterator<char>());
  EXPECT_EQ(rest,
            "bund: supported targets:\nbund: supported emulations:\n"
            "Report bugs to <bund-bugs@example.org>\n");
}

// An option column of 29 characters gets one space; one of 30 goes on a line
// of its own and the help text follows after 30 spaces.
TEST(OptionHelp, ColumnsOf29And30Characters) {
  varn_test::Run_result r = run_in_child([] {
    invocation_name = "bund";
    options::option_registration_open = true;
    // Two spaces, two dashes and 25 letters make 29, and 26 letters make 30, the two sides of the
    // limit. The fixtures have to stay alive until the help is printed, since the registry refers
    // to them.
    Fixture_option width29("aaaaaaaaaaaaaaaaaaaaaaaaa", options::dash_either_double, 0, nullptr);
    Fixture_option width30("bbbbbbbbbbbbbbbbbbbbbbbbbb", options::dash_either_double, 0, nullptr);
    // The underscore in the name is printed as a dash, and the last argument adds the default
    // mark.
    Fixture_option z_option("c_long", options::dash_z, 0, "N", true);
    Fixture_option short_only("k", options::dash_single, 'k', "FILE");
    Fixture_option both("kept", options::dash_double, 'K', "FILE");
    default_option_set.handle_help("--help", nullptr, nullptr);
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "Usage: bund [options] file...\nOptions:\n"
            "  --aaaaaaaaaaaaaaaaaaaaaaaaa Fixture help\n"
            "  --bbbbbbbbbbbbbbbbbbbbbbbbbb\n"
            "                              Fixture help\n"
            "  -z c-long=N                 Fixture help (default)\n"
            "  -k FILE                     Fixture help\n"
            "  -K FILE, --kept FILE        Fixture help\n"
            "bund: supported targets:\nbund: supported emulations:\n"
            "Report bugs to <bund-bugs@example.org>\n");
}

TEST(OptionHelp, UnprintableOptionsAreInternalErrors) {
  varn_test::Run_result r = run_in_child([] {
    invocation_name = "bund";
    options::option_registration_open = true;
    Fixture_option z_with_short("zed", options::dash_z, 'Z', "N");
    default_option_set.handle_help("--help", nullptr, nullptr);
  });
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "bund: internal error in print, at options/registry.cc:106\n");
  r = run_in_child([] {
    invocation_name = "bund";
    options::option_registration_open = true;
    Fixture_option odd("odd", static_cast<options::Dash_style>(7), 0, nullptr);
    default_option_set.handle_help("--help", nullptr, nullptr);
  });
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "bund: internal error in print, at options/registry.cc:129\n");
}

// The spelling passed as the option text decides the form: -v and -version print one line and
// return, --version prints the full text and ends the run, and -V adds the lists of targets and
// emulations and returns.
TEST(OptionVersion, BannersAndTheirExits) {
  const std::string short_banner = "Zem varn (Zem Tolvane 2.39) 1.16\n";
  struct Case {
    const char* identifier;
    const char* option;
    int status;
    bool full;
    const char* after;  // printed after the banner
  } cases[] = {
      {"version", "-v", 0, false, "returned\n"},
      {"version", "-version", 0, false, "returned\n"},
      {"version", "--version", 0, true, ""},
      {"V", "-V", 0, false, "  Supported targets:\n  Supported emulations:\nreturned\n"},
  };
  for (const Case& c : cases) {
    varn_test::Run_result r = run_in_child([&] {
      invocation_name = "bund";
      General_options record;
      varn_test::find_option(record, c.identifier)
          ->parse_argument(c.option, nullptr, nullptr, &record);
      // Printed only when the option returns, and it also shows that version_printed was set to 1.
      printf(record.version_printed == 1 ? "returned\n" : "not printed\n");
    });
    EXPECT_EQ(r.status, c.status) << c.option;
    ASSERT_EQ(r.out.compare(0, short_banner.size(), short_banner), 0) << r.out;
    std::string rest = r.out.substr(short_banner.size());
    if (c.full) {
      // The rights line and a three-line licence notice, and the run ends.
      EXPECT_EQ(std::count(rest.begin(), rest.end(), '\n'), 4) << rest;
      EXPECT_EQ(rest.find("returned"), std::string::npos);
    } else {
      EXPECT_EQ(rest, c.after) << c.option;
    }
  }
}

}  // namespace
}  // namespace varn
