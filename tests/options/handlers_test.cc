// The special-option handlers: what each one changes, and what it reports.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "child.h"
#include "core/diagnostics.h"
#include "core/parameters.h"
#include "option_table.h"
#include "options/options.h"
#include "options/plugin.h"

namespace varn {
namespace {

using varn_test::parse;
using varn_test::run_in_child;

// Every case starts from a new record, so the expected number can only come from the one option
// parsed, never from a case before it. An identifier may stand in the table twice when its handler
// writes two members: incremental_changed sets incremental_disposition to 2 and also turns on
// incremental_disposition_given.
TEST(OptionHandlers, HandlersThatSetOneValue) {
  struct Case {
    const char* identifier;
    // A function returning int lets mode numbers and on/off members such as static_link share one
    // column of expected values.
    std::function<int(const General_options&)> member;
    int expected;
  } cases[] = {
      {"Bsymbolic", [](const General_options& o) { return o.bsymbolic_mode; }, 2},
      {"Bsymbolic_functions", [](const General_options& o) { return o.bsymbolic_mode; }, 1},
      {"discard_none", [](const General_options& o) { return o.discard_mode; }, 1},
      {"discard_locals", [](const General_options& o) { return o.discard_mode; }, 2},
      {"discard_all", [](const General_options& o) { return o.discard_mode; }, 3},
      {"incremental", [](const General_options& o) { return o.incremental_mode; }, 3},
      {"incremental_full", [](const General_options& o) { return o.incremental_mode; }, 2},
      {"incremental_update", [](const General_options& o) { return o.incremental_mode; }, 1},
      {"incremental_changed", [](const General_options& o) { return o.incremental_disposition; },
       2},
      {"incremental_unchanged", [](const General_options& o) { return o.incremental_disposition; },
       3},
      {"incremental_unknown", [](const General_options& o) { return o.incremental_disposition; },
       1},
      {"incremental_startup_unchanged",
       [](const General_options& o) { return o.incremental_startup_disposition; }, 3},
      {"incremental_startup_unchanged",
       [](const General_options& o) { return o.incremental_disposition_given; }, 1},
      {"incremental_changed",
       [](const General_options& o) { return o.incremental_disposition_given; }, 1},
      {"fix_v4bx", [](const General_options& o) { return o.fix_v4bx_mode; }, 1},
      {"fix_v4bx_interworking", [](const General_options& o) { return o.fix_v4bx_mode; }, 2},
      {"EB", [](const General_options& o) { return o.endianness_choice; }, 1},
      {"EL", [](const General_options& o) { return o.endianness_choice; }, 2},
      {"static", [](const General_options& o) { return o.static_link; }, 1},
  };
  for (const Case& c : cases) {
    auto command_line = std::make_unique<Link_command_line>();
    parse(*command_line, c.identifier);
    EXPECT_EQ(c.member(command_line->options()), c.expected) << c.identifier;
  }
  // The modes the defaults already hold are written too.
  auto command_line = std::make_unique<Link_command_line>();
  // The first option of each pair moves the mode away from its default (bsymbolic_mode to 2,
  // incremental_mode to 3), so the zeros checked below must have been written by the no_ forms.
  parse(*command_line, "Bsymbolic");
  parse(*command_line, "Bno_symbolic");
  parse(*command_line, "incremental");
  parse(*command_line, "no_incremental");
  EXPECT_EQ(command_line->options().bsymbolic_mode, 0);
  EXPECT_EQ(command_line->options().incremental_mode, 0);

  // This negative form stores text rather than a flag: it writes "no" into the power10_stubs
  // option and marks that option as given.
  parse(*command_line, "no_power10_stubs");
  EXPECT_TRUE(command_line->options().power10_stubs.was_given);
  EXPECT_STREQ(command_line->options().power10_stubs.value, "no");
}

// Two saved states are nested here. The outer one holds as_needed on, the binary format and
// disposition 2; the inner one holds the values set between the two pushes. They must come back in
// reverse order, the inner first.
TEST(OptionHandlers, PopStateRestoresWhatPushStateSaved) {
  auto command_line = std::make_unique<Link_command_line>();
  General_options& o = command_line->options();
  parse(*command_line, "as_needed");
  parse(*command_line, "format", "binary");
  parse(*command_line, "incremental_changed");
  parse(*command_line, "push_state");
  parse(*command_line, "no_as_needed");
  parse(*command_line, "Bstatic");
  parse(*command_line, "format", "elf32-i386");
  parse(*command_line, "whole_archive");
  parse(*command_line, "incremental_unchanged");
  // Pushing and popping at once leaves the settings as they were except for the text of format.
  // "elf32-i386" comes back as "elf", which shows that the text itself is not what gets saved.
  parse(*command_line, "push_state");
  parse(*command_line, "pop_state");
  EXPECT_STREQ(o.format.value, "elf");  // the name of the format, not the text given
  parse(*command_line, "pop_state");
  EXPECT_TRUE(o.as_needed.value);
  // Bdynamic had not been given before the first push, so the value that returns is its default,
  // true, in place of the false that Bstatic wrote.
  EXPECT_TRUE(o.Bdynamic.value);
  EXPECT_STREQ(o.format.value, "binary");
  EXPECT_FALSE(o.whole_archive.value);
  EXPECT_EQ(o.incremental_disposition, 2);
  // The flags stay as the later options set them.
  EXPECT_TRUE(o.Bdynamic.was_given);
  // Only the value goes back to false. A caller that tests was_given still sees that whole_archive
  // appeared on the command line, even though the pop undid its effect.
  EXPECT_TRUE(o.whole_archive.was_given);
  // Each pop also removes the state it restored, so two pushes and two pops leave the list empty.
  EXPECT_TRUE(o.saved_input_states.empty());
}

// The child keeps the published diagnostics record out of the test process. Parsing goes on after
// the error, which lets the child print the error count together with the state of as_needed.
TEST(OptionHandlers, PopStateWithoutPushIsOneCountedError) {
  varn_test::Run_result r = run_in_child([] {
    varn_test::publish_diagnostics();
    auto command_line = std::make_unique<Link_command_line>();
    parse(*command_line, "no_as_needed");
    parse(*command_line, "pop_state");
    printf("%d %d %d\n", Run_context::published_errors()->error_count(),
           command_line->options().as_needed.was_given, command_line->options().as_needed.value);
  });
  // Status 0 shows that an unmatched pop_state is an ordinary error and does not end the process.
  // The output "1 1 0" then reads: one error counted, as_needed given, its value still the false
  // that no_as_needed set.
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "1 1 0\n");
  EXPECT_EQ(r.err, "bund: error: unbalanced --push-state/--pop-state\n");
}

// The address is read as hexadecimal with or without a 0x or 0X prefix, so "=12" stores 0x12, here
// under an empty section name. Leading zeros do not count towards the 64-bit limit, and the whole
// text must be digits: a trailing space is refused just as the g in "12g" is.
TEST(OptionHandlers, SectionStart) {
  struct Case {
    const char* argument;
    const char* error;  // empty: none
    const char* section;
    uint64_t address;  // 0 with a section: the name holds nothing
  } cases[] = {
      {".text=0x1000", "", ".text", 0x1000},
      {".data=0XfF", "", ".data", 0xff},
      {".bss=00000000000000000000ABCDEF", "", ".bss", 0xabcdef},
      {"=12", "", "", 0x12},
      {".a=ffffffffffffffff", "", ".a", 0xffffffffffffffffu},
      {".b=0x", "--section-start address missing", ".b", 0},
      {".c=", "--section-start address missing", ".c", 0},
      {".d=12g", "--section-start argument 12g is not a valid hex number", ".d", 0},
      {".e=0x12 ", "--section-start argument 0x12  is not a valid hex number", ".e", 0},
      // Past 64 bits the address is refused, not cut short.
      {".f=1ffffffffffffffff",
       "--section-start argument 1ffffffffffffffff is not a valid hex number", ".f", 0},
      {".text", "invalid argument to --section-start; must be SECTION=ADDRESS", ".text", 0},
  };
  for (const Case& c : cases) {
    varn_test::Run_result r = run_in_child([&] {
      varn_test::publish_diagnostics();
      auto command_line = std::make_unique<Link_command_line>();
      parse(*command_line, "section_start", c.argument);
      // The 7 is a marker that no case uses as its address. If the lookup fails it must still be
      // there, which gives the output "0 7".
      uint64_t address = 7;
      bool found = command_line->options().find_section_start(c.section, &address);
      printf("%d %llx", found, static_cast<unsigned long long>(address));
    });
    // A malformed argument is reported without ending the process, so the refused cases reach the
    // lookup too and must exit with 0.
    EXPECT_EQ(r.status, 0) << c.argument;
    // An accepted argument must leave the error stream empty; a refused one must give exactly one
    // line with the program's prefix.
    std::string expected_err =
        *c.error != '\0' ? std::string("bund: error: ") + c.error + "\n" : "";
    EXPECT_EQ(r.err, expected_err) << c.argument;
    char expected_out[64];
    // A zero address in the table means that nothing may be stored, so a case cannot use it to
    // expect a section that really starts at 0.
    if (c.address != 0)
      snprintf(expected_out, sizeof expected_out, "1 %llx",
               static_cast<unsigned long long>(c.address));
    else
      snprintf(expected_out, sizeof expected_out, "0 7");  // the out address is left alone
    EXPECT_EQ(r.out, expected_out) << c.argument;
  }

  // A later address for the same name replaces the earlier one.
  auto command_line = std::make_unique<Link_command_line>();
  parse(*command_line, "section_start", ".text=0x1000");
  // Without a prefix the text is still hexadecimal, so the lookup must give 0x2000 and not decimal
  // 2000. The size check below makes sure that the name has one entry and not two.
  parse(*command_line, "section_start", ".text=2000");
  uint64_t address = 0;
  EXPECT_TRUE(command_line->options().find_section_start(".text", &address));
  EXPECT_EQ(address, 0x2000u);
  EXPECT_EQ(command_line->options().section_starts.size(), 1u);
}

// An empty piece is kept at the start or between two separators but not at the end: ",libc.a"
// gives an empty name and libc.a, while "libc.a," gives libc.a alone and an empty argument gives
// nothing. Repeated names collapse, so "a,a:b" leaves a and b.
TEST(OptionHandlers, ExcludeLibsSplitsAtCommasAndColons) {
  struct Case {
    const char* argument;
    std::vector<std::string> pieces;  // sorted
  } cases[] = {
      {"libc.a:libm.a", {"libc.a", "libm.a"}},
      {"libc.a,,libm.a", {"", "libc.a", "libm.a"}},
      {",libc.a", {"", "libc.a"}},
      {"libc.a,", {"libc.a"}},
      {"", {}},
      {"a,a:b", {"a", "b"}},
      {"ALL", {"ALL"}},
  };
  for (const Case& c : cases) {
    auto command_line = std::make_unique<Link_command_line>();
    parse(*command_line, "exclude_libs", c.argument);
    const auto& set = command_line->options().excluded_libraries;
    std::vector<std::string> pieces(set.begin(), set.end());
    // Sorting makes the comparison independent of the order in which the set hands out its names.
    std::sort(pieces.begin(), pieces.end());
    EXPECT_EQ(pieces, c.pieces) << c.argument;
  }
}

// The result is 1 for binary and 0 for everything else, including names that are refused. Matching
// is case-sensitive, so "Binary" is reported and treated as elf, while "elfish" passes as elf
// without a message.
TEST(OptionHandlers, InputFormats) {
  varn_test::Run_result r = run_in_child([] {
    varn_test::publish_diagnostics();
    for (const char* text : {"elf", "elf32-i386", "elfish", "default", "binary", "Binary", "coff"})
      printf("%s %d\n", text, parse_input_format(text));
  });
  EXPECT_EQ(r.out, "elf 0\nelf32-i386 0\nelfish 0\ndefault 0\nbinary 1\nBinary 0\ncoff 0\n");
  EXPECT_EQ(r.err,
            "bund: error: format 'Binary' not supported; treating as elf (supported formats: elf, "
            "binary)\n"
            "bund: error: format 'coff' not supported; treating as elf (supported formats: elf, "
            "binary)\n");
}

TEST(OptionHandlers, PluginsAreRecordedNotLoaded) {
  auto command_line = std::make_unique<Link_command_line>();
  General_options& o = command_line->options();
  parse(*command_line, "plugin", "first.so");
  // The first plugin option creates the host. Its address is kept to check that the second plugin
  // is added to the same host instead of replacing it.
  Plugin_host* host = o.plugin_host;
  ASSERT_NE(host, nullptr);
  parse(*command_line, "plugin", "second.so");
  // An argument goes to the plugin named last, so first.so must end up with none and second.so
  // with "-x".
  parse(*command_line, "plugin_opt", "-x");
  EXPECT_EQ(o.plugin_host, host);
  ASSERT_EQ(host->plugins().size(), 2u);
  EXPECT_EQ(host->plugins()[0]->file_name, "first.so");
  EXPECT_TRUE(host->plugins()[0]->arguments.empty());
  EXPECT_EQ(host->plugins()[1]->file_name, "second.so");
  EXPECT_EQ(host->plugins()[1]->arguments, std::vector<std::string>{"-x"});
  // A null library shows that parsing did not open the plugin, which is why neither file has to
  // exist for this test.
  EXPECT_EQ(host->plugins()[1]->library, nullptr);
  delete host;  // the record does not own it
}

TEST(OptionHandlers, FatalHandlers) {
  // The script readers report the file they cannot open before the fatal.
  struct Case {
    const char* identifier;
    const char* argument;
    // What must stand on the error stream ahead of the fatal line; empty when the fatal line is
    // all there is.
    const char* before;
    const char* message;
  } cases[] = {
      {"plugin_opt", "-x", "", "--plugin-opt requires --plugin."},
      {"script", "t.ld", "bund: error: cannot open t.ld: No such file or directory\n",
       "unable to parse script file t.ld"},
      {"version_script", "v.map", "bund: error: cannot open v.map: No such file or directory\n",
       "unable to parse version script file v.map"},
      {"dynamic_list", "d.list", "bund: error: cannot open d.list: No such file or directory\n",
       "unable to parse dynamic-list script file d.list"},
  };
  // The three file cases rely on t.ld, v.map and d.list being absent from the directory the test
  // runs in.
  for (const Case& c : cases) {
    varn_test::Run_result r = run_in_child([&] {
      varn_test::publish_diagnostics();
      auto command_line = std::make_unique<Link_command_line>();
      parse(*command_line, c.identifier, c.argument);
      // This is reached only if the handler returns, so the empty output expected below proves
      // that parse ended the process itself.
      printf("returned\n");
    });
    EXPECT_EQ(r.status, 1) << c.identifier;
    EXPECT_EQ(r.out, "") << c.identifier;
    EXPECT_EQ(r.err, std::string(c.before) + "bund: fatal error: " + c.message + "\n");
  }
}

}  // namespace
}  // namespace varn
