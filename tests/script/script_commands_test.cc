// The commands behind the grammar's actions: input files and their search
// paths, option words, memory attributes and program-header types, and a
// full script read from files with INCLUDE at each of its four places.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "options/options.h"
#include "script/script.h"
#include "script/script_text.h"
#include "support/link_run.h"

namespace varn {
namespace {

using varn_test::describe_inputs;
using varn_test::describe_state;
using varn_test::parse_text;
using varn_test::run_linked;
using varn_test::Run_result;

// The three names differ in their directory part, and the search path of crt1.o follows it:
// "lib/x.ld" gives 'lib/', "x.ld" has no slash and gives '.', and "/a/b/x.ld" gives '/a/b/'. The
// absolute /lib/libc.so.6 gets '.' in each case.
TEST(ScriptCommands, FilesAreSearchedBesideTheScript) {
  Run_result r = run_linked(
      [](General_options& options) { options.sysroot.value = "/sys"; },
      [] {
        struct Case {
          const char* script;
          bool in_sysroot;
        } cases[] = {{"lib/x.ld", false}, {"x.ld", false}, {"/a/b/x.ld", true}};
        for (const Case& c : cases) {
          // A new command line for each case keeps the inputs apart, so the expected serial
          // numbers start at 1 again.
          Link_command_line command_line;
          // The callback runs after parse_text has filled in the context and before the grammar
          // starts, so the sysroot flag is already set when the grammar reaches the two file
          // names.
          varn_test::Text_parse parse = parse_text(
              "INPUT(crt1.o /lib/libc.so.6)", &command_line.script_state(), &command_line,
              PARSING_LINKER_SCRIPT, LEX_MODE_SCRIPT, c.script,
              [&c](Script_parse_context& context) { context.is_in_sysroot = c.in_sysroot; });
          printf("%s", describe_inputs(parse.inputs->arguments()).c_str());
        }
      });
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "crt1.o kind 0 search 'lib/' as-needed 0 format 0 serial 1\n"
            "/lib/libc.so.6 kind 0 search '.' as-needed 0 format 0 serial 2\n"
            "crt1.o kind 0 search '.' as-needed 0 format 0 serial 1\n"
            "/lib/libc.so.6 kind 0 search '.' as-needed 0 format 0 serial 2\n"
            // Absolute names of a script found in the sysroot are in it.
            "crt1.o kind 0 search '/a/b/' as-needed 0 format 0 serial 1\n"
            "/sys/lib/libc.so.6 kind 0 search '.' as-needed 0 format 0 serial 2\n");
}

// "t.ld" has no directory part, and unlike the test before, this run is given no sysroot. Claiming
// that such a script lies in the sysroot breaks an internal rule and ends the run with status 1
// instead of a parse error.
TEST(ScriptCommands, SysrootOfAScriptInItIsNeverEmpty) {
  Run_result r = run_linked([] {
    Link_command_line command_line;
    parse_text("INPUT(/lib/c.so)", &command_line.script_state(), &command_line,
               PARSING_LINKER_SCRIPT, LEX_MODE_SCRIPT, "t.ld",
               [](Script_parse_context& context) { context.is_in_sysroot = true; });
  });
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "bund: internal error in script_add_file, at script/script.cc:2730\n");
}

// With the empty registry of this program, every option word but "--"
// ends the run with a usage error.
TEST(ScriptCommands, OptionWordsWithAnEmptyRegistry) {
  // Each failing case prints this second line after its own message.
  const std::string hint = "bund: use the --help option for usage information\n";
  // The error texts show which word a command turns into before the lookup: ENTRY(start) becomes
  // --entry=start, SEARCH_DIR(/x) becomes -L/x and FORCE_COMMON_ALLOCATION becomes
  // --define-common. For "-znow" the part after -z is looked up by itself, while a bare "-z" lacks
  // its argument.
  struct Case {
    const char* text;
    int status;
    std::string err;
  } cases[] = {
      {"OPTION(\"--\") x = 1;", 0, ""},
      {"OPTION(\"--foo\")", 1, "bund: --foo: unknown option\n" + hint},
      {"OPTION(\"-x\")", 1, "bund: -x: unknown option\n" + hint},
      // A word without a dash is no option at all.
      {"OPTION(foo)", 1, "bund: foo: unknown option\n" + hint},
      {"OPTION(\"-znow\")", 1, "bund: now: unknown -z option\n" + hint},
      {"OPTION(\"-z\")", 1, "bund: -z: missing argument\n" + hint},
      {"ENTRY(start)", 1, "bund: --entry=start: unknown option\n" + hint},
      {"SECTIONS { ENTRY(go) }", 1, "bund: --entry=go: unknown option\n" + hint},
      {"FORCE_COMMON_ALLOCATION", 1, "bund: --define-common: unknown option\n" + hint},
      {"INHIBIT_COMMON_ALLOCATION", 1, "bund: --no-define-common: unknown option\n" + hint},
      {"SEARCH_DIR(/x)", 1, "bund: -L/x: unknown option\n" + hint},
  };
  for (const Case& c : cases) {
    // A usage error ends the process, so each case needs a child of its own; in a shared one the
    // first error would hide the cases after it.
    Run_result r = run_linked([&] {
      Link_command_line command_line;
      printf("%d\n", parse_text(c.text, &command_line.script_state(), &command_line).result);
    });
    EXPECT_EQ(r.status, c.status) << c.text;
    // The child prints after parse_text returns, so empty output shows that the run ended inside
    // the parse.
    EXPECT_EQ(r.out, c.status == 0 ? "0\n" : "") << c.text;
    EXPECT_EQ(r.err, c.err) << c.text;
  }
}

// The words that failed as unknown in the test before are accepted here, and their values are read
// back from the options record.
TEST(ScriptCommands, OptionWordsReachTheRegisteredOptions) {
  Run_result r = run_linked([] {
    // Registration is open for this record only.
    options::option_registration_open = true;
    // The flag above has to be set before this record is built; without it the same ENTRY and
    // SEARCH_DIR words end the run as unknown options.
    Link_command_line command_line;
    General_options& options = command_line.options();
    // The value of --no-undefined-version is not printed below. The test covers it by expecting no
    // error output, which an unknown word would break.
    parse_text(
        "ENTRY(start) SEARCH_DIR(/x/lib) FORCE_COMMON_ALLOCATION\n"
        "OPTION(\"-znow\") OPTION(\"--no-undefined-version\") OPTION(\"-Lrel\")",
        &command_line.script_state(), &command_line);
    printf("entry %s define-common %d now %d\n", options.entry.value, options.define_common.value,
           options.now.value);
    // Directories come out in script order, whether they were added by SEARCH_DIR or by
    // OPTION("-L..."): /x/lib, then rel.
    for (const Search_directory& directory : options.library_path.value)
      printf("-L %s\n", directory.name.c_str());
    // A second parse into the same record shows that a later command replaces the earlier value:
    // define-common goes from 1 to 0.
    parse_text("INHIBIT_COMMON_ALLOCATION", &command_line.script_state(), &command_line);
    printf("define-common %d\n", options.define_common.value);
  });
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "entry start define-common 1 now 1\n-L /x/lib\n-L rel\ndefine-common 0\n");
}

TEST(ScriptCommands, SearchDirWithoutACommandLineOrWithNostdlib) {
  Run_result r = run_linked([] {
    // A bare state with a null command line has no options to change, so both commands give a
    // warning and the parse still returns 0. The reported column is that of the closing
    // parenthesis: 14 for SEARCH_DIR(/x), and 30 for the OPTION that starts at column 16.
    Script_state state;
    printf("%d\n", parse_text("SEARCH_DIR(/x) OPTION(\"--foo\")", &state, nullptr).result);
    Link_command_line command_line;
    // With nostdlib set, SEARCH_DIR is dropped without a message. This program's registry is
    // empty, so if -L/x reached the option lookup the run would end with a usage error, as it does
    // in OptionWordsWithAnEmptyRegistry.
    command_line.options().nostdlib.value = true;
    printf("%d\n",
           parse_text("SEARCH_DIR(/x)", &command_line.script_state(), &command_line).result);
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "0\n0\n");
  EXPECT_EQ(r.err,
            "bund: warning: t.ld:1:14: ignoring SEARCH_DIR; SEARCH_DIR is only valid for scripts "
            "specified via -T/--script\n"
            "bund: warning: t.ld:1:30: ignoring command OPTION; OPTION is only valid for scripts "
            "specified via -T/--script\n");
}

// Letters add bits and their case does not matter: x is 1, r is 4, a is 8, i and l are 16, and w
// gives 6 because it brings the read bit with its own 2. So "rx" is 5 and "rwxai" is 31. Negation
// takes the complement within 31: "w" gives 31 - 6 = 25, and an empty text gives 31.
TEST(ScriptCommands, MemoryAttributes) {
  struct Case {
    const char* text;
    bool negated;
    int bits;
  } cases[] = {
      {"rx", false, 5}, {"w", true, 25},  {"R", false, 4},   {"W", false, 6},      {"X", false, 1},
      {"A", false, 8},  {"I", false, 16}, {"l", false, 16},  {"rwxai", false, 31}, {"", false, 0},
      {"", true, 31},   {"q", false, 0},  {"rqz", false, 4},
  };
  Run_result r = run_linked([&] {
    // The function is called without the grammar, so the context gets no lexer, and its position
    // is set by hand to the 3:7 that the messages must show.
    Script_parse_context context("m.ld", Input_file_settings(default_option_set));
    context.lineno = 3;
    context.charpos = 7;
    for (const Case& c : cases)
      printf("%s %d\n", c.text,
             script_parse_memory_attr(&context, c.text, strlen(c.text), c.negated));
  });
  std::string expected;
  // The expected text is built from the table, so a new row needs no second edit here unless it
  // has an unknown letter, which adds an error line below.
  for (const Case& c : cases) expected += std::string(c.text) + " " + std::to_string(c.bits) + "\n";
  EXPECT_EQ(r.out, expected);
  // Once for each unknown character.
  EXPECT_EQ(r.err,
            "bund: error: m.ld:3:7: unknown MEMORY attribute\n"
            "bund: error: m.ld:3:7: unknown MEMORY attribute\n"
            "bund: error: m.ld:3:7: unknown MEMORY attribute\n");
}

// The last two rows are one letter longer and one letter shorter than PT_LOAD: a name must match
// in full, and its length is passed along with it.
TEST(ScriptCommands, ProgramHeaderTypes) {
  struct Case {
    const char* name;
    // An unknown name also gives 0, the value of PT_NULL, so the error message is what tells them
    // apart.
    uint32_t type;
  } cases[] = {
      {"PT_NULL", 0},
      {"PT_LOAD", 1},
      {"PT_DYNAMIC", 2},
      {"PT_INTERP", 3},
      {"PT_NOTE", 4},
      {"PT_SHLIB", 5},
      {"PT_PHDR", 6},
      {"PT_TLS", 7},
      {"PT_GNU_EH_FRAME", 0x6474e550},
      {"PT_GNU_STACK", 0x6474e551},
      {"PT_GNU_RELRO", 0x6474e552},
      {"PT_LOADX", 0},
      {"PT_LOA", 0},
  };
  Run_result r = run_linked([&] {
    // No position is set here, hence the 0:0 in the messages.
    Script_parse_context context("p.ld", Input_file_settings(default_option_set));
    for (const Case& c : cases)
      printf("%u\n", script_phdr_string_to_type(&context, c.name, strlen(c.name)));
  });
  std::string expected;
  for (const Case& c : cases) expected += std::to_string(c.type) + "\n";
  EXPECT_EQ(r.out, expected);
  EXPECT_EQ(r.err,
            "bund: error: p.ld:0:0: unknown PHDR type (try integer)\n"
            "bund: error: p.ld:0:0: unknown PHDR type (try integer)\n");
}

// A full ELF32 script, read through the script option with INCLUDE at
// file level, in SECTIONS, in an output section and in MEMORY.
TEST(ScriptCommands, FullScriptWithIncludes) {
  Run_result r = run_linked([] {
    Link_command_line command_line;
    General_options& options = command_line.options();
    // The directory must be on the library path before handle_script runs, since the script is
    // named without one.
    options::append_search_directory(BUND_TEST_DATA_DIR "/scripts", &options.library_path.value);
    options.handle_script("-T", "elf32.ld", &command_line);
    printf("%s", describe_state(command_line.script_state()).c_str());
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  // Expressions print as trees and are not evaluated. The second assignment to dot, for example,
  // would turn 0x8049234 into 0x804a000 + 0x234 = 0x804a234, moving to the next page but keeping
  // the offset within it. Region attributes use the bits of the MemoryAttributes test: 5 is rx and
  // 7 is rwx. The .data section appears twice, under ram for its run address and under rom, after
  // AT>, for its load address.
  EXPECT_EQ(r.out,
            "assign __stack_size = 0x4000\n"
            "assign PROVIDE(__heap_start = __bss_end)\n"
            "defined: __bss_end __bss_start __data_load __stack_size __text_end\n"
            "referenced: _start\n"
            "assert (__stack_size >= 0x1000), stack too small\n"
            "saw SECTIONS\n"
            "DATA_SEGMENT_ALIGN count 3\n"
            "  . = (0x8048000 + SIZEOF_HEADERS)\n"
            "  .text : {\n"
            "    KEEP((.init))\n"
            "    (.text .text.* SORT_BY_NAME(.text.sorted.*))\n"
            "    (EXCLUDE_FILE(crtend.o) .ctors)\n"
            "    __text_end = .\n"
            "  } = 0x90909090 :text\n"
            "  .rodata : {\n"
            "    (.rodata .rodata.*)\n"
            "  } :text\n"
            "  . = (ALIGN(., 0x1000) + (. & (0x1000 - 0x1)))\n"
            "  .data : AT(LOADADDR(.rodata)) {\n"
            "    __data_load = LOADADDR(.data)\n"
            "    (.data .data.*)\n"
            "    LONG(0x0)\n"
            "  } :data\n"
            "  .bss (NOLOAD) : {\n"
            "    __bss_start = .\n"
            "    (.bss .bss.*)\n"
            "    (COMMON)\n"
            "    __bss_end = ALIGN(., 0x4)\n"
            "  } :data\n"
            "  ASSERT((SIZEOF(.text) > 0x0), \"no code\")\n"
            "  /DISCARD/ : {\n"
            "    (.comment .note.GNU-stack)\n"
            "  }\n"
            "region rom attributes 5 origin 0x8048000 length 0x100000 >.text >.rodata AT>.data\n"
            "region ram attributes 7 origin 0x9000000 length 0x40000 >.data >.bss\n"
            "phdr headers type 6 PHDRS\n"
            "phdr text type 1 FILEHDR PHDRS FLAGS(5)\n"
            "phdr data type 1 FLAGS(6)\n"
            "version 'LIB_1' global [start/C] local [*/C]\n");
}

TEST(ScriptCommands, VersionScriptAndDynamicListFiles) {
  Run_result r = run_linked([] {
    Link_command_line command_line;
    General_options& options = command_line.options();
    // The unknown language is an error, so the read fails (the handler
    // would end the run), with what was read kept.
    printf("%d\n", read_script_file(BUND_TEST_DATA_DIR "/scripts/versions.map", &command_line,
                                    &command_line.script_state(), PARSING_VERSION_SCRIPT,
                                    LEX_MODE_VERSION));
    // The dynamic list goes into a state of its own within the options, so its names do not mix
    // with the version trees read above.
    options.handle_dynamic_list("--dynamic-list", BUND_TEST_DATA_DIR "/scripts/dynamic.list",
                                &command_line);
    printf("%s", describe_state(command_line.script_state()).c_str());
    // The names of a dynamic list show up as the local patterns of a version without a tag.
    printf("%s", describe_state(options.dynamic_list_state).c_str());
    // The trees answer the version lookup once finalized.
    Version_script_info& info = command_line.script_state().version_script_info();
    info.finalize();
    // The mangled names are ns::f() and ns::gamma(), matched by the exact C++ pattern and by
    // ns::g*. "other" matches nothing but the local *, so it is found in VERS_1.0 yet is not
    // global. "foo2" also fits that *, but its exact entry in VERS_2.0 wins.
    for (const char* name : {"foo", "bar", "_ZN2ns1fEv", "_ZN2ns5gammaEv", "other", "foo2"}) {
      std::string version;
      // The start values keep the printed line defined if a lookup finds nothing.
      bool is_global = false;
      bool found = info.get_symbol_version(name, &version, &is_global);
      printf("%s %d %s %d\n", name, found, version.c_str(), is_global);
    }
  });
  // The failed read shows up as the 0 on the first output line, not in the exit status.
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "0\n"
            "version 'VERS_1.0' global [foo/C, \"bar\"/C, \"ns::f()\"/C++, ns::g*/C++] "
            "local [*/C]\n"
            "version 'VERS_2.0' global [foo2/C, fortran_sym/C] local - <VERS_1.0\n"
            "version '' global - local [main_hook/C, \"ns::f()\"/C++, ns::h*/C++]\n"
            "foo 1 VERS_1.0 1\n"
            "bar 1 VERS_1.0 1\n"
            "_ZN2ns1fEv 1 VERS_1.0 1\n"
            "_ZN2ns5gammaEv 1 VERS_1.0 1\n"
            "other 1 VERS_1.0 0\n"
            "foo2 1 VERS_2.0 1\n");
  // The symbol under the unknown language is not lost: fortran_sym is listed above as a C pattern.
  EXPECT_EQ(r.err, "bund: error: " BUND_TEST_DATA_DIR
                   "/scripts/versions.map:17:22: unrecognized version script language "
                   "'Fortran'\n");

  // Through the handler, a read that met an error ends the run.
  Run_result handled = run_linked([] {
    Link_command_line command_line;
    command_line.options().handle_version_script(
        "--version-script", BUND_TEST_DATA_DIR "/scripts/versions.map", &command_line);
  });
  EXPECT_EQ(handled.status, 1);
  EXPECT_EQ(handled.err,
            "bund: error: " BUND_TEST_DATA_DIR
            "/scripts/versions.map:17:22: unrecognized version script language "
            "'Fortran'\n"
            "bund: fatal error: unable to parse version script file " BUND_TEST_DATA_DIR
            "/scripts/versions.map\n");
}

}  // namespace
}  // namespace varn
