// The built option record against the expected table, option by option.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/parameters.h"
#include "option_table.h"
#include "options/options.h"

namespace varn {
namespace {

using ::testing::ExitedWithCode;
using varn_test::expected_options;
using varn_test::find_entry;
using varn_test::null_text;
using varn_test::Option_row;
using varn_test::option_state;
using varn_test::own_text;

// Keeps a null text distinct from an empty one, which a plain std::string could not do.
std::string text_or_null(const char* text) { return text != nullptr ? text : null_text; }

// The initial value as the table writes it.
std::string initial_text(options::Struct_var& object, Option_kind kind) {
  std::string state = option_state(object, kind);
  const std::string prefix = "not-given ";
  // Negations and special options have no initial value in the table. For the others the state
  // must start with "not-given ", so "not-given false" yields "false"; anything else returns
  // "given?", which makes the comparison with the row fail.
  if (kind == Option_kind::negation || kind == Option_kind::special) return null_text;
  if (state.compare(0, prefix.size(), prefix) != 0) return "given?";
  return state.substr(prefix.size());
}

// Rows and entries are matched by position, so the table has to keep the order of the option list.
// Adding or removing an option means changing its row and the count of 359 together.
TEST(OptionTable, EveryOptionMatchesItsRow) {
  const std::vector<Option_row>& rows = expected_options();
  std::span<const Option_entry> entries = General_options::option_list();
  ASSERT_EQ(rows.size(), 359u);
  ASSERT_EQ(entries.size(), rows.size());
  auto record = std::make_unique<General_options>();
  for (size_t i = 0; i < rows.size(); ++i) {
    const Option_row& row = rows[i];
    const Option_entry& entry = entries[i];
    SCOPED_TRACE(row.identifier);
    EXPECT_EQ(entry.identifier, row.identifier);
    EXPECT_STREQ(varn_test::kind_name(entry.kind), row.kind.c_str());
    options::Struct_var& object = entry.object(*record);
    const options::One_option& o = object.option;
    // The option must point back at the object that contains it in this record, not at one in
    // another record.
    EXPECT_EQ(o.option_object, &object);
    EXPECT_EQ(o.long_name, row.long_name);
    EXPECT_EQ(o.dash_style, row.dash_style);
    EXPECT_EQ(o.short_name, row.short_name.empty() ? 0 : row.short_name[0]);
    EXPECT_EQ(o.default_text, row.default_text);
    EXPECT_EQ(o.default_marked, row.default_marked);
    EXPECT_EQ(text_or_null(o.help_argument), row.help_argument);
    EXPECT_EQ(o.argument_optional, row.argument_optional);
    if (row.help_text == own_text) {
      // A text of our own: present, in the style of the given ones.
      ASSERT_NE(o.help_text, nullptr);
      size_t length = strlen(o.help_text);
      EXPECT_GT(length, 0u);
      EXPECT_NE(o.help_text[length - 1], '.');
    } else {
      EXPECT_EQ(text_or_null(o.help_text), row.help_text);
    }
    // Floating values are compared as numbers, since the same double can be written in several
    // ways. The cast to the double variant is meant for these two kinds only.
    if (entry.kind == Option_kind::floating || entry.kind == Option_kind::percentage)
      EXPECT_EQ(static_cast<options::Value_var<double>&>(object).value,
                strtod(row.initial.c_str(), nullptr));
    else
      EXPECT_EQ(initial_text(object, entry.kind), row.initial);
  }
}

TEST(OptionTable, MembersAfterTheOptionsStartEmpty) {
  auto r = std::make_unique<General_options>();
  EXPECT_EQ(r->bsymbolic_mode, 0);
  EXPECT_EQ(r->version_printed, 0);
  EXPECT_EQ(r->static_link, 0);
  EXPECT_EQ(r->demangle_enabled, 0);
  EXPECT_EQ(r->plugin_host, nullptr);
  EXPECT_EQ(r->dynamic_list_read, 0);
  EXPECT_EQ(r->incremental_mode, 0);
  EXPECT_EQ(r->incremental_disposition, 0);
  // The one member here that starts at 1 rather than at 0, null or empty.
  EXPECT_EQ(r->incremental_startup_disposition, 1);
  EXPECT_EQ(r->incremental_disposition_given, 0);
  EXPECT_TRUE(r->excluded_libraries.empty());
  EXPECT_TRUE(r->section_starts.empty());
  EXPECT_EQ(r->fix_v4bx_mode, 0);
  EXPECT_EQ(r->endianness_choice, 0);
  EXPECT_EQ(r->discard_mode, 0);
  EXPECT_TRUE(r->saved_input_states.empty());
  // The unset address is the 32-bit all-ones value, not the 64-bit one.
  for (options::Value_var<uint64_t>* o :
       {static_cast<options::Value_var<uint64_t>*>(&r->Tbss),
        static_cast<options::Value_var<uint64_t>*>(&r->Tdata),
        static_cast<options::Value_var<uint64_t>*>(&r->Ttext),
        static_cast<options::Value_var<uint64_t>*>(&r->Trodata_segment)}) {
    // The value has 64 bits, so code that tests for an unset address must compare with 0xffffffff
    // and not with all ones in the full width.
    EXPECT_EQ(o->value, 0xffffffffu);
    EXPECT_FALSE(o->was_given);
  }
}

// Every negation, applied to a fresh record, changes its target as its row
// says and nothing else.
TEST(OptionTable, NegationsWriteTheirTargets) {
  std::span<const Option_entry> entries = General_options::option_list();
  int negations = 0;
  for (const Option_row& row : expected_options()) {
    if (row.kind != "negation") continue;
    ++negations;
    SCOPED_TRACE(row.identifier);
    // The untouched record gives the state of each option before the negation, so a side effect on
    // another option shows up as a difference.
    auto fresh = std::make_unique<General_options>();
    auto record = std::make_unique<General_options>();
    options::Struct_var* negation = varn_test::find_option(*record, row.identifier);
    ASSERT_NE(negation, nullptr);
    // Each negation gets the same argument. Those with a "number" result store it, and 0x1234 is
    // 4096 + 512 + 48 + 4 = 4660; for the others it must make no difference.
    char argument[] = "0x1234";
    negation->parse_argument(row.long_name.c_str(), argument, nullptr, record.get());
    // Stays empty for a negation_value not listed here, which the assertion below catches.
    // "value-only false" means that the value is written while the option still counts as not
    // given.
    std::string expected;
    if (row.negation_value == "true") expected = "given true";
    if (row.negation_value == "false") expected = "given false";
    if (row.negation_value == "value-only false") expected = "not-given false";
    if (row.negation_value == "number") expected = "given 4660";
    ASSERT_FALSE(expected.empty()) << row.negation_value;
    for (const Option_entry& entry : entries) {
      std::string before = option_state(entry.object(*fresh), entry.kind);
      std::string after = option_state(entry.object(*record), entry.kind);
      if (entry.identifier == row.negation_target)
        EXPECT_EQ(after, expected);
      else
        EXPECT_EQ(after, before) << "changed " << entry.identifier;
    }
  }
  // Also catches a change in the kind name, which would make the loop skip every row.
  EXPECT_EQ(negations, 138);
}

TEST(OptionTable, EnumerationsTakeEachChoiceAndTextsAreNotCopied) {
  for (const Option_row& row : expected_options()) {
    if (row.kind != "enumeration") continue;
    SCOPED_TRACE(row.identifier);
    ASSERT_GE(row.choices.size(), 2u);
    for (const std::string& choice : row.choices) {
      auto record = std::make_unique<General_options>();
      auto& o = static_cast<options::Value_var<const char*>&>(
          *varn_test::find_option(*record, row.identifier));
      // A separate string at another address than the table's, so the pointer comparison below can
      // tell the argument from a copy. For callers this means that the argument has to outlive the
      // use of the option's value.
      std::string argument = choice;
      o.parse_argument(row.long_name.c_str(), argument.c_str(), nullptr, record.get());
      EXPECT_TRUE(o.was_given);
      EXPECT_EQ(o.value, argument.c_str());  // the argument itself, not a copy
    }
  }
}

TEST(OptionTableDeathTest, EnumerationsRefuseOtherTextsWithTheirChoices) {
  for (const Option_row& row : expected_options()) {
    if (row.kind != "enumeration") continue;
    std::string list;
    for (const std::string& choice : row.choices) list += (list.empty() ? "" : ", ") + choice;
    std::string option = "--" + row.long_name;
    // The block runs in a child process. exit(0) is reached only if the bad text is accepted, and
    // then the expected code 1 is missed. The pattern is anchored at both ends, so the message
    // must be the whole error output.
    EXPECT_EXIT(
        {
          varn_test::publish_diagnostics();
          General_options record;
          // Comparison is exact: the first choice in capitals is refused.
          std::string bad = row.choices[0];
          for (char& c : bad) c = static_cast<char>(toupper(c));
          varn_test::find_option(record, row.identifier)
              ->parse_argument(option.c_str(), bad.c_str(), nullptr, &record);
          exit(0);
        },
        ExitedWithCode(1),
        // The choices are plain words and dashes: the text is its own pattern.
        "^bund: fatal error: " + option + ": must take one of the following arguments: " + list +
            "\n$")
        << row.identifier;
  }
}

// The mask is read back after set_options, not straight after parsing: "files,script" gives 6,
// --verbose alone gives 4, and a list containing "all" gives 255. Exit code 3 marks a wrong
// result.
TEST(OptionTableDeathTest, PublishingSetsTheDebugMaskFromTheDebugValue) {
  EXPECT_EXIT(
      {
        varn_test::publish_diagnostics();
        static General_options record;
        record.debug.parse_argument("--debug", "files,script", nullptr, &record);
        Run_context::set_options(&record);
        exit(Run_context::debug_flags() == 6 ? 0 : 3);
      },
      ExitedWithCode(0), "");
  EXPECT_EXIT(
      {
        varn_test::publish_diagnostics();
        static General_options record;
        record.verbose.parse_argument("--verbose", nullptr, nullptr, &record);
        record.incremental_mode = 2;
        Run_context::set_options(&record);
        exit(Run_context::debug_flags() == 4 && Run_context::incremental_mode() == 2 ? 0 : 3);
      },
      ExitedWithCode(0), "");
  EXPECT_EXIT(
      {
        varn_test::publish_diagnostics();
        static General_options record;
        record.debug.parse_argument("--debug", "task,all", nullptr, &record);
        Run_context::set_options(&record);
        exit(Run_context::debug_flags() == 255 ? 0 : 3);
      },
      ExitedWithCode(0), "");
}

// With registration open, building a record registers exactly the options
// that have a help text, in declaration order, and closes registration.
TEST(OptionTableDeathTest, RegistrationTakesTheOptionsWithHelpInOrder) {
  // The child starts from the state of this process, so a registry already filled or open here
  // would spoil the counts below.
  EXPECT_TRUE(options::option_help_order.empty());
  EXPECT_FALSE(options::option_registration_open);
  // Each exit code stands for one failure: 2 registration still open, 3 too few options, 4 a wrong
  // option or order, 5 too many, 6 a second record that registered something.
  EXPECT_EXIT(
      {
        options::option_registration_open = true;
        static General_options record;
        if (options::option_registration_open) exit(2);
        size_t next = 0;
        for (const Option_row& row : expected_options()) {
          if (row.help_text == null_text) continue;
          if (next >= options::option_help_order.size()) exit(3);
          const options::One_option* o = options::option_help_order[next++];
          if (o != &find_entry(row.identifier)->object(record).option) exit(4);
        }
        if (next != options::option_help_order.size()) exit(5);
        // A second record registers nothing: the first closed registration.
        static General_options second;
        exit(options::option_help_order.size() == next ? 0 : 6);
      },
      ExitedWithCode(0), "");
}

// The short name is the only thing that varies. The unnamed namespace keeps this type apart from
// the struct of the same name in registry_test.cc.
struct Fixture_option final : options::Struct_var {
  Fixture_option(char short_name)
      : Struct_var("fixture", options::dash_either_double, short_name, nullptr, "Fixture", nullptr,
                   false, false) {}
  void parse_argument(const char*, const char*, Link_command_line*, General_options*) override {}
};

// The first block claims k twice; the second uses 0xe9, which is 233 and above the seven-bit limit
// of 127. The expected texts carry the position of each check in registry.cc and have to follow it
// when it moves.
TEST(OptionTableDeathTest, ShortNamesMustBeSevenBitAndFree) {
  EXPECT_EXIT(
      {
        invocation_name = "bund";
        options::option_registration_open = true;
        Fixture_option first('k');
        Fixture_option second('k');
      },
      ExitedWithCode(1), "^bund: internal error in register_option, at options/registry.cc:89\n$");
  EXPECT_EXIT(
      {
        invocation_name = "bund";
        options::option_registration_open = true;
        Fixture_option high(static_cast<char>(0xe9));
      },
      ExitedWithCode(1), "^bund: internal error in register_option, at options/registry.cc:86\n$");
  // Zero stands for no short name and may be used repeatedly. The three fixtures also share one
  // long name, so a repeated long name is no error either.
  EXPECT_EXIT(
      {
        options::option_registration_open = true;
        Fixture_option first('k');
        Fixture_option unnamed(0);
        Fixture_option also_unnamed(0);
        exit(options::option_help_order.size() == 3 &&
                     options::option_help_order[0]->long_name == "fixture"
                 ? 0
                 : 3);
      },
      ExitedWithCode(0), "");
}

}  // namespace
}  // namespace varn
