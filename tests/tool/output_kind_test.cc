// What the output may be: a regular file (or a name not taken yet) or a
// device that can seek, such as /dev/null.  Anything else cannot take a
// package, whose headers are written last, and is refused at once, without
// being opened for writing (a FIFO without a reader would make the build
// wait for ever), with status 1 and a message naming the output.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "support/elf_file.h"
#include "support/run.h"
#include "tool/child_helper.h"
#include "tool/package_helper.h"

namespace {

using varn_test::names_in;
using varn_test::read_bytes;

const std::vector<std::string> inputs = {varn_test::plain_object("pkg_main"),
                                         varn_test::plain_object("pkg_shapes")};

const std::string& package() {
  static const std::string bytes =
      varn_test::package_of(BUND_PATH, inputs, std::string(BUND_TEST_OUT_DIR));
  return bytes;
}

// What a case made for the build, and what it holds on to meanwhile.
struct Output {
  explicit Output(std::string name_ = "", int out_ = -1, int held_ = -1)
      : name(std::move(name_)), out(out_), held(held_) {}
  std::string name;  // the argument of -o
  int out;           // the build's standard output, -1 for /dev/null
  int held;          // the case's own end of a FIFO, pipe, socket or terminal
  std::string why;   // why the case cannot run here; empty when it can
};

struct Case {
  const char* name;
  std::function<Output(const std::string& dir)> make;
  // All that the build prints on standard error, "@" standing for the tool.
  std::string message;
  // What must hold of the output afterwards.
  std::function<void(const std::string& dir, const Output& output)> check;
};

const char fifo_message[] =
    "@: fatal error: out: not a regular file: a package cannot be written to a FIFO or pipe, "
    "which cannot seek\n";

void expect_type(const std::string& path, mode_t type) {
  struct stat status;
  ASSERT_EQ(lstat(path.c_str(), &status), 0) << path;
  EXPECT_EQ(status.st_mode & S_IFMT, type) << path;
}

// Nothing reached the case's end of the output.
void expect_nothing_written(const Output& output) {
  char byte;
  EXPECT_LE(read(output.held, &byte, 1), 0) << "the output was written";
}

std::vector<Case> cases() {
  return {
      {"fifo-without-reader",
       [](const std::string& dir) {
         EXPECT_EQ(mkfifo((dir + "/out").c_str(), 0644), 0);
         return Output{"out"};
       },
       fifo_message,
       [](const std::string& dir, const Output&) { expect_type(dir + "/out", S_IFIFO); }},
      {"fifo-with-reader",
       [](const std::string& dir) {
         EXPECT_EQ(mkfifo((dir + "/out").c_str(), 0644), 0);
         Output output{"out"};
         output.held = open((dir + "/out").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
         return output;
       },
       fifo_message,
       [](const std::string& dir, const Output& output) {
         expect_type(dir + "/out", S_IFIFO);
         expect_nothing_written(output);
       }},
      // bund -o /dev/stdout ... | ...
      {"stdout-pipe",
       [](const std::string&) {
         int ends[2];
         EXPECT_EQ(pipe2(ends, O_CLOEXEC), 0);
         fcntl(ends[0], F_SETFL, O_NONBLOCK);
         return Output{"/dev/stdout", ends[1], ends[0]};
       },
       "@: fatal error: /dev/stdout: not a regular file: a package cannot be written to a FIFO or "
       "pipe, which cannot seek\n",
       [](const std::string&, const Output& output) { expect_nothing_written(output); }},
      // bund -o /dev/stdout ... > out.bund
      {"stdout-file",
       [](const std::string& dir) {
         varn_test::write_bytes(dir + "/out.bund", "an earlier file");
         return Output{"/dev/stdout",
                       open((dir + "/out.bund").c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC)};
       },
       "",
       [](const std::string& dir, const Output&) {
         EXPECT_TRUE(read_bytes(dir + "/out.bund") == package()) << "not the package";
       }},
      {"dev-null", [](const std::string&) { return Output{"/dev/null"}; }, "",
       [](const std::string&, const Output&) { expect_type("/dev/null", S_IFCHR); }},
      {"socket",
       [](const std::string& dir) {
         Output output{"sock"};
         output.held = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
         sockaddr_un address = {};
         address.sun_family = AF_UNIX;
         std::string path = dir + "/sock";
         if (path.size() >= sizeof address.sun_path) {
           output.why = "the socket's path is too long";
           return output;
         }
         strcpy(address.sun_path, path.c_str());
         EXPECT_EQ(bind(output.held, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
         return output;
       },
       "@: fatal error: sock: not a regular file: a package cannot be written to a socket\n",
       [](const std::string& dir, const Output&) { expect_type(dir + "/sock", S_IFSOCK); }},
      {"directory",
       [](const std::string& dir) {
         EXPECT_EQ(mkdir((dir + "/sub").c_str(), 0755), 0);
         return Output{"sub"};
       },
       "@: fatal error: sub: not a regular file: a package cannot be written to a directory\n",
       [](const std::string& dir, const Output&) {
         expect_type(dir + "/sub", S_IFDIR);
         EXPECT_TRUE(names_in(dir + "/sub").empty());
       }},
      // A terminal: a device that cannot seek.
      {"terminal",
       [](const std::string&) {
         Output output;
         output.held = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
         if (output.held < 0 || grantpt(output.held) != 0 || unlockpt(output.held) != 0 ||
             ptsname(output.held) == nullptr) {
           output.why = "no terminal device here";
           return output;
         }
         output.name = ptsname(output.held);
         fcntl(output.held, F_SETFL, O_NONBLOCK);
         return output;
       },
       "@: fatal error: %: not a regular file: a package cannot be written to a device that cannot "
       "seek\n",
       [](const std::string&, const Output& output) { expect_nothing_written(output); }},
  };
}

TEST(Output_kind, RefusedAtOnceOrWritten) {
  ASSERT_FALSE(package().empty());
  for (const varn_test::Road& road : varn_test::roads()) {
    for (const Case& c : cases()) {
      SCOPED_TRACE(std::string(c.name) + " on the " + road.name + " road");
      std::string dir =
          varn_test::scratch_directory(std::string("output-kind/") + road.name + "/" + c.name);
      Output output = c.make(dir);
      if (!output.why.empty()) {
        std::cout << c.name << " skipped: " << output.why << "\n";
        if (output.held >= 0) close(output.held);
        continue;
      }
      std::set<std::string> before = names_in(dir);
      std::vector<std::string> args = {"-o", output.name};
      args.insert(args.end(), inputs.begin(), inputs.end());
      std::string err_path = dir + "/../" + c.name + ".err";
      int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      // The run ends by itself: the guard against a wait that never ends
      // is the tool's, of minutes.
      pid_t pid = varn_test::start_tool(road.tool, args, dir, output.out, err);
      close(err);
      if (output.out >= 0) close(output.out);
      int status = varn_test::wait_for(pid);
      std::string message = varn_test::with_tool_name(c.message, road.tool);
      size_t at = message.find('%');
      if (at != std::string::npos) message.replace(at, 1, output.name);
      EXPECT_EQ(status, message.empty() ? 0 : 1);
      EXPECT_EQ(read_bytes(err_path), message);
      c.check(dir, output);
      EXPECT_EQ(names_in(dir), before);
      if (output.held >= 0) close(output.held);
    }
  }
}

}  // namespace
