// The package takes the output name only when the build has finished: a
// rebuild that fails in any way (an input missing or corrupt, an error, a
// write error, a full file system, a signal) leaves the earlier package byte
// for byte and no other new file in the directory; a finished one replaces
// it.  Each case runs on both roads to the name: the tool itself, whose file
// has no name until it is linked in, and the tool as it runs with the named
// temporary file that file systems without unnamed files get.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/elf_file.h"
#include "support/hang_guard.h"
#include "support/run.h"
#include "tool/child_helper.h"
#include "tool/package_helper.h"

namespace {

using varn_test::names_in;
using varn_test::read_bytes;
using varn_test::Road;
using varn_test::roads;
using varn_test::write_bytes;

const std::string bund = BUND_PATH;
const std::string fixtures = std::string(BUND_TEST_OUT_DIR) + "/";
const std::string many = fixtures + "many/";
constexpr int many_units = 200;

bool is_named(const Road& road) { return std::string(road.name) == "named"; }

// A build started in a child on ROAD, its standard error to ERR_PATH;
// IN_CHILD runs in the child first.
pid_t start_build(const Road& road, const std::string& dir, const std::vector<std::string>& args,
                  const std::string& err_path, const std::function<void()>& in_child) {
  // Emptied before the child starts, so that nothing of an earlier run is
  // taken for this one's.
  int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  pid_t pid = varn_test::start_tool(road.tool, args, dir, -1, err, in_child);
  if (err >= 0) close(err);
  return pid;
}

struct Outcome {
  int status = -1;  // exit status, or 128 + the signal that ended the build
  std::string err;
};

Outcome finish_build(pid_t pid, const std::string& err_path) {
  Outcome outcome;
  outcome.status = varn_test::wait_for(pid);
  outcome.err = read_bytes(err_path);
  return outcome;
}

// The error file of a case: outside the case's directory, which must hold
// nothing new afterwards.
std::string err_path_of(const std::string& dir) { return dir + ".err"; }

// A good package of one object, the earlier package of every case; made
// once in each test's process.
const std::string& earlier_package() {
  static const std::string bytes = [] {
    std::string path = std::string(BUND_TEST_OUT_DIR) + "/output-file-earlier-" +
                       std::to_string(getpid()) + ".bund";
    auto r = varn_test::run_program({bund, "-o", path, fixtures + "pkg/plain/pkg_main.dwo"});
    EXPECT_EQ(r.status, 0) << r.err;
    std::string package = read_bytes(path);
    unlink(path.c_str());
    return package;
  }();
  return bytes;
}

// The units of the many-unit program named in an argument file, COPIES
// times over: a build long enough to be caught in the middle.
std::string many_inputs(const std::string& dir, int copies) {
  std::string list;
  for (int copy = 0; copy < copies; ++copy)
    for (int unit = 0; unit < many_units; ++unit)
      list += many + "u" + std::to_string(unit) + ".dwo\n";
  write_bytes(dir + "/../inputs.list", list);
  return "@" + dir + "/../inputs.list";
}

struct Case {
  const char* name;
  // Makes what the case needs in its directory (which holds out.bund, the
  // earlier package) and returns the arguments after the tool's name.
  std::function<std::vector<std::string>(const std::string& dir)> make;
  // All that the build prints on standard error, a pattern in which "@"
  // stands for the tool's name; empty for a build ended by a signal.
  std::string message;
  int signal = 0;         // sent once the build is under way
  std::string under_way;  // the text on standard error that shows it
  std::function<void()> in_child = nullptr;
};

// A corrupt copy of a good object, made in DIR.
std::string corrupt_object(const std::string& dir) {
  std::string bytes = read_bytes(fixtures + "pkg/plain/pkg_names.dwo");
  bytes.resize(bytes.size() / 2);
  write_bytes(dir + "/../cut.dwo", bytes);
  return dir + "/../cut.dwo";
}

// An object whose string offsets point past its strings: a counted error.
std::string object_with_error(const std::string& dir) {
  varn_test::Elf_file object;
  EXPECT_TRUE(varn_test::read_elf(fixtures + "pkg/plain/pkg_names.dwo", &object));
  varn_test::put32(&object.find(".debug_str_offsets.dwo")->data, 4, 0x7fffffff);
  varn_test::write_elf(dir + "/../offsets.dwo", object);
  return dir + "/../offsets.dwo";
}

// A FIFO that no one writes: the build waits at it, under way, until the
// signal comes.
std::string waiting_input(const std::string& dir) {
  std::string fifo = dir + "/../waiting.dwo";
  unlink(fifo.c_str());
  EXPECT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  return fifo;
}

const std::string good = fixtures + "pkg/plain/pkg_shapes.dwo";

std::vector<Case> cases() {
  std::vector<Case> list = {
      {"missing-input",
       [](const std::string&) {
         return std::vector<std::string>{"-o", "out.bund", good, "gone.dwo"};
       },
       "@: error: cannot open gone.dwo: No such file or directory\n"
       "@: fatal error: gone.dwo: can't open\n",
       0, ""},
      {"corrupt-input",
       [](const std::string& d) {
         return std::vector<std::string>{"-o", "out.bund", good, corrupt_object(d)};
       },
       "@: fatal error: .*cut.dwo: attempt to map [0-9]+ bytes at offset [0-9]+ exceeds size of "
       "file; the file may be corrupt\n",
       0, ""},
      {"counted-error",
       [](const std::string& d) {
         return std::vector<std::string>{"-o", "out.bund", good, object_with_error(d)};
       },
       "@: error: .*offsets.dwo: entry 1 of section '.debug_str_offsets.dwo' points past the end "
       "of the string section \\(offset 0x7fffffff, size 0x[0-9a-f]+\\)\n",
       0, ""},
      // A limit on the size of files that the build may write.
      {"write-error",
       [](const std::string& d) {
         return std::vector<std::string>{"-o", "out.bund", many_inputs(d, 1)};
       },
       "@: fatal error: out.bund: error writing section '[^']+': File too large\n", 0, "",
       [] {
         signal(SIGXFSZ, SIG_IGN);
         struct rlimit limit = {64 << 10, 64 << 10};
         setrlimit(RLIMIT_FSIZE, &limit);
       }},
  };
  for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
    list.push_back(
        {signal_number == SIGTERM  ? "sigterm-waiting"
         : signal_number == SIGINT ? "sigint-waiting"
                                   : "sighup-waiting",
         [](const std::string& d) {
           return std::vector<std::string>{"-v", "-o", "out.bund", good, waiting_input(d)};
         },
         "", signal_number, "waiting.dwo\n"});
  }
  // Caught in the middle of a long build, whatever it is doing then.
  list.push_back({"sigterm-busy",
                  [](const std::string& d) {
                    return std::vector<std::string>{"-v", "-o", "out.bund", many_inputs(d, 200)};
                  },
                  "", SIGTERM, "u50.dwo\n"});
  return list;
}

// Runs CASE_ on ROAD in DIR, whose out.bund holds the earlier package, and
// checks that the package and the directory are as they were.
void run_case(const Case& c, const Road& road, const std::string& dir) {
  SCOPED_TRACE(std::string(c.name) + " on the " + road.name + " road");
  write_bytes(dir + "/out.bund", earlier_package());
  std::vector<std::string> args = c.make(dir);
  std::set<std::string> before = names_in(dir);
  std::string err_path = err_path_of(dir);
  pid_t pid = start_build(road, dir, args, err_path, c.in_child);
  if (c.signal != 0) {
    auto deadline = std::chrono::steady_clock::now() + varn_test::hang_guard;
    while (read_bytes(err_path).find(c.under_way) == std::string::npos &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Still running, and with its package under way: on the named road
    // under a name of its own.
    ASSERT_EQ(waitpid(pid, nullptr, WNOHANG), 0) << "the build ended before the signal";
    EXPECT_EQ(names_in(dir).size(), before.size() + (is_named(road) ? 1 : 0));
    kill(pid, c.signal);
  }
  Outcome outcome = finish_build(pid, err_path);
  if (c.signal != 0) {
    EXPECT_EQ(outcome.status, 128 + c.signal) << outcome.err;
  } else {
    EXPECT_EQ(outcome.status, 1);
    std::string pattern = varn_test::with_tool_name(c.message, road.tool);
    EXPECT_TRUE(std::regex_match(outcome.err, std::regex(pattern))) << outcome.err;
  }
  EXPECT_TRUE(read_bytes(dir + "/out.bund") == earlier_package()) << "the earlier package changed";
  EXPECT_EQ(names_in(dir), before);
}

class Failed_build : public ::testing::TestWithParam<Road> {};

TEST_P(Failed_build, LeavesTheEarlierPackageAndNothingElse) {
  for (const Case& c : cases()) {
    std::string dir = varn_test::scratch_directory(std::string("output-file/") + GetParam().name +
                                                   "/" + c.name + "/dir");
    run_case(c, GetParam(), dir);
  }
}

// On a file system too small for the new package.  Needs the right to
// mount: the test takes a mount namespace of its own for it.
TEST_P(Failed_build, OnAFullFileSystem) {
  std::string dir =
      varn_test::scratch_directory(std::string("output-file/") + GetParam().name + "/full/dir");
  if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    GTEST_SKIP() << "no mount namespace of its own for a small file system: " << strerror(errno);
  // Room for the earlier package and not much more.
  std::string size = "size=" + std::to_string(earlier_package().size() + (64 << 10));
  if (mount("tmpfs", dir.c_str(), "tmpfs", 0, size.c_str()) != 0)
    GTEST_SKIP() << "no small file system: " << strerror(errno);
  Case full = {"full-file-system",
               [](const std::string& d) {
                 return std::vector<std::string>{"-o", "out.bund", many_inputs(d, 1)};
               },
               "@: fatal error: out.bund: (error writing section '[^']+'|error closing the "
               "package): No space left on device\n",
               0, ""};
  run_case(full, GetParam(), dir);
  umount(dir.c_str());
}

class Finished_build : public ::testing::TestWithParam<Road> {};

// What a user expects of a finished build: the package replaces the earlier
// one with the mode of a new file, through a symbolic link the file it
// points to, and a device is written as it is.
TEST_P(Finished_build, PutsThePackageInPlace) {
  const Road& road = GetParam();
  std::string top =
      varn_test::scratch_directory(std::string("output-file/") + road.name + "/finished");
  std::string dir = top + "/dir", elsewhere = top + "/elsewhere";
  mkdir(dir.c_str(), 0755);
  mkdir(elsewhere.c_str(), 0755);
  std::vector<std::string> inputs = {fixtures + "pkg/plain/pkg_main.dwo", good};
  auto build = [&](const std::string& output) {
    std::vector<std::string> args = {"-o", output};
    args.insert(args.end(), inputs.begin(), inputs.end());
    std::string err_path = top + "/err";
    return finish_build(start_build(road, dir, args, err_path, [] { umask(027); }), err_path);
  };
  Outcome fresh = build("fresh.bund");
  ASSERT_EQ(fresh.status, 0) << fresh.err;
  EXPECT_EQ(fresh.err, "");
  std::string package = read_bytes(dir + "/fresh.bund");
  ASSERT_GT(package.size(), 52u);
  EXPECT_EQ(package.compare(0, 4,
                            "\x7f"
                            "ELF"),
            0);

  // Over an earlier package that only its owner could read.
  write_bytes(dir + "/out.bund", earlier_package());
  chmod((dir + "/out.bund").c_str(), 0600);
  Outcome replaced = build("out.bund");
  ASSERT_EQ(replaced.status, 0) << replaced.err;
  EXPECT_TRUE(read_bytes(dir + "/out.bund") == package);
  struct stat status;
  ASSERT_EQ(stat((dir + "/out.bund").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0640u);

  // Through a symbolic link to a package in another directory.
  write_bytes(elsewhere + "/real.bund", earlier_package());
  ASSERT_EQ(symlink("../elsewhere/real.bund", (dir + "/link.bund").c_str()), 0);
  Outcome linked = build("link.bund");
  ASSERT_EQ(linked.status, 0) << linked.err;
  ASSERT_EQ(lstat((dir + "/link.bund").c_str(), &status), 0);
  EXPECT_TRUE(S_ISLNK(status.st_mode));
  EXPECT_TRUE(read_bytes(elsewhere + "/real.bund") == package);

  Outcome device = build("/dev/null");
  EXPECT_EQ(device.status, 0) << device.err;
  ASSERT_EQ(stat("/dev/null", &status), 0);
  EXPECT_TRUE(S_ISCHR(status.st_mode));

  EXPECT_EQ(names_in(dir), (std::set<std::string>{"fresh.bund", "link.bund", "out.bund"}));
  EXPECT_EQ(names_in(elsewhere), std::set<std::string>{"real.bund"});
}

// A SIGTERM, SIGINT or SIGHUP that comes while the package takes its name:
// before the rename the run stops with the earlier package in place; once
// the rename has put the new package there the run is finished, and exits
// 0.  A system-call tracer delivers the signal as the call is made.
TEST(Late_signal, AfterTheRenameTheRunIsFinished) {
  if (varn_test::run_program({"strace", "-o", "/dev/null", "true"}).status != 0)
    GTEST_SKIP() << "no strace that can trace a child here";
  std::string top = varn_test::scratch_directory("output-file/late-signal");
  std::string dir = top + "/dir";
  mkdir(dir.c_str(), 0755);
  std::vector<std::string> inputs = {fixtures + "pkg/plain/pkg_main.dwo", good};
  std::vector<std::string> reference_args = {bund, "-o", top + "/reference.bund"};
  reference_args.insert(reference_args.end(), inputs.begin(), inputs.end());
  auto made = varn_test::run_program(reference_args);
  ASSERT_EQ(made.status, 0) << made.err;
  const std::string package = read_bytes(top + "/reference.bund");
  // The sanitizer's leak check cannot run under a tracer.
  const char* sanitizer_options = getenv("ASAN_OPTIONS");
  std::string no_leak_check =
      "ASAN_OPTIONS=" + std::string(sanitizer_options != nullptr ? sanitizer_options : "") +
      ":detect_leaks=0";
  struct Point {
    const char* call;
    bool finished;  // the package has its name when the signal comes
  };
  for (Point point : {Point{"linkat", false}, Point{"rename", true}}) {
    for (auto [signal_name, signal_number] :
         {std::pair{"TERM", SIGTERM}, std::pair{"INT", SIGINT}, std::pair{"HUP", SIGHUP}}) {
      SCOPED_TRACE(std::string("SIG") + signal_name + " at " + point.call);
      write_bytes(dir + "/out.bund", earlier_package());
      std::string trace = std::string("trace=") + point.call;
      std::string inject =
          std::string("inject=") + point.call + ":signal=" + signal_name + ":when=1";
      std::vector<std::string> args = {"env",       no_leak_check, "strace", "-o",
                                       "/dev/null", "-e",          trace,    "-e",
                                       inject,      bund,          "-o",     "out.bund"};
      args.insert(args.end(), inputs.begin(), inputs.end());
      auto run = varn_test::run_program(args, dir);
      if (point.finished) {
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_TRUE(read_bytes(dir + "/out.bund") == package) << "not the new package";
      } else {
        EXPECT_EQ(run.status, 128 + signal_number) << run.err;
        EXPECT_TRUE(read_bytes(dir + "/out.bund") == earlier_package())
            << "the earlier package changed";
      }
      EXPECT_EQ(names_in(dir), std::set<std::string>{"out.bund"});
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Roads, Finished_build, ::testing::ValuesIn(roads()),
                         [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(Roads, Failed_build, ::testing::ValuesIn(roads()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
