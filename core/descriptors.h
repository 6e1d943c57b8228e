// The program-wide cache of the descriptors through which input files are
// read.  A reader that no longer needs its descriptor releases it here; if
// the same file is opened again before the descriptor was closed, the cache
// hands the same descriptor back without a system call.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/varn-threads.h"

namespace varn {

class Descriptors {
 public:
  Descriptors();
  // Frees the table; closes nothing.
  ~Descriptors() = default;
  Descriptors(const Descriptors&) = delete;
  Descriptors& operator=(const Descriptors&) = delete;

  // Opens NAME read-only, or hands back DESCRIPTOR (the number the caller
  // held before, or -1) when the cache still holds it open for that name.
  // Returns -1 with errno set on failure.
  int open(int descriptor, const char* name);

  // The caller no longer uses DESCRIPTOR; PERMANENT closes it now.
  void release(int descriptor, bool permanent);

  // Closes every released, idle read descriptor.
  void close_all();

  int open_count() const { return open_count_; }
  int limit() const { return limit_; }
  // The number of the most recently released descriptor, -1 when none.
  int free_stack_top() const { return stack_top_; }

 private:
  struct Open_descriptor {
    // The cache's own copy of the file's name; none when closed or empty.
    std::optional<std::string> name;
    int next_on_stack = -1;
    bool in_use = false;
    bool is_write = false;
    bool on_stack = false;
  };

  // Closes one released descriptor; called with the lock held.
  bool close_some_descriptor();
  // Takes entry N off the free stack.
  void unlink_from_stack(int n);
  // Closes entry N's descriptor, warning on failure.
  void close_entry(int n);

  Lock_handle* lock_;
  Initialize_lock lock_initialize_;
  std::vector<Open_descriptor> open_descriptors_;
  int stack_top_;
  int open_count_;
  int limit_;
};

// The one cache of the program, built first at start-up.
extern Descriptors descriptors;

}  // namespace varn
