// The input list: files, -l names, groups and libraries with their serial
// numbers and settings, and the brackets' fatal errors.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "child.h"
#include "option_table.h"
#include "options/options.h"

namespace varn {
namespace {

using varn_test::parse;
using varn_test::run_in_child;

// One line per input: "name kind serial" (with "symbols" for a symbols-only
// file and "as-needed" when set); a group or library writes its members
// between brackets.
std::string describe(const Input_argument_sequence& arguments) {
  // The kind is written as its number. In the tests below a plain file shows 0, a library name 1,
  // and a name given with a leading colon 2.
  std::string text;
  for (const Input_argument& a : arguments) {
    if (a.is_file()) {
      const Input_file_spec& f = a.file();
      text += f.name + " " + std::to_string(f.kind) + " " + std::to_string(f.serial_number);
      if (f.just_symbols) text += " symbols";
      if (f.settings.as_needed) text += " as-needed";
      text += "\n";
    } else if (a.is_group()) {
      // Members form a sequence of the same type as the top-level list, so the function calls
      // itself. A group without members comes out as the two bracket lines alone.
      text += "(\n" + describe(a.group()->members()) + ")\n";
    } else {
      text += "[\n" + describe(a.library()->members()) + "]\n";
    }
  }
  return text;
}

// Serial numbers count files only and run on through the brackets: syms.o and m inside the group
// get 3 and 4, and z after it gets 5. The leading colon of ":libc.so.6" is dropped from the stored
// name.
TEST(InputArguments, LibrariesGroupsAndSerialNumbers) {
  auto command_line = std::make_unique<Link_command_line>();
  parse(*command_line, "library", "c");
  parse(*command_line, "library", ":libc.so.6");
  parse(*command_line, "start_group");
  parse(*command_line, "just_symbols", "syms.o");
  // Brackets do not limit this setting. It marks m because m is named later, leaves syms.o alone
  // because that came earlier, and would still hold for z if no_as_needed did not follow the
  // group.
  parse(*command_line, "as_needed");
  parse(*command_line, "library", "m");
  parse(*command_line, "end_group");
  parse(*command_line, "no_as_needed");
  parse(*command_line, "library", "z");
  parse(*command_line, "start_lib");
  parse(*command_line, "library", "pthread");
  parse(*command_line, "end_lib");
  parse(*command_line, "start_group");
  parse(*command_line, "end_group");
  EXPECT_EQ(describe(command_line->inputs().arguments()),
            "c 1 1\n"
            "libc.so.6 2 2\n"
            "(\n"
            "syms.o 0 3 symbols\n"
            "m 1 4 as-needed\n"
            ")\n"
            "z 1 5\n"
            "[\n"
            "pthread 1 6\n"
            "]\n"
            "(\n"
            ")\n");
  // The two groups and the library are not counted, which leaves the six files.
  EXPECT_EQ(command_line->inputs().file_count(), 6u);
  EXPECT_FALSE(command_line->inputs().in_group());
  EXPECT_FALSE(command_line->inputs().in_library());

  // A group's or library's own spec is an empty default one.
  const Input_argument& group = command_line->inputs().arguments()[2];
  EXPECT_FALSE(group.is_file());
  EXPECT_TRUE(group.is_group());
  EXPECT_FALSE(group.is_library());
  EXPECT_EQ(group.file().name, "");
  // Files are numbered from 1, so 0 cannot be mistaken for the number of a real input.
  EXPECT_EQ(group.file().serial_number, 0u);
  EXPECT_EQ(group.file().settings.bdynamic, 1);
  EXPECT_EQ(group.script_info(), nullptr);
}

// Each input keeps a copy of the settings in force when it was named. Input a must therefore stay
// static, whole-archive and binary with disposition 2, although later options change the first
// three before b is named.
TEST(InputArguments, SettingsFollowTheOptionsWhereAnInputIsNamed) {
  auto command_line = std::make_unique<Link_command_line>();
  parse(*command_line, "Bstatic");
  parse(*command_line, "whole_archive");
  parse(*command_line, "format", "binary");
  parse(*command_line, "incremental_changed");
  parse(*command_line, "library", "a");
  parse(*command_line, "dy");
  parse(*command_line, "no_whole_archive");
  parse(*command_line, "format", "elf");
  parse(*command_line, "library", "b");
  const Input_argument_sequence& list = command_line->inputs().arguments();
  const Input_file_settings& a = list[0].file().settings;
  const Input_file_settings& b = list[1].file().settings;
  EXPECT_EQ(a.bdynamic, 0);
  EXPECT_EQ(a.whole_archive, 1);
  EXPECT_EQ(a.input_format, 1);
  EXPECT_EQ(a.incremental_disposition, 2);
  EXPECT_EQ(b.bdynamic, 1);
  EXPECT_EQ(b.whole_archive, 0);
  EXPECT_EQ(b.input_format, 0);

  // A library takes the command line's settings, not the record's.
  parse(*command_line, "as_needed");
  // The record has as_needed turned on just before the library opens, so the 0 below cannot have
  // been taken from the record.
  parse(*command_line, "start_lib");
  EXPECT_EQ(list.back().library()->settings().as_needed, 0);
}

// Callers may hold on to the reference that add_file returns. A thousand further files are added
// to show that growth does not move the first one, as it could in a plain vector.
TEST(InputArguments, AddedFilesStayWhereTheyAre) {
  Input_argument_list list;
  Input_file_spec first("first.o", 0, "", false, Input_file_settings(default_option_set));
  Input_argument& kept = list.add_file(first);
  for (int i = 0; i < 1000; ++i) {
    Input_file_spec spec("f" + std::to_string(i) + ".o", 0, "", false,
                         Input_file_settings(default_option_set));
    list.add_file(spec);
  }
  EXPECT_EQ(&kept, &list.arguments().front());
  EXPECT_EQ(kept.file().name, "first.o");
  // The number is written into the caller's spec as well as into the stored input.
  EXPECT_EQ(first.serial_number, 1u);
  // The first file took 1 and the loop adds a thousand more, so the last one has 1001.
  EXPECT_EQ(list.arguments().back().file().serial_number, 1001u);
}

TEST(InputArguments, RAddsARunPathOrASymbolsOnlyFile) {
  std::string directory = BUND_TEST_OUT_DIR "/options-r";
  // The result is not checked because the directory may remain from an earlier run; if it could
  // not be made, opening the file below fails and stops the test.
  mkdir(directory.c_str(), 0755);
  std::string file = directory + "/syms.o";
  FILE* f = fopen(file.c_str(), "w");
  ASSERT_NE(f, nullptr);
  fclose(f);
  std::string missing = directory + "/missing";

  auto command_line = std::make_unique<Link_command_line>();
  parse(*command_line, "R", directory.c_str());
  parse(*command_line, "R", file.c_str());
  // A path that does not exist is taken as a run path, just like a directory. Only the existing
  // file becomes an input.
  parse(*command_line, "R", missing.c_str());
  const General_options& o = command_line->options();
  ASSERT_EQ(o.rpath.value.size(), 2u);
  EXPECT_EQ(o.rpath.value[0].name, directory);
  EXPECT_EQ(o.rpath.value[1].name, missing);
  // The directories are added to the value of rpath without marking that option as given.
  EXPECT_FALSE(o.rpath.was_given);
  EXPECT_EQ(describe(command_line->inputs().arguments()), file + " 0 1 symbols\n");
}

// In each case the last identifier is the one refused, and those before it only set up the open or
// closed bracket. The final case shows that end_group really closes the group, since a second
// end_group is refused like one without any start.
TEST(InputArguments, BracketsThatDoNotFitAreFatal) {
  struct Case {
    std::vector<const char*> identifiers;
    const char* message;
  } cases[] = {
      {{"start_group", "start_group"}, "May not nest groups"},
      {{"start_lib", "start_group"}, "may not nest groups in libraries"},
      {{"end_group"}, "Group end without group start"},
      {{"start_lib", "start_lib"}, "may not nest libraries"},
      {{"start_group", "start_lib"}, "may not nest libraries in groups"},
      {{"end_lib"}, "lib end without lib start"},
      {{"start_group", "end_group", "end_group"}, "Group end without group start"},
  };
  for (const Case& c : cases) {
    varn_test::Run_result r = run_in_child([&] {
      varn_test::publish_diagnostics();
      auto command_line = std::make_unique<Link_command_line>();
      for (const char* identifier : c.identifiers) parse(*command_line, identifier);
      // Printed only if all the identifiers were accepted, so the empty output expected below
      // shows that one of them ended the process.
      printf("returned\n");
    });
    EXPECT_EQ(r.status, 1) << c.message;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, std::string("bund: fatal error: ") + c.message + "\n");
  }
}

}  // namespace
}  // namespace varn
