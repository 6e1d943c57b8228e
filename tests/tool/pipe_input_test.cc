// Inputs that come through a pipe (a FIFO with a writer, a process
// substitution) are read once, whole: a build, the executable of -e and the
// package that --verify-only reads give exactly what the same bytes give
// from a regular file, and no run waits past the writer.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/elf_file.h"
#include "support/hang_guard.h"
#include "support/run.h"
#include "tool/package_helper.h"

namespace {

using varn_test::read_bytes;

const std::string bund = BUND_PATH;
const std::string fixtures = std::string(BUND_TEST_OUT_DIR) + "/";
const std::string many = fixtures + "many";
// Longer than any run takes; a run cut off here waited past its writer.
const std::string deadline_seconds = std::to_string(varn_test::hang_guard.count());
constexpr int timed_out = 124;

enum class Pipe { fifo, substitution };

struct Case {
  const char* name;
  // The arguments after the tool's name; "IN" stands for the input that
  // comes through the pipe.
  std::vector<std::string> args;
  std::string piped;      // the file whose bytes go through the pipe
  std::string directory;  // where the tool runs
  bool writes_package;    // the run writes out.bund in the case's directory
};

// Runs the tool with ARGS in C's directory, IN replaced by NAME, under the
// deadline.
varn_test::Run_result run_with(const Case& c, const std::string& name) {
  std::vector<std::string> argv = {"timeout", deadline_seconds, bund};
  for (const std::string& arg : c.args) argv.push_back(arg == "IN" ? name : arg);
  return varn_test::run_program(argv, c.directory);
}

// The same through a FIFO in DIR with a writer of its own.  Sets
// *WRITER_DONE when the writer had written everything by the end of the run.
varn_test::Run_result run_through_fifo(const Case& c, const std::string& dir, bool* writer_done) {
  std::string fifo = dir + "/input.fifo";
  unlink(fifo.c_str());
  EXPECT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  std::string bytes = read_bytes(c.piped);
  pid_t writer = fork();
  if (writer == 0) {
    int descriptor = open(fifo.c_str(), O_WRONLY);
    if (descriptor < 0) _exit(2);
    for (size_t done = 0; done < bytes.size();) {
      ssize_t n = write(descriptor, bytes.data() + done, bytes.size() - done);
      if (n <= 0) _exit(3);
      done += static_cast<size_t>(n);
    }
    _exit(0);
  }
  varn_test::Run_result result = run_with(c, fifo);
  // A run that read to the end saw the writer close, which it does as it
  // ends: a moment is left for its end to be seen.
  int wstatus = 0;
  pid_t ended = 0;
  for (int wait = 0; wait < 200 && ended == 0; ++wait) {
    ended = waitpid(writer, &wstatus, WNOHANG);
    if (ended == 0) usleep(10000);
  }
  *writer_done = ended == writer && WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0;
  if (!*writer_done) {
    // A writer that the run left waiting, or cut off.
    kill(writer, SIGKILL);
    waitpid(writer, nullptr, 0);
  }
  unlink(fifo.c_str());
  return result;
}

varn_test::Run_result run_through_substitution(const Case& c) {
  std::string command = "exec timeout " + deadline_seconds + " '" + bund + "'";
  for (const std::string& arg : c.args)
    command += arg == "IN" ? " <(cat '" + c.piped + "')" : " '" + arg + "'";
  return varn_test::run_program({"bash", "-c", command}, c.directory);
}

TEST(PipeInput, GivesWhatTheSameBytesFromAFileGive) {
  std::string dir = varn_test::scratch_directory("pipe-input");
  std::string out = dir + "/out.bund";
  std::string reference_package = dir + "/reference.bund";
  auto made = varn_test::run_program({bund, "-e", "prog", "-o", reference_package}, many);
  ASSERT_EQ(made.status, 0) << made.err;

  const std::vector<Case> cases = {
      // Followed by a file read ahead while the pipe is read.
      {"object",
       {"-o", out, "IN", fixtures + "pkg/plain/pkg_main.dwo"},
       fixtures + "pkg/plain/pkg_shapes.dwo",
       dir,
       true},
      {"executable", {"-e", "IN", "-o", out}, many + "/prog", many, true},
      {"verified package",
       {"--verify-only", "-e", "prog", "-o", "IN"},
       reference_package,
       many,
       false},
  };
  for (const Case& c : cases) {
    unlink(out.c_str());
    varn_test::Run_result expected = run_with(c, c.piped);
    ASSERT_EQ(expected.status, 0) << c.name << ": " << expected.err;
    std::string expected_package = c.writes_package ? read_bytes(out) : "";
    if (c.writes_package) {
      ASSERT_GT(expected_package.size(), 52u) << c.name;
    }
    for (Pipe pipe : {Pipe::fifo, Pipe::substitution}) {
      SCOPED_TRACE(std::string(c.name) +
                   (pipe == Pipe::fifo ? " through a FIFO" : " through a process substitution"));
      unlink(out.c_str());
      bool writer_done = true;
      varn_test::Run_result got =
          pipe == Pipe::fifo ? run_through_fifo(c, dir, &writer_done) : run_through_substitution(c);
      EXPECT_NE(got.status, timed_out) << "the run waited past the writer";
      EXPECT_EQ(got.status, expected.status) << got.err;
      EXPECT_EQ(got.out, expected.out);
      EXPECT_EQ(got.err, expected.err);
      EXPECT_TRUE(writer_done) << "the writer did not get rid of its bytes";
      if (c.writes_package) {
        EXPECT_TRUE(read_bytes(out) == expected_package) << "another package";
      }
    }
  }
}

}  // namespace
