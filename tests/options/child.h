// Runs a piece of a test in a forked child and collects its exit status and
// what it printed, for code that publishes records or ends the process.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "support/run.h"

namespace varn_test {

// BODY runs in the child; when it returns, the child exits with status 0.
inline Run_result run_in_child(const std::function<void()>& body) {
  Run_result result;
  FILE* out = tmpfile();
  FILE* err = tmpfile();
  fflush(stdout);
  fflush(stderr);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fileno(out), 1);
    dup2(fileno(err), 2);
    body();
    exit(0);
  }
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  lseek(fileno(out), 0, SEEK_SET);
  lseek(fileno(err), 0, SEEK_SET);
  result.out = read_all(fileno(out));
  result.err = read_all(fileno(err));
  fclose(out);
  fclose(err);
  return result;
}

}  // namespace varn_test
