// Runs a program as a child process and collects what it printed.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace varn_test {

struct Run_result {
  int status = -1;  // exit status, or 128 + signal number
  std::string out;
  std::string err;
};

inline std::string read_all(int fd) {
  std::string text;
  char buffer[4096];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
  return text;
}

// Runs ARGV[0] with the arguments ARGV, in DIRECTORY when it is not empty,
// with LC_ALL=C.  Standard output and error are read from temporary files so
// that large outputs cannot block the child.
inline Run_result run_program(const std::vector<std::string>& argv,
                              const std::string& directory = "") {
  Run_result result;
  char out_name[] = "/tmp/bund-test-out-XXXXXX";
  char err_name[] = "/tmp/bund-test-err-XXXXXX";
  int out_fd = mkstemp(out_name);
  int err_fd = mkstemp(err_name);
  unlink(out_name);
  unlink(err_name);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out_fd, 1);
    dup2(err_fd, 2);
    if (!directory.empty() && chdir(directory.c_str()) != 0) _exit(126);
    setenv("LC_ALL", "C", 1);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  lseek(out_fd, 0, SEEK_SET);
  lseek(err_fd, 0, SEEK_SET);
  result.out = read_all(out_fd);
  result.err = read_all(err_fd);
  close(out_fd);
  close(err_fd);
  return result;
}

// Runs a shell command line (for pipelines of the independent readers).
inline Run_result run_shell(const std::string& command, const std::string& directory = "") {
  return run_program({"/bin/sh", "-c", command}, directory);
}

}  // namespace varn_test
