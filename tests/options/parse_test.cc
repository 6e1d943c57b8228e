// Option value parsing by kind: what each kind stores, and what it refuses.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "option_table.h"
#include "options/options.h"

namespace varn {
namespace {

using ::testing::ExitedWithCode;

// Checks how command-line option text becomes typed values by parsing arguments into a
// General_options record and comparing the result with literal expectations. In the table tests,
// apply() runs a list of steps on a fresh record, and state() renders one option object as text to
// compare. Two further tests read the stored values directly, for directory flags and for pointer
// identity. Refused arguments end the process, so those cases run in a child process and are
// judged by exit status and message.
struct Step {
  const char* identifier;
  const char* argument;  // null: no argument
};

// Parses each step into RECORD, the option text being the identifier.
void apply(General_options& record, const std::vector<Step>& steps) {
  // Steps run in list order on one record, so a later step sees what earlier ones left there. The
  // overwrite cases depend on this.
  for (const Step& step : steps) {
    options::Struct_var* o = varn_test::find_option(record, step.identifier);
    // A failed ASSERT_NE returns from apply() alone, not from the calling test, whose own
    // expectation still runs. The macro needs a function returning void.
    ASSERT_NE(o, nullptr) << step.identifier;
    o->parse_argument(step.identifier, step.argument, nullptr, &record);
  }
}

std::string state(General_options& record, const char* identifier) {
  const Option_entry* entry = varn_test::find_entry(identifier);
  // The entry finds its object inside the given record, and its kind tells option_state how to
  // render the value.
  return varn_test::option_state(entry->object(record), entry->kind);
}

// Integers follow C prefixes, so "0x20" gives 32 and "010" gives 8, while empty text gives 0. A
// "-1" stays negative for stub_group_size but wraps to 18446744073709551615 for max_page_size.
// incremental_patch takes a percentage and stores a fraction: "25" becomes 0.25.
TEST(OptionParse, OneArgumentByKind) {
  struct Case {
    const char* identifier;
    const char* argument;
    // List values put a comma after each entry, so "given ," is a list holding one empty string,
    // while "given " is an empty text value. An empty library_path becomes the entry ".".
    const char* expected;
    // Needed for Ttext_segment, whose argument 0x1000 shows up as 4096 in Ttext. Cases that leave
    // it out get null and check the option they parsed.
    const char* target = nullptr;  // the option whose state is checked, when another
  } cases[] = {
      {"threads", nullptr, "given true"},
      {"icf_iterations", "0x20", "given 32"},
      {"icf_iterations", "010", "given 8"},
      {"icf_iterations", "", "given 0"},
      {"icf_iterations", "+7", "given 7"},
      {"icf_iterations", "2147483647", "given 2147483647"},
      {"stub_group_size", "-1", "given -1"},
      {"stub_group_size", "-2147483648", "given -2147483648"},
      {"max_page_size", "0x20", "given 32"},
      {"max_page_size", "010", "given 8"},
      {"max_page_size", "", "given 0"},
      {"max_page_size", "-1", "given 18446744073709551615"},
      {"max_page_size", "18446744073709551615", "given 18446744073709551615"},
      {"Tbss", "4294967296", "given 4294967296"},
      {"Ttext_segment", "0x1000", "given 4096", "Ttext"},
      {"hash_bucket_empty_fraction", "0.5", "given 0.5"},
      {"hash_bucket_empty_fraction", "", "given 0"},
      {"incremental_patch", "25", "given 0.25"},
      {"incremental_patch", "", "given 0"},
      {"incremental_patch", "0", "given 0"},
      {"incremental_patch", "100", "given 1"},
      {"incremental_patch", "0.5", "given 0.005"},
      {"soname", "libx.so.1", "given libx.so.1"},
      {"build_id", "", "given "},
      {"build_id", "sha1", "given sha1"},
      {"demangle", nullptr, "given (null)"},
      {"library_path", "", "given .,"},
      {"rpath_link", "/opt/lib", "given /opt/lib,"},
      {"wrap", "malloc", "given malloc,"},
      {"undefined", "", "given ,"},
  };
  for (const Case& c : cases) {
    // A new record for each case keeps the was_given flag and list entries of one case out of the
    // next.
    auto record = std::make_unique<General_options>();
    apply(*record, {{c.identifier, c.argument}});
    EXPECT_EQ(state(*record, c.target != nullptr ? c.target : c.identifier), c.expected)
        << c.identifier << " " << (c.argument != nullptr ? c.argument : "(none)");
  }
}

// Directory lists keep order and duplicates (b, a, b stays "b,a,b,"), whereas string sets hold a
// repeated name once (f, g, f gives "f,g,"). Switches that share a flag overwrite it in turn:
// Bstatic, dy, dn take Bdynamic through false, true, false.
TEST(OptionParse, RepeatedOptionsOverwriteOrAdd) {
  struct Case {
    std::vector<Step> steps;
    // The option whose state is read at the end; it need not be among the steps, as with lazy and
    // nolazy, which are checked through now.
    const char* identifier;
    const char* expected;
  } cases[] = {
      {{{"library_path", "b"}, {"library_path", "a"}, {"library_path", "b"}},
       "library_path",
       "given b,a,b,"},
      {{{"wrap", "f"}, {"wrap", "g"}, {"wrap", "f"}}, "wrap", "given f,g,"},
      {{{"icf_iterations", "4"}, {"icf_iterations", "2"}}, "icf_iterations", "given 2"},
      {{{"as_needed", nullptr}, {"no_as_needed", nullptr}}, "as_needed", "given false"},
      {{{"no_as_needed", nullptr}, {"as_needed", nullptr}}, "as_needed", "given true"},
      // Bdynamic is written by seven options; the last one decides.
      {{{"Bstatic", nullptr}, {"dy", nullptr}, {"dn", nullptr}}, "Bdynamic", "given false"},
      {{{"no_Bdynamic", nullptr}, {"no_Bstatic", nullptr}}, "Bdynamic", "given true"},
      {{{"no_dy", nullptr}, {"no_dn", nullptr}}, "Bdynamic", "given true"},
      // disable-new-dtags leaves the flag as it was, given or not.
      {{{"enable_new_dtags", nullptr}, {"disable_new_dtags", nullptr}},
       "enable_new_dtags",
       "given false"},
      {{{"Ttext", "0x10"}, {"Ttext_segment", "0x20"}}, "Ttext", "given 32"},
      {{{"lazy", nullptr}, {"nolazy", nullptr}}, "now", "given true"},
  };
  for (const Case& c : cases) {
    auto record = std::make_unique<General_options>();
    apply(*record, c.steps);
    EXPECT_EQ(state(*record, c.identifier), c.expected) << c.identifier;
  }
}

TEST(OptionParse, DirectoryEntriesAreNotSystemDirectories) {
  auto record = std::make_unique<General_options>();
  apply(*record, {{"rpath", "/usr/lib"}});
  // Stops the test here if the list is empty, since indexing entry 0 would then be undefined.
  ASSERT_EQ(record->rpath.value.size(), 1u);
  EXPECT_FALSE(record->rpath.value[0].put_in_sysroot);
  EXPECT_FALSE(record->rpath.value[0].is_in_sysroot);
}

TEST(OptionParse, TextValuesPointIntoTheirArguments) {
  auto record = std::make_unique<General_options>();
  // Static storage keeps the array alive beyond the record, so the stored pointers cannot dangle.
  static char argument[] = "out.elf";
  record->output.parse_argument("-o", argument, nullptr, record.get());
  // On character pointers EXPECT_EQ compares addresses, not text, so a copy with equal contents
  // would fail. Callers must therefore keep an argument alive as long as the record uses it.
  EXPECT_EQ(record->output.value, argument);
  record->sort_common.parse_argument("--sort-common", argument, nullptr, record.get());
  EXPECT_EQ(record->sort_common.value, argument);
}

// The DeathTest suffix makes googletest run this suite ahead of the ordinary ones. Numeric cases
// sit just past a limit: 2147483648 is one above the largest 32-bit integer, and
// 18446744073709551616 is 2 to the 64th.
TEST(OptionParseDeathTest, RefusedArgumentsAreFatal) {
  struct Case {
    const char* identifier;
    // Passed as the option text and repeated at the start of the message; the identifier serves
    // only to find the object.
    const char* option;
    const char* argument;
    // A regular expression, so literal parentheses and dots carry a backslash, doubled for the C++
    // string.
    const char* message;
  } cases[] = {
      {"icf_iterations", "--icf-iterations", "12k",
       "--icf-iterations: invalid option value \\(expected an integer\\): 12k"},
      {"plt_align", "--plt-align", "-1",
       "--plt-align: invalid option value \\(expected an integer\\): -1"},
      // Beyond 32 bits an integer is refused rather than truncated.
      {"icf_iterations", "--icf-iterations", "2147483648",
       "--icf-iterations: invalid option value \\(expected an integer\\): 2147483648"},
      {"stub_group_size", "--stub-group-size", "-2147483649",
       "--stub-group-size: invalid option value \\(expected an integer\\): -2147483649"},
      {"optimize", "-O", "99999999999999999999",
       "-O: invalid option value \\(expected an integer\\): 99999999999999999999"},
      {"max_page_size", "max-page-size", "12k",
       "max-page-size: invalid option value \\(expected an integer\\): 12k"},
      {"max_page_size", "max-page-size", "18446744073709551616",
       "max-page-size: invalid option value \\(expected an integer\\): 18446744073709551616"},
      {"Ttext_segment", "-Ttext-segment", "0x12z",
       "-Ttext-segment: invalid option value \\(expected an integer\\): 0x12z"},
      {"hash_bucket_empty_fraction", "--hash-bucket-empty-fraction", "1x",
       "--hash-bucket-empty-fraction: invalid option value \\(expected a floating point "
       "number\\): 1x"},
      {"incremental_patch", "--incremental-patch", "ten",
       "--incremental-patch: invalid option value \\(expected a floating point number\\): ten"},
      // Patch space is a share of the section's size: from none to as much
      // again.
      {"incremental_patch", "--incremental-patch", "-0.5",
       "--incremental-patch: invalid option value \\(expected a percentage from 0 to 100\\): "
       "-0\\.5"},
      {"incremental_patch", "--incremental-patch", "-0.001",
       "--incremental-patch: invalid option value \\(expected a percentage from 0 to 100\\): "
       "-0\\.001"},
      {"incremental_patch", "--incremental-patch", "100.5",
       "--incremental-patch: invalid option value \\(expected a percentage from 0 to 100\\): "
       "100\\.5"},
      {"incremental_patch", "--incremental-patch", "1e10",
       "--incremental-patch: invalid option value \\(expected a percentage from 0 to 100\\): "
       "1e10"},
      {"incremental_patch", "--incremental-patch", "nan",
       "--incremental-patch: invalid option value \\(expected a percentage from 0 to 100\\): "
       "nan"},
      {"incremental_patch", "--incremental-patch", "inf",
       "--incremental-patch: invalid option value \\(expected a percentage from 0 to 100\\): "
       "inf"},
      {"incremental_patch", "--incremental-patch", "-inf",
       "--incremental-patch: invalid option value \\(expected a percentage from 0 to 100\\): "
       "-inf"},
      {"soname", "-soname", "", "-soname: must take a non-empty argument"},
      {"entry", "-e", nullptr, "-e: must take a non-empty argument"},
  };
  for (const Case& c : cases) {
    // The diagnostics record is published first because the expected message starts with its name,
    // "bund". If parsing accepts the argument, exit(0) is reached and the status check for 1
    // fails. The ^ and $ anchors require the message to be everything the child wrote to stderr.
    EXPECT_EXIT(
        {
          varn_test::publish_diagnostics();
          General_options record;
          varn_test::find_option(record, c.identifier)
              ->parse_argument(c.option, c.argument, nullptr, &record);
          exit(0);
        },
        ExitedWithCode(1), std::string("^bund: fatal error: ") + c.message + "\n$")
        << c.identifier << " " << (c.argument != nullptr ? c.argument : "(none)");
  }
}

}  // namespace
}  // namespace varn
