// The tool's command line: usage, version, output naming and exit statuses.
#include <gtest/gtest.h>

#include <string>

#include "support/run.h"

namespace {

using varn_test::run_program;

// Used both as the program to run and as the name expected at the head of its usage and error
// text, so the two must stay the same string.
const std::string bund = BUND_PATH;

// Compared whole with the tool's output, so a change to an option's help text, even in spacing,
// has to be repeated here.
std::string usage(const std::string& name) {
  return "Usage: " + name +
         " [options] [file...]\n"
         "  -h, --help               Print this help message\n"
         "  -e EXE, --exec EXE       Get list of dwo files from EXE (defaults output to EXE.bund)\n"
         "  -o FILE, --output FILE   Set output bund file name\n"
         "  -v, --verbose            Verbose output\n"
         "  --verify-only            Verify output file against exec file\n"
         "  -V, --version            Print version number\n"
         "\nReport bugs to <bund-bugs@example.org>\n";
}

TEST(Driver, HelpPrintsTheUsageToStandardOutput) {
  for (const char* option : {"-h", "--help"}) {
    auto r = run_program({bund, option});
    EXPECT_EQ(r.status, 0) << option;
    EXPECT_EQ(r.out, usage(bund)) << option;
    EXPECT_EQ(r.err, "");
  }
  // -h acts when it is parsed: a bad option after it is never looked at.
  auto r = run_program({bund, "-h", "-x"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, usage(bund));
}

TEST(Driver, BadOptionsPrintTheUsageToStandardError) {
  // The wording matches glibc's getopt_long, which quotes a short option as its bare letter and a
  // long one with its dashes.
  struct Case {
    std::vector<std::string> args;
    std::string diagnostic;
  } cases[] = {
      {{"-x"}, "invalid option -- 'x'"},
      {{"--bogus"}, "unrecognized option '--bogus'"},
      {{"-o"}, "option requires an argument -- 'o'"},
      {{"--exec"}, "option '--exec' requires an argument"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv = {bund};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    auto r = run_program(argv);
    EXPECT_EQ(r.status, 1) << c.args[0];
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, bund + ": " + c.diagnostic + "\n" + usage(bund)) << c.args[0];
  }
}

TEST(Driver, VersionBanner) {
  for (const char* option : {"-V", "--version"}) {
    // The trailing -x would give status 1 if it were parsed, so status 0 shows that the version
    // option ends the run first.
    auto r = run_program({bund, option, "-x"});
    EXPECT_EQ(r.status, 0);
    // Without a newline, npos + 1 wraps to 0 and the empty prefix fails the comparison instead of
    // throwing.
    EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1), "Zem bund (Zem Tolvane) 2.39\n");
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 4) << r.out;
    EXPECT_EQ(r.err, "");
  }
}

TEST(Driver, MissingOutputAndInputs) {
  // Output and inputs are both missing here, yet only the output is reported: that check comes
  // first.
  auto r = run_program({bund});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, bund + ": fatal error: no output file specified\n");
  // An empty -o is no -o.
  r = run_program({bund, "-o", "", "a.dwo"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, bund + ": fatal error: no output file specified\n");
  r = run_program({bund, "-o", "out.bund"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, bund + ": fatal error: no input files and no executable specified\n");
  r = run_program({bund, "--verify-only", "-o", "out.bund"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, bund + ": fatal error: no input files and no executable specified\n");
}

TEST(Driver, InvocationNameIsTheOneCalled) {
  // bash takes the word after the command string as $0, so exec replaces the shell with the tool,
  // running under argv[0] "mytool"; status and error text are the tool's own.
  auto r = run_program({"/bin/bash", "-c", "exec -a mytool \"$0\"", bund});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "mytool: fatal error: no output file specified\n");
}

}  // namespace
