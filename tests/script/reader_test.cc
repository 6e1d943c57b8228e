// Reading script files and defsym texts: where a file is found, how it is
// read, what INCLUDE does, and the defsym handler.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "options/options.h"
#include "script/script.h"
#include "script/script_text.h"
#include "support/link_run.h"

namespace varn {
namespace {

using varn_test::describe_state;
using varn_test::run_linked;
using varn_test::write_file;

// A fresh directory for one test's files.
std::string scratch(const char* test) {
  // Removing the tree first keeps files of an earlier run from being found. The directory is wiped
  // on entry, so two tests must not pass the same name.
  std::string directory = std::string(BUND_TEST_OUT_DIR) + "/script_reader/" + test;
  std::filesystem::remove_all(directory);
  std::filesystem::create_directories(directory);
  return directory;
}

// The two files named t.ld assign different symbols, so the printed assignment shows which of them
// was opened.
TEST(ScriptReader, FindsTheFileHereThenInTheLibraryPath) {
  std::string dir = scratch("Locate");
  write_file(dir + "/here/t.ld", "here = 1;\n");
  write_file(dir + "/lib/t.ld", "lib = 1;\n");
  write_file(dir + "/lib/only.ld", "a = 1;\nb = ;\n");
  varn_test::Run_result r = run_linked([&] {
    // A plain "t.ld" is looked up from the working directory, so the move must come before the
    // first read. Aborting keeps a failed move from looking like a wrong search order.
    if (chdir((dir + "/here").c_str()) != 0) abort();
    Link_command_line command_line;
    options::append_search_directory((dir + "/lib").c_str(),
                                     &command_line.options().library_path.value);
    // "./t.ld" comes before the library directories.
    Script_state state;
    printf("%d\n",
           read_script_file("t.ld", &command_line, &state, PARSING_LINKER_SCRIPT, LEX_MODE_SCRIPT));
    printf("%s", describe_state(state).c_str());
    // Found only in the library directory; messages name it as given.
    Script_state other;
    printf("%d\n", read_script_file("only.ld", &command_line, &other, PARSING_LINKER_SCRIPT,
                                    LEX_MODE_SCRIPT));
    printf("%s", describe_state(other).c_str());
    // An absolute name is taken as it is.
    Script_state absolute;
    printf("%d\n", read_script_file((dir + "/lib/t.ld").c_str(), &command_line, &absolute,
                                    PARSING_LINKER_SCRIPT, LEX_MODE_SCRIPT));
    printf("%s", describe_state(absolute).c_str());
  });
  // The status is 0 although one read failed: a syntax error is printed and returned as 0, and the
  // program goes on to the next read.
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "1\nassign here = 0x1\ndefined: here\n"
            "0\nassign a = 0x1\ndefined: a\n"
            "1\nassign lib = 0x1\ndefined: lib\n");
  EXPECT_EQ(r.err, "bund: error: only.ld:2:5: syntax error, unexpected ';'\n");
}

TEST(ScriptReader, ReadsWholeFilesInPieces) {
  std::string dir = scratch("Pieces");
  write_file(dir + "/empty.ld", "");
  write_file(dir + "/comments.ld", "/* nothing */\n# here\n");
  // Assignments across the 8192-byte read boundaries, and at the very end
  // without a newline.
  std::string big = std::string(8188, ' ') + "abc = 7; " + std::string(8192, '\n') + "z = 9;";
  // After 8188 spaces, abc takes offsets 8188 to 8190 and its '=' falls at 8192, just past the
  // first boundary. The newlines run from 8197 to 16388, across the second boundary at 16384, and
  // z starts at 16389.
  write_file(dir + "/big.ld", big);
  varn_test::Run_result r = run_linked([&] {
    Link_command_line command_line;
    for (const char* name : {"empty.ld", "comments.ld", "big.ld"}) {
      // A new state for each file, so that the assignments printed after a name come from that
      // file alone.
      Script_state state;
      std::string path = dir + "/" + name;
      printf("%s %d\n", name,
             read_script_file(path.c_str(), &command_line, &state, PARSING_LINKER_SCRIPT,
                              LEX_MODE_SCRIPT));
      printf("%s", describe_state(state).c_str());
    }
  });
  EXPECT_EQ(r.status, 0);
  // An empty file and one with nothing but comments are both read successfully and leave nothing
  // in the state to describe.
  EXPECT_EQ(r.out,
            "empty.ld 1\ncomments.ld 1\n"
            "big.ld 1\nassign abc = 0x7\nassign z = 0x9\ndefined: abc z\n");
  EXPECT_EQ(r.err, "");
}

TEST(ScriptReader, IncludeOpensTextAndAFailedIncludeFailsTheRead) {
  std::string dir = scratch("Include");
  write_file(dir + "/main.ld", "TARGET(binary)\nINCLUDE " + dir + "/inner.ld\nafter = 2;\n");
  // This assignment should appear before that of after, because INCLUDE reads the named file at
  // the point where it stands and then resumes the outer one.
  write_file(dir + "/inner.ld", "inner = 1;\n");
  write_file(dir + "/missing.ld", "x = 1;\nINCLUDE " + dir + "/none.ld\nafter = 2;\n");
  varn_test::Run_result r = run_linked([&] {
    Link_command_line command_line;
    // Inputs around the script are raw binary; the scripts are text.
    command_line.settings().input_format = 1;
    std::string path = dir + "/main.ld";
    printf("%d\n", read_script_file(path.c_str(), &command_line, &command_line.script_state(),
                                    PARSING_LINKER_SCRIPT, LEX_MODE_SCRIPT));
    printf("%s", describe_state(command_line.script_state()).c_str());
    // Nothing after the failed INCLUDE is read.
    Link_command_line other;
    // The second read uses its own command line, so the symbols of main.ld cannot show up in its
    // description.
    path = dir + "/missing.ld";
    printf("%d\n", read_script_file(path.c_str(), &other, &other.script_state(),
                                    PARSING_LINKER_SCRIPT, LEX_MODE_SCRIPT));
    printf("%s", describe_state(other.script_state()).c_str());
  });
  EXPECT_EQ(r.status, 0);
  // The assign lines keep the order of reading, while the defined names come out sorted, which
  // puts after ahead of inner.
  EXPECT_EQ(r.out,
            "1\nassign inner = 0x1\nassign after = 0x2\ndefined: after inner\n"
            "0\nassign x = 0x1\ndefined: x\n");
  EXPECT_EQ(r.err, "bund: error: cannot open " + dir + "/none.ld: No such file or directory\n");
}

TEST(ScriptReader, IncludeNestingIsBounded) {
  std::string dir = scratch("Nesting");
  // The assignment stands before the INCLUDE, so every opened copy of the file adds one entry and
  // the count of assignments gives the depth reached.
  write_file(dir + "/self.ld", "x = 1;\nINCLUDE " + dir + "/self.ld\n");
  varn_test::Run_result r = run_linked([&] {
    Link_command_line command_line;
    std::string path = dir + "/self.ld";
    printf("%d\n", read_script_file(path.c_str(), &command_line, &command_line.script_state(),
                                    PARSING_LINKER_SCRIPT, LEX_MODE_SCRIPT));
    printf("%zu\n", command_line.script_state().assignments().size());
  });
  EXPECT_EQ(r.status, 0);
  // The outer file and 32 levels of INCLUDE; the deepest failure fails them
  // all.
  EXPECT_EQ(r.out, "0\n33\n");
  // One message is expected although 33 reads fail, so the outer levels pass the failure on
  // without reporting it again. Column 9 is where the file name starts, after the eight characters
  // of "INCLUDE ".
  EXPECT_EQ(r.err, "bund: error: " + dir + "/self.ld:2:9: INCLUDE of " + dir +
                       "/self.ld nested too deeply\n");
}

TEST(ScriptReader, InputFilesOfAScriptAreRefused) {
  std::string dir = scratch("Inputs");
  write_file(dir + "/inputs.ld", "INPUT(a.o)\nx = 1;\n");
  varn_test::Run_result r = run_linked([&] {
    Link_command_line command_line;
    std::string path = dir + "/inputs.ld";
    printf("%d\n", read_script_file(path.c_str(), &command_line, &command_line.script_state(),
                                    PARSING_LINKER_SCRIPT, LEX_MODE_SCRIPT));
    // The argument count shows that a.o was not added to the inputs before the script was refused.
    printf("%zu\n", command_line.inputs().arguments().size());
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "0\n0\n");
  // This message gives the file but no line or column, unlike the syntax errors in the other
  // tests.
  EXPECT_EQ(r.err, "bund: error: " + dir +
                       "/inputs.ld: files named by INPUT, GROUP or a library in this script are "
                       "not supported\n");
}

TEST(ScriptReader, OptionHandlersReadTheirFiles) {
  std::string dir = scratch("Handlers");
  write_file(dir + "/t.ld", "SECTIONS { .text : { *(.text) } }\n");
  write_file(dir + "/v.map", "V1 { global: foo; local: *; };\n");
  write_file(dir + "/d.list", "{ foo; bar; };\n");
  varn_test::Run_result r = run_linked([&] {
    Link_command_line command_line;
    General_options& options = command_line.options();
    options.handle_script("-T", (dir + "/t.ld").c_str(), &command_line);
    options.handle_version_script("--version-script", (dir + "/v.map").c_str(), &command_line);
    options.handle_dynamic_list("--dynamic-list", (dir + "/d.list").c_str(), &command_line);
    // The "--" line separates two states. The script and the version script both add to the state
    // of the command line, while the dynamic list fills one of its own in the options.
    printf("%s--\n%s", describe_state(command_line.script_state()).c_str(),
           describe_state(options.dynamic_list_state).c_str());
    printf("read %d\n", options.dynamic_list_read);
  });
  EXPECT_EQ(r.status, 0);
  // The names of the dynamic list are stored as locals of a version with an empty name, and they
  // must not appear above the "--".
  EXPECT_EQ(r.out,
            "saw SECTIONS\n"
            "  .text : {\n    (.text)\n  }\n"
            "version 'V1' global [foo/C] local [*/C]\n"
            "--\n"
            "version '' global - local [foo/C, bar/C]\n"
            "read 1\n");
  EXPECT_EQ(r.err, "");
}

TEST(ScriptReader, Defsym) {
  varn_test::Run_result r = run_linked([] {
    Link_command_line command_line;
    General_options& options = command_line.options();
    // All four texts go into the same script state, and a text with an error does not keep the
    // later ones from being handled.
    options.handle_defsym("--defsym", "a=b+1", &command_line);
    // No keywords in a defsym text, and exactly one assignment.
    options.handle_defsym("--defsym", "c=ALIGN(8)", &command_line);
    options.handle_defsym("--defsym", "d=1;", &command_line);
    options.handle_defsym("--defsym", "e = 2", &command_line);
    printf("%s", describe_state(command_line.script_state()).c_str());
  });
  EXPECT_EQ(r.status, 0);
  // ALIGN is read as an ordinary symbol, so it is listed as referenced although c is never
  // assigned. The text "d=1;" is reported as an error too, but its assignment was complete before
  // the ';' and stays.
  EXPECT_EQ(r.out,
            "assign[defsym] a = (b + 0x1)\n"
            "assign[defsym] d = 0x1\n"
            "assign[defsym] e = 0x2\n"
            "defined: a d e\nreferenced: ALIGN b\n");
  EXPECT_EQ(r.err,
            "bund: error: command line:1:8: syntax error, unexpected '('\n"
            "bund: error: command line:1:4: syntax error, unexpected ';', expecting end of file\n");
}

}  // namespace
}  // namespace varn
