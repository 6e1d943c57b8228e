/*
 * Checks the text, the counts and the exit status of the reporting functions. Most of the tests
 * run a report in a child process and match its standard error, since many reports end the
 * process. How much is published first is part of each test: some reports need the error record
 * and the options, others only the program name or a record passed in. The last test forks by
 * itself, because the parent has to see whether a file is still there after the child has ended,
 * be it by an exit or by a signal.
 */
#include "core/diagnostics.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>

#include "util/alloc.h"

#include "core/parameters.h"
#include "options/options.h"

namespace varn {
namespace {

// Every test here publishes records, so each runs in a child process.
void publish_diagnostics() {
  invocation_name = "bund";
  // Static, so that the published pointer stays valid while exit handlers run.
  static Diagnostics diagnostics("bund");
  Run_context::set_errors(&diagnostics);
}

void publish_options() {
  static General_options options;
  Run_context::set_options(&options);
}

using ::testing::ExitedWithCode;

// An informational line has no prefix and adds to neither count, so one error and one warning are
// all that is counted.
TEST(DiagnosticsDeathTest, ErrorAndWarningArePrintedAndCounted) {
  EXPECT_EXIT(
      {
        publish_diagnostics();
        publish_options();
        report_error("%s", "x");
        report_warning("w %d", 7);
        report_info("x");
        Diagnostics* d = Run_context::published_errors();
        exit(d->error_count() == 1 && d->warning_count() == 1 ? 0 : 3);
      },
      ExitedWithCode(0), "^bund: error: x\nbund: warning: w 7\nx\n$");
}

// Only the error record is published here, not the options. The two messages are alike and the
// pattern is content with one, so the count of 2 is what shows that both were taken.
TEST(DiagnosticsDeathTest, ErrorBeforeOptionsIsCountedWithoutALock) {
  EXPECT_EXIT(
      {
        publish_diagnostics();
        report_error("early");
        report_error("early");
        exit(Run_context::published_errors()->error_count() == 2 ? 0 : 3);
      },
      ExitedWithCode(0), "bund: error: early");
}

// No exit follows the reports: if one returned, the statement would end normally and the test
// would fail.
TEST(DiagnosticsDeathTest, FatalEndsWithStatus1AndExit2With2) {
  EXPECT_EXIT(
      {
        publish_diagnostics();
        report_fatal("cannot %s", "go on");
      },
      ExitedWithCode(1), "^bund: fatal error: cannot go on\n$");
  EXPECT_EXIT(
      {
        publish_diagnostics();
        report_fatal_exit2("no room");
      },
      ExitedWithCode(2), "^bund: fatal error: no room\n$");
}

// The program name is all that is set, so an internal error can be reported before any record is
// published.
TEST(DiagnosticsDeathTest, InternalErrorNamesFunctionFileAndLine) {
  EXPECT_EXIT(
      {
        invocation_name = "bund";
        report_internal_error("core/x.cc", 42, "frob");
      },
      ExitedWithCode(1), "^bund: internal error in frob, at core/x.cc:42\n$");
}

// The line number is a fixed value that the expected message repeats, not the place of this
// definition, so moving the code does not change it.
constexpr Check_site sample_site{"tests/core/diagnostics_test.cc", 12, "sample_check"};

// The check is false because value is 1. If it let the run go on, exit(0) would give the wrong
// status.
TEST(DiagnosticsDeathTest, FailedCheckReportsItsOwnSite) {
  EXPECT_EXIT(
      {
        invocation_name = "bund";
        int value = 1;
        VARN_CHECK(value == 2, sample_site);
        exit(0);
      },
      ExitedWithCode(1),
      "^bund: internal error in sample_check, at tests/core/diagnostics_test.cc:12\n$");
}

TEST(DiagnosticsDeathTest, OutOfMemoryWritesTheNameRaw) {
  EXPECT_EXIT(
      {
        invocation_name = "bund";
        report_out_of_memory();
      },
      ExitedWithCode(1), "^bund: out of memory\n$");
  // Nothing more is written when the name cannot be.
  EXPECT_EXIT(
      {
        invocation_name = "bund";
        close(2);
        report_out_of_memory();
      },
      ExitedWithCode(1), "^$");
  // Memory that runs out again while the process ends after the report,
  // in either allocator, draws no second report.
  EXPECT_EXIT(
      {
        invocation_name = "bund";
        atexit([] { report_out_of_memory(); });
        report_out_of_memory();
      },
      ExitedWithCode(1), "^bund: out of memory\n$");
  EXPECT_EXIT(
      {
        invocation_name = "bund";
        atexit([] { report_allocation_failure(1); });
        report_out_of_memory();
      },
      ExitedWithCode(1), "^bund: out of memory\n$");
}

// The prefix comes from the record passed in: neither a program name nor a published record exists
// in this child.
TEST(DiagnosticsDeathTest, DebugLineNamesTheRecordItIsGiven) {
  EXPECT_EXIT(
      {
        Diagnostics other("tool");
        report_debug(&other, "opened %s", "f");
        exit(0);
      },
      ExitedWithCode(0), "^tool: opened f\n$");
}

// The status 5 differs from the 0, 1 and 2 used elsewhere, so it can only come from the argument.
TEST(DiagnosticsDeathTest, ExitWithCleanupKeepsTheStatus) {
  EXPECT_EXIT(
      {
        publish_diagnostics();
        publish_options();
        exit_with_cleanup(5);
      },
      ExitedWithCode(5), "^$");
}

constexpr Check_site cleanup_check_site{"tests/core/diagnostics_test.cc", 148, "cleanup_check"};

// Every way a run can end before its file is put in place removes the file
// it named; a file it forgot stays.
TEST(DiagnosticsDeathTest, AnUnfinishedFileGoesWithTheRun) {
  struct Case {
    const char* name;
    // A plain function pointer is enough, since none of the endings captures anything.
    void (*end)();
    bool forget = false;  // the run forgets the file before it ends
  } cases[] = {
      {"fatal", [] { report_fatal("%s", "f"); }},
      {"internal error",
       [] {
         int value = 1;
         VARN_CHECK(value == 2, cleanup_check_site);
       }},
      {"out of memory", [] { report_out_of_memory(); }},
      {"allocation routines", [] { report_allocation_failure(1); }},
      {"plain exit", [] { exit(1); }},
      {"SIGTERM", [] { raise(SIGTERM); }},
      {"SIGINT", [] { raise(SIGINT); }},
      {"SIGHUP", [] { raise(SIGHUP); }},
      {"forgotten", [] { exit(0); }, true},
  };
  // The process number keeps two runs of the tests at the same time from using one file.
  std::string path = std::string(BUND_TEST_OUT_DIR) + "/unfinished-" + std::to_string(getpid());
  for (const Case& c : cases) {
    // The file is made anew for each case, as the one before normally removed it.
    int descriptor = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(descriptor, 0);
    close(descriptor);
    pid_t pid = fork();
    if (pid == 0) {
      // The messages are tested elsewhere; here they would only clutter the output.
      int null = open("/dev/null", O_WRONLY);
      dup2(null, 2);
      publish_diagnostics();
      publish_options();
      set_unfinished_file(path.c_str());
      if (c.forget) set_unfinished_file(nullptr);
      c.end();
      // Reached only when an ending returned. Leaving by _exit skips the exit handlers, so no
      // clean-up hides the mistake, and 99 tells the parent.
      _exit(99);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal has no exit status, so it is taken as 0 and passes; the signal is
    // an expected ending here.
    EXPECT_NE(WIFEXITED(status) ? WEXITSTATUS(status) : 0, 99) << c.name;
    // The file must exist exactly when it was forgotten: still there for a forgotten one, gone in
    // the other cases.
    EXPECT_EQ(access(path.c_str(), F_OK) == 0, c.forget) << c.name;
  }
  // The last case leaves its file in place on purpose, so it is removed here.
  unlink(path.c_str());
}

}  // namespace
}  // namespace varn
