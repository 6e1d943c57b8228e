// The tool run as a child for the tests of its output and signals.
#include "tool/child_helper.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "support/elf_file.h"
#include "support/hang_guard.h"
#include "support/run.h"

namespace varn_test {

const std::vector<Road>& roads() {
  static const std::vector<Road> list = {{"unnamed", BUND_PATH}, {"named", BUND_NAMED_ROAD_PATH}};
  return list;
}

// Returns the child's pid, or -1 if the fork fails; the caller reaps the child with wait_for. A
// negative out or err sends that stream to /dev/null. The child exits with 126 if its setup fails
// and 127 if the exec does.
pid_t start_tool(const std::string& tool, const std::vector<std::string>& args,
                 const std::string& dir, int out, int err, const std::function<void()>& in_child) {
  pid_t pid = fork();
  if (pid != 0) return pid;
  int null = open("/dev/null", O_RDWR);
  if (null < 0 || chdir(dir.c_str()) != 0) _exit(126);
  dup2(null, 0);
  dup2(out >= 0 ? out : null, 1);
  dup2(err >= 0 ? err : null, 2);
  setenv("LC_ALL", "C", 1);
  struct rlimit no_core = {0, 0};
  setrlimit(RLIMIT_CORE, &no_core);
  // Runs after the redirections and the core limit, so the hook can still change either for the
  // tool.
  if (in_child) in_child();
  std::vector<std::string> words = {tool};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers lead into words, which must not change from here to the exec.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  // A pending alarm outlives the exec: it ends a run that would never end
  // by itself, and measures nothing.
  alarm(static_cast<unsigned int>(hang_guard.count()));
  execvp(argv[0], argv.data());
  _exit(127);
}

// Folds both endings into one number, as a shell does: exit 1 gives 1, death by SIGALRM (14) gives
// 128 + 14 = 142. A failed wait gives -1.
int wait_for(pid_t pid) {
  int wstatus = 0;
  if (waitpid(pid, &wstatus, 0) != pid) return -1;
  return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
}

std::string plain_object(const std::string& source) {
  return std::string(BUND_TEST_OUT_DIR) + "/pkg/plain/" + source + ".dwo";
}

std::string with_tool_name(std::string text, const std::string& tool) {
  // The search resumes after the inserted name, so an '@' within the tool's path is not replaced
  // again.
  for (size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at + tool.size()))
    text.replace(at, 1, tool);
  return text;
}

std::string package_of(const std::string& tool, const std::vector<std::string>& inputs,
                       const std::string& dir) {
  // The pid keeps test processes that share dir from overwriting each other's package.
  std::string path = dir + "/reference-" + std::to_string(getpid()) + ".bund";
  std::vector<std::string> argv = {tool, "-o", path};
  argv.insert(argv.end(), inputs.begin(), inputs.end());
  Run_result run = run_program(argv);
  // A failed run yields an empty string.
  std::string bytes = run.status == 0 ? read_bytes(path) : std::string();
  unlink(path.c_str());
  return bytes;
}

}  // namespace varn_test
