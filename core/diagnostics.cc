#include "core/diagnostics.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/parameters.h"
#include "options/options.h"
#include "options/plugin.h"

namespace varn {

const char* invocation_name;

namespace {

constexpr Check_site no_diagnostics_site{"core/diagnostics.cc", 60, "report_error"};

// The record that error, warning and fatal reports name the program by.
Diagnostics& published() {
  Diagnostics* diagnostics = Run_context::published_errors();
  VARN_CHECK(diagnostics != nullptr, no_diagnostics_site);
  return *diagnostics;
}

void print_report(const char* prefix, const char* name, const char* format, va_list args) {
  fprintf(stderr, prefix, name);
  vfprintf(stderr, format, args);
  fputc('\n', stderr);
}

// Read by a signal handler, so only ever swapped whole.
std::atomic<const char*> unfinished_file{nullptr};

// Async-signal-safe: it only swaps and unlinks.
void remove_unfinished_file() {
  const char* path = unfinished_file.exchange(nullptr);
  if (path != nullptr) unlink(path);
}

void remove_unfinished_file_and_reraise(int signal_number) {
  int saved_errno = errno;
  remove_unfinished_file();
  errno = saved_errno;
  // The handler was reset to the default action on entry, and the signal is
  // not blocked inside it: raising it again ends the process as it would
  // have ended without the handler.
  raise(signal_number);
}

// Every signal whose default action ends the process (SIGKILL, which
// cannot be caught, aside): from the terminal, another process, a closed
// pipe, a timer, a resource limit, a refused system call, and also the
// faults (a file mapped for reading cut short under the run gives SIGBUS).
// The handler only swaps a pointer and unlinks, and the signal then ends
// the process as it would have; a debugger still sees the fault first, and
// a sanitizer that has taken a signal for its reports keeps it.  The
// real-time signals, which end the process too, are added to these.
constexpr int ending_signal_table[] = {
    SIGHUP,    SIGINT,  SIGQUIT, SIGILL,    SIGTRAP, SIGABRT, SIGBUS,
    SIGFPE,    SIGUSR1, SIGSEGV, SIGUSR2,   SIGPIPE, SIGALRM, SIGTERM,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
    SIGIO,     SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF,
#ifdef SIGPWR
    SIGPWR,
#endif
    SIGSYS,
};

// Whether the disposition of SIGNAL_NUMBER ends the process: its default
// action, or the handler that removes the unfinished file first.
bool disposition_ends_process(int signal_number) {
  struct sigaction current;
  if (sigaction(signal_number, nullptr, &current) != 0) return false;
  if ((current.sa_flags & SA_SIGINFO) != 0) return false;
  return current.sa_handler == SIG_DFL || current.sa_handler == remove_unfinished_file_and_reraise;
}

void install_unfinished_file_removal() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  atexit(remove_unfinished_file);
  sigset_t ending;
  fill_ending_signals(&ending);
  for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
    if (sigismember(&ending, signal_number) != 1) continue;
    struct sigaction previous;
    // A signal ignored by whoever started the run (nohup, or a parent that
    // ignores SIGPIPE) stays ignored, and one that has a handler keeps it.
    if (sigaction(signal_number, nullptr, &previous) != 0 ||
        (previous.sa_flags & SA_SIGINFO) != 0 || previous.sa_handler != SIG_DFL)
      continue;
    struct sigaction action = {};
    action.sa_handler = remove_unfinished_file_and_reraise;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND | SA_NODEFER;
    sigaction(signal_number, &action, nullptr);
  }
}

}  // namespace

void Diagnostics::increment_counter(int* counter) {
  // Before the options are published the threads setting is unknown, and
  // nothing can run concurrently yet.
  if (Run_context::published_options() == nullptr) {
    ++*counter;
    return;
  }
  lock_initialize_.initialize();
  Optional_lock_guard guard(lock_);
  ++*counter;
}

void report_debug(Diagnostics* diagnostics, const char* format, ...) {
  va_list args;
  va_start(args, format);
  print_report(_("%s: "), diagnostics->program_name(), format, args);
  va_end(args);
}

void report_info(const char* format, ...) {
  va_list args;
  va_start(args, format);
  vfprintf(stderr, format, args);
  fputc('\n', stderr);
  va_end(args);
}

void vreport_error(const char* format, va_list args) {
  Diagnostics& diagnostics = published();
  print_report(_("%s: error: "), diagnostics.program_name(), format, args);
  diagnostics.increment_errors();
}

void vreport_warning(const char* format, va_list args) {
  Diagnostics& diagnostics = published();
  print_report(_("%s: warning: "), diagnostics.program_name(), format, args);
  diagnostics.increment_warnings();
}

void vreport_fatal(const char* format, va_list args) {
  print_report(_("%s: fatal error: "), published().program_name(), format, args);
  exit_with_cleanup(1);
}

void report_error(const char* format, ...) {
  va_list args;
  va_start(args, format);
  vreport_error(format, args);
  va_end(args);
}

void report_warning(const char* format, ...) {
  va_list args;
  va_start(args, format);
  vreport_warning(format, args);
  va_end(args);
}

void report_fatal(const char* format, ...) {
  va_list args;
  va_start(args, format);
  vreport_fatal(format, args);
}

void report_fatal_exit2(const char* format, ...) {
  va_list args;
  va_start(args, format);
  print_report(_("%s: fatal error: "), published().program_name(), format, args);
  va_end(args);
  exit_with_cleanup(2);
}

void write_out_of_memory_report() {
  // Whatever fails to allocate while the process ends after the report
  // (a handler run at exit) ends it at once, without a second report.
  static std::atomic<bool> reported{false};
  if (reported.exchange(true)) _exit(1);
  // No allocation, no catalogue and no buffered output: memory is exhausted.
  const char* name = invocation_name != nullptr ? invocation_name : "";
  if (write(2, name, strlen(name)) >= 0) {
    const char text[] = ": out of memory\n";
    ssize_t ignored = write(2, text, sizeof text - 1);
    (void)ignored;
  }
}

void report_out_of_memory() {
  write_out_of_memory_report();
  exit_with_cleanup(1);
}

unsigned char* new_bytes_or_die(uint64_t size) {
  unsigned char* bytes =
      size <= SIZE_MAX ? new (std::nothrow) unsigned char[size == 0 ? 1 : size] : nullptr;
  if (bytes == nullptr) report_out_of_memory();
  return bytes;
}

void report_internal_error(const char* file, int line, const char* function) {
  fprintf(stderr, _("%s: internal error in %s, at %s:%d\n"), invocation_name, function, file, line);
  exit_with_cleanup(1);
}

void fill_ending_signals(sigset_t* set) {
  sigemptyset(set);
  for (int signal_number : ending_signal_table) sigaddset(set, signal_number);
  for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number)
    sigaddset(set, signal_number);
}

bool ending_signal_waits(const sigset_t& blocked_before) {
  sigset_t ending, pending;
  fill_ending_signals(&ending);
  if (sigpending(&pending) != 0) return false;
  for (int signal_number = 1; signal_number < NSIG; ++signal_number)
    if (sigismember(&ending, signal_number) == 1 && sigismember(&pending, signal_number) == 1 &&
        sigismember(&blocked_before, signal_number) != 1 && disposition_ends_process(signal_number))
      return true;
  return false;
}

void set_unfinished_file(const char* path) {
  if (path != nullptr) install_unfinished_file_removal();
  unfinished_file.store(path);
}

int errors_so_far() {
  const Diagnostics* diagnostics = Run_context::published_errors();
  return diagnostics != nullptr ? diagnostics->error_count() : 0;
}

void exit_with_cleanup(int status) {
  remove_unfinished_file();
  const General_options* options = Run_context::published_options();
  if (options != nullptr && options->plugin_host != nullptr) options->plugin_host->cleanup();
  exit(status);
}

}  // namespace varn
