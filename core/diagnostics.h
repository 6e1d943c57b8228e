// The reporters: debug, informational, error, warning, fatal and internal-error
// messages, and the orderly end of the process.
#pragma once

#include <signal.h>

#include <cstdarg>

#include "core/varn-threads.h"
#include "core/varn.h"

namespace varn {

// One per run: the invocation name and the counts of errors and warnings.
class Diagnostics {
 public:
  explicit Diagnostics(const char* program_name)
      : program_name_(program_name), lock_(nullptr), lock_initialize_(&lock_) {}
  Diagnostics(const Diagnostics&) = delete;
  Diagnostics& operator=(const Diagnostics&) = delete;

  const char* program_name() const { return program_name_; }
  int error_count() const { return error_count_; }
  int warning_count() const { return warning_count_; }

  void increment_errors() { increment_counter(&error_count_); }
  void increment_warnings() { increment_counter(&warning_count_); }

 private:
  void increment_counter(int* counter);

  const char* program_name_;
  Lock_handle* lock_;
  Initialize_lock lock_initialize_;
  int error_count_ = 0;
  int warning_count_ = 0;
};

#define VARN_PRINTF(format_index, first_argument) \
  __attribute__((format(printf, format_index, first_argument)))

// Callers pass their format through _() first; debug texts are not translated.
void report_debug(Diagnostics* diagnostics, const char* format, ...) VARN_PRINTF(2, 3);
void report_info(const char* format, ...) VARN_PRINTF(1, 2);
void report_error(const char* format, ...) VARN_PRINTF(1, 2);
void report_warning(const char* format, ...) VARN_PRINTF(1, 2);
[[noreturn]] void report_fatal(const char* format, ...) VARN_PRINTF(1, 2);
[[noreturn]] void report_fatal_exit2(const char* format, ...) VARN_PRINTF(1, 2);
[[noreturn]] void report_out_of_memory();
// The text of that report alone, for the allocation routines, which end the
// process themselves; every exhausted memory draws the one report.
void write_out_of_memory_report();

// SIZE bytes (at least one) from new[], for the caller to delete[]; when
// memory runs out the run ends with report_out_of_memory.
unsigned char* new_bytes_or_die(uint64_t size);

void vreport_error(const char* format, va_list args);
void vreport_warning(const char* format, va_list args);
[[noreturn]] void vreport_fatal(const char* format, va_list args);

// The number of errors reported in the run so far (0 before the
// diagnostics record is published).
int errors_so_far();

// Ends the process with STATUS after the clean-up that the run needs.
[[noreturn]] void exit_with_cleanup(int status);

// PATH names a file that the run is writing and has not put in place yet:
// should the process end before the run forgets it again (with null), the
// file is removed, so that a failed run leaves nothing behind.  That is done
// by exit_with_cleanup (so after every fatal, internal and out-of-memory
// report), by any other exit, and when one of the ending signals (below)
// ends the process.  The caller keeps the text alive until it forgets the
// file.
void set_unfinished_file(const char* path);

// Fills SET with the ending signals: every signal whose default action ends
// the process, the real-time ones among them (SIGKILL, which nothing can
// catch, aside).  One that is ignored, or has a handler, when the run first
// names an unfinished file keeps that disposition.
void fill_ending_signals(sigset_t* set);

// Whether an ending signal waits, blocked now but not in BLOCKED_BEFORE, that
// ends the process once it is let through.
bool ending_signal_waits(const sigset_t& blocked_before);

// A debug line of CATEGORY, printed only when the debug mask has it.
#define VARN_DEBUG(category, ...)                                                 \
  do {                                                                            \
    if (::varn::is_debugging_enabled(category))                                   \
      ::varn::report_debug(::varn::Run_context::published_errors(), __VA_ARGS__); \
  } while (0)

}  // namespace varn
