// Every signal whose default action ends the process ends a build as
// SIGTERM does: the earlier package
// stays byte for byte and nothing else is left in the directory, whenever
// the signal comes before the package has its name; once it has it, the
// build is finished and exits 0.  A signal ignored when the build starts
// stays ignored.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/elf_file.h"
#include "support/run.h"
#include "support/sanitizer.h"
#include "tool/child_helper.h"
#include "tool/package_helper.h"

namespace {

using varn_test::names_in;
using varn_test::read_bytes;
using varn_test::Road;
using varn_test::roads;
using varn_test::write_bytes;

const std::string main_dwo = varn_test::plain_object("pkg_main");
const std::string shapes_dwo = varn_test::plain_object("pkg_shapes");
const std::string names_dwo = varn_test::plain_object("pkg_names");

struct Signal {
  std::string name;
  int number;
};

// The signals that end a build as SIGTERM does.  The sanitizer runtime
// takes SIGSEGV, SIGBUS and SIGFPE for its own reports, which the tool
// leaves to it, so in that build those three are not among them.
std::vector<Signal> ending_signals() {
  std::vector<Signal> list = {
      {"SIGHUP", SIGHUP},       {"SIGINT", SIGINT},     {"SIGQUIT", SIGQUIT},
      {"SIGILL", SIGILL},       {"SIGTRAP", SIGTRAP},   {"SIGABRT", SIGABRT},
      {"SIGPIPE", SIGPIPE},     {"SIGALRM", SIGALRM},   {"SIGTERM", SIGTERM},
      {"SIGUSR1", SIGUSR1},     {"SIGUSR2", SIGUSR2},   {"SIGSTKFLT", SIGSTKFLT},
      {"SIGIO", SIGIO},         {"SIGXCPU", SIGXCPU},   {"SIGXFSZ", SIGXFSZ},
      {"SIGVTALRM", SIGVTALRM}, {"SIGPROF", SIGPROF},   {"SIGPWR", SIGPWR},
      {"SIGSYS", SIGSYS},       {"SIGRTMIN", SIGRTMIN}, {"SIGRTMIN+1", SIGRTMIN + 1},
      {"SIGRTMAX", SIGRTMAX},
  };
  if (!varn_test::address_sanitized)
    list.insert(list.end(), {{"SIGSEGV", SIGSEGV}, {"SIGBUS", SIGBUS}, {"SIGFPE", SIGFPE}});
  return list;
}

// A good package of one object: the earlier package of every case.
const std::string& earlier_package() {
  static const std::string bytes =
      varn_test::package_of(BUND_PATH, {names_dwo}, std::string(BUND_TEST_OUT_DIR));
  return bytes;
}

// The package of the three objects, which a finished build makes.
const std::string& new_package() {
  static const std::string bytes = varn_test::package_of(
      BUND_PATH, {main_dwo, shapes_dwo, names_dwo}, std::string(BUND_TEST_OUT_DIR));
  return bytes;
}

// Whether PID has ended, without taking its status.
bool has_ended(pid_t pid) {
  siginfo_t info = {};
  return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == pid;
}

// Writes BYTES into FIFO once the build PID opens it to read; false when the
// build ends first.
bool feed_fifo(const std::string& fifo, pid_t pid, const std::string& bytes) {
  int descriptor;
  while ((descriptor = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0) {
    if (errno != ENXIO || has_ended(pid)) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  fcntl(descriptor, F_SETFL, fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
  bool written =
      write(descriptor, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  close(descriptor);
  return written;
}

// Reads from DESCRIPTOR into *TEXT until it holds LINE or the writer is gone.
void read_until(int descriptor, const std::string& line, std::string* text) {
  char buffer[4096];
  ssize_t n;
  while (text->find(line) == std::string::npos && (n = read(descriptor, buffer, sizeof buffer)) > 0)
    text->append(buffer, static_cast<size_t>(n));
}

enum class Cause {
  kill,         // sent by another process
  closed_pipe,  // a -v line written to a pipe that no one reads any more
};

struct Case {
  std::string name;
  int signal;
  Cause cause;
  bool ignored;  // ignored by whoever starts the build
};

// The build stops at a FIFO input, its package under way (on the named road
// under a name of its own), until the signal comes; then it goes on, when it
// can, with the FIFO's bytes.
void run_waiting_case(const Case& c, const Road& road) {
  SCOPED_TRACE(c.name + " on the " + road.name + " road");
  std::string dir =
      varn_test::scratch_directory(std::string("ending-signal/") + road.name + "/" + c.name) +
      "/dir";
  ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
  write_bytes(dir + "/out.bund", earlier_package());
  std::string fifo = dir + "/../waiting.dwo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  std::set<std::string> before = names_in(dir);

  int err[2];
  ASSERT_EQ(pipe2(err, O_CLOEXEC), 0);
  int signal_number = c.signal;
  bool ignored = c.ignored;
  pid_t pid = varn_test::start_tool(road.tool, {"-v", "-o", "out.bund", main_dwo, fifo, names_dwo},
                                    dir, -1, err[1], [signal_number, ignored] {
                                      if (ignored) signal(signal_number, SIG_IGN);
                                    });
  close(err[1]);
  std::string text;
  read_until(err[0], fifo + "\n", &text);
  ASSERT_NE(text.find(fifo + "\n"), std::string::npos) << text;
  ASSERT_FALSE(has_ended(pid)) << "the build ended before the signal";
  EXPECT_EQ(names_in(dir).size(), before.size() + (road.name == std::string("named") ? 1 : 0));

  if (c.cause == Cause::kill)
    kill(pid, c.signal);
  else
    close(err[0]);
  bool goes_on = c.ignored || c.cause == Cause::closed_pipe;
  if (goes_on) {
    EXPECT_TRUE(feed_fifo(fifo, pid, read_bytes(shapes_dwo)));
  }
  if (c.cause == Cause::kill) {
    read_until(err[0], "\x01", &text);
    close(err[0]);
  }
  int status = varn_test::wait_for(pid);

  if (c.ignored) {
    EXPECT_EQ(status, 0) << text;
    if (c.cause == Cause::kill) {
      EXPECT_EQ(text, main_dwo + "\n" + fifo + "\n" + names_dwo + "\n");
    }
    EXPECT_TRUE(read_bytes(dir + "/out.bund") == new_package()) << "not the new package";
  } else {
    EXPECT_EQ(status, 128 + c.signal) << text;
    EXPECT_TRUE(read_bytes(dir + "/out.bund") == earlier_package())
        << "the earlier package changed";
  }
  EXPECT_EQ(names_in(dir), before);
}

TEST(Ending_signal, WhileThePackageIsUnderWay) {
  ASSERT_FALSE(earlier_package().empty());
  ASSERT_FALSE(new_package().empty());
  std::vector<Case> cases;
  for (const Signal& s : ending_signals()) {
    cases.push_back({s.name, s.number, Cause::kill, false});
    cases.push_back({s.name + "-ignored", s.number, Cause::kill, true});
  }
  // bund -v ... 2>&1 | head: the reader has gone when the next line comes.
  cases.push_back({"closed-pipe", SIGPIPE, Cause::closed_pipe, false});
  cases.push_back({"closed-pipe-ignored", SIGPIPE, Cause::closed_pipe, true});
  for (const Road& road : roads())
    for (const Case& c : cases) run_waiting_case(c, road);
}

// A package past the limit on the size of files: the write raises SIGXFSZ,
// which ends the build as the signal from another process does.  (Ignored,
// the write fails instead and the build ends with a message.)
TEST(Ending_signal, AtTheFileSizeLimit) {
  std::string top = varn_test::scratch_directory("ending-signal/file-size");
  std::string list;
  for (int unit = 0; unit < 200; ++unit)
    list += std::string(BUND_TEST_OUT_DIR) + "/many/u" + std::to_string(unit) + ".dwo\n";
  write_bytes(top + "/inputs.list", list);
  for (const Road& road : roads()) {
    SCOPED_TRACE(std::string("on the ") + road.name + " road");
    std::string dir = top + "/" + road.name;
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    write_bytes(dir + "/out.bund", earlier_package());
    pid_t pid = varn_test::start_tool(road.tool, {"-o", "out.bund", "@" + top + "/inputs.list"},
                                      dir, -1, -1, [] {
                                        struct rlimit limit = {64 << 10, 64 << 10};
                                        setrlimit(RLIMIT_FSIZE, &limit);
                                      });
    EXPECT_EQ(varn_test::wait_for(pid), 128 + SIGXFSZ);
    EXPECT_TRUE(read_bytes(dir + "/out.bund") == earlier_package())
        << "the earlier package changed";
    EXPECT_EQ(names_in(dir), std::set<std::string>{"out.bund"});
  }
}

// The lines of a system-call trace.
std::vector<std::string> trace_lines(const std::string& path) {
  std::vector<std::string> lines;
  std::string text = read_bytes(path);
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  return lines;
}

// A signal that comes at the call that gives the package its temporary
// name stops the build with the earlier package in place; one that comes at
// the rename that gives it the output name finds the build finished.  A
// system-call tracer delivers the signal as the call returns.
TEST(Ending_signal, AtTheCallsAroundTheName) {
  if (varn_test::run_program({"strace", "-o", "/dev/null", "true"}).status != 0)
    GTEST_SKIP() << "no strace that can trace a child here";
  std::string top = varn_test::scratch_directory("ending-signal/late");
  std::string dir = top + "/dir";
  ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
  std::vector<std::string> inputs = {main_dwo, shapes_dwo};
  const std::string package = varn_test::package_of(BUND_PATH, inputs, top);
  ASSERT_FALSE(package.empty());
  std::string trace = top + "/trace";
  // The leak check cannot run under a tracer.
  const char* sanitizer = getenv("ASAN_OPTIONS");
  std::string sanitizer_options =
      std::string(sanitizer != nullptr ? sanitizer : "") + ":detect_leaks=0";
  auto traced = [&](const Road& road, const std::string& call, const std::string& inject) {
    // What an earlier case left, should the tool leave anything, is not
    // this case's.
    for (const std::string& name : names_in(dir)) unlink((dir + "/" + name).c_str());
    write_bytes(dir + "/out.bund", earlier_package());
    std::vector<std::string> args = {"-o", trace, "-e", "trace=" + call};
    if (!inject.empty()) args.insert(args.end(), {"-e", "inject=" + call + ":" + inject});
    args.insert(args.end(), {road.tool, "-o", "out.bund"});
    args.insert(args.end(), inputs.begin(), inputs.end());
    int err = open((top + "/err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    pid_t pid = varn_test::start_tool("strace", args, dir, -1, err, [&sanitizer_options] {
      setenv("ASAN_OPTIONS", sanitizer_options.c_str(), 1);
    });
    close(err);
    return varn_test::wait_for(pid);
  };

  struct Point {
    const Road& road;
    std::string call;
    std::string mark;  // what the call's line in the trace holds
    bool finished;     // the package has its name when the signal comes
    int when = 1;      // the call's number among the calls of its name
  };
  const Road& unnamed = roads()[0];
  const Road& named = roads()[1];
  std::vector<Point> points = {
      {unnamed, "linkat", "linkat(", false},
      {unnamed, "rename", "rename(", true},
      {named, "openat", "O_EXCL", false},
      {named, "rename", "rename(", true},
  };
  // The named road's temporary file is made by one of many opens: its
  // number comes from a run without a signal.
  ASSERT_EQ(traced(named, "openat", ""), 0);
  std::vector<std::string> opens = trace_lines(trace);
  int number = 0;
  for (size_t i = 0; i < opens.size() && number == 0; ++i)
    if (opens[i].find("O_EXCL") != std::string::npos) number = static_cast<int>(i) + 1;
  ASSERT_NE(number, 0) << "no open makes the temporary file";
  points[2].when = number;

  for (const Point& point : points) {
    for (const Signal& s : ending_signals()) {
      SCOPED_TRACE(s.name + " at " + point.call + " on the " + point.road.name + " road");
      int status =
          traced(point.road, point.call,
                 "signal=" + std::to_string(s.number) + ":when=" + std::to_string(point.when));
      // The signal came where it was meant to: delivered right after the
      // call, or, once the package has its name, held until the end.
      std::vector<std::string> lines = trace_lines(trace);
      size_t at = 0;
      while (at < lines.size() && lines[at].rfind("--- SIG", 0) != 0) ++at;
      if (point.finished) {
        EXPECT_EQ(at, lines.size()) << read_bytes(trace);
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
          return line.find(point.mark) != std::string::npos;
        })) << read_bytes(trace);
      } else {
        EXPECT_TRUE(at > 0 && at < lines.size() &&
                    lines[at - 1].find(point.mark) != std::string::npos)
            << read_bytes(trace);
      }
      if (point.finished) {
        EXPECT_EQ(status, 0) << read_bytes(top + "/err");
        EXPECT_EQ(read_bytes(top + "/err"), "");
        EXPECT_TRUE(read_bytes(dir + "/out.bund") == package) << "not the new package";
      } else {
        EXPECT_EQ(status, 128 + s.number) << read_bytes(top + "/err");
        EXPECT_TRUE(read_bytes(dir + "/out.bund") == earlier_package())
            << "the earlier package changed";
      }
      EXPECT_EQ(names_in(dir), std::set<std::string>{"out.bund"});
    }
  }
}

}  // namespace
