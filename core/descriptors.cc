/*
 * Caches open file descriptors so that a file released by one user can be taken up again without
 * another open call. The table is indexed by descriptor number, and released read descriptors are
 * also linked through it into a stack that ends at -1. An open first tries the number the caller
 * had before, then opens the file by name, closing released descriptors when the count reaches the
 * limit or the system runs out. A release normally leaves the file open. The table, stack, count
 * and limit are shared, and a lock guards them once it has been set up.
 */
#include "core/descriptors.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/diagnostics.h"
#include "core/parameters.h"

namespace varn {

namespace {

constexpr Check_site reuse_before_options_site{"core/descriptors.cc", 84, "open"};
constexpr Check_site reuse_range_site{"core/descriptors.cc", 93, "open"};
constexpr Check_site reuse_in_use_site{"core/descriptors.cc", 99, "open"};
constexpr Check_site release_range_site{"core/descriptors.cc", 200, "release"};
constexpr Check_site stack_link_site{"core/descriptors.cc", 243, "close_some_descriptor"};

// The cache's lock for one scope, which can be given back early so that no
// report that ends the process is made while the lock is held (the exit
// clean-up may need the cache).
class Cache_guard {
 public:
  // A null lock makes the guard do nothing, which covers opens made before the lock is set up.
  explicit Cache_guard(Lock_handle* lock) : lock_(lock) {
    if (lock_ != nullptr) lock_->acquire();
  }
  ~Cache_guard() { unlock(); }
  Cache_guard(const Cache_guard&) = delete;
  Cache_guard& operator=(const Cache_guard&) = delete;

  void unlock() {
    if (lock_ != nullptr) lock_->release();
    // Forgetting the lock keeps the destructor from releasing it a second time.
    lock_ = nullptr;
  }

 private:
  Lock_handle* lock_;
};

template <const Check_site& site>
[[noreturn]] void fail_unlocked(Cache_guard& guard) {
  guard.unlock();
  check_failed<site>();
}

const char* name_text(const std::optional<std::string>& name) { return name ? name->c_str() : ""; }

}  // namespace

// The reserve only sets memory aside: the table is still empty, so each number is out of range
// until an open has grown the table past it.
Descriptors::Descriptors()
    : lock_(nullptr), lock_initialize_(&lock_), stack_top_(-1), open_count_(0), limit_(8176) {
  open_descriptors_.reserve(128);
}

int Descriptors::open(int descriptor, const char* name) {
  if (Run_context::published_options() != nullptr) {
    lock_initialize_.initialize();
    // A tiny limit exercises the closing of released descriptors.
    if (is_debugging_enabled(DEBUG_FILES)) limit_ = 8;
  } else {
    VARN_CHECK(descriptor == -1, reuse_before_options_site);
  }

  if (descriptor != -1) {
    Cache_guard guard(lock_);
    if (descriptor < 0 || static_cast<size_t>(descriptor) >= open_descriptors_.size())
      fail_unlocked<reuse_range_site>(guard);
    Open_descriptor& entry = open_descriptors_[descriptor];
    // The number may since have been closed, which clears the name, or given to another file.
    // Either way the name does not match, and the file is opened afresh below, perhaps under a
    // different number.
    if (entry.name && *entry.name == name) {
      if (entry.in_use) fail_unlocked<reuse_in_use_site>(guard);
      entry.in_use = true;
      // An entry further down the stack stays linked; walks skip it while in use.
      if (stack_top_ == descriptor) {
        stack_top_ = entry.next_on_stack;
        entry.next_on_stack = -1;
        entry.on_stack = false;
      }
      VARN_DEBUG(DEBUG_FILES, "Reused existing descriptor %d for \"%s\"", descriptor, name);
      return descriptor;
    }
  }

  for (;;) {
    int n = ::open(name, O_RDONLY | O_CLOEXEC);
    if (n >= 0) {
      Cache_guard guard(lock_);
      // Growing can move the entries, so the reference is taken only afterwards. A first
      // descriptor of 3 gives a table of 67 entries.
      if (static_cast<size_t>(n) >= open_descriptors_.size()) open_descriptors_.resize(n + 64);
      Open_descriptor& entry = open_descriptors_[n];
      entry.name = name;
      entry.next_on_stack = -1;
      entry.in_use = true;
      entry.is_write = false;
      entry.on_stack = false;
      ++open_count_;
      // The new entry is marked in use, so it cannot be the one closed here. When nothing can be
      // closed, the open still succeeds and the count stays at or above the limit.
      if (open_count_ >= limit_) close_some_descriptor();
      VARN_DEBUG(DEBUG_FILES, "Opened new descriptor %d for \"%s\"", n, name);
      return n;
    }

    int error = errno;
    if (error == EMFILE || error == ENFILE) {
      Cache_guard guard(lock_);
      // Lowers the limit below what was just reached, so that later releases close files too: with
      // 100 open it becomes 84, and it never drops below 8 here. One descriptor is then closed and
      // the open retried.
      limit_ = std::max(open_count_ - 16, 8);
      if (!close_some_descriptor()) {
        guard.unlock();
        report_fatal(_("out of file descriptors and couldn't close any"));
      }
      continue;
    }

    if (descriptor != -1 && error == ENOENT) {
      Cache_guard guard(lock_);
      report_error(_("file %s was removed during the link"), name);
    }
    VARN_DEBUG(DEBUG_FILES, "Opened new descriptor %d for \"%s\"", -1, name);
    errno = error;
    return -1;
  }
}

// A release that is not permanent keeps the file open while the count is within the limit. Above
// it, a read descriptor is closed and a write descriptor is only marked free. A permanent release
// closes either kind.
void Descriptors::release(int descriptor, bool permanent) {
  Cache_guard guard(lock_);
  if (descriptor < 0 || static_cast<size_t>(descriptor) >= open_descriptors_.size())
    fail_unlocked<release_range_site>(guard);
  Open_descriptor& entry = open_descriptors_[descriptor];
  // The debug line names the file even when the entry is emptied below.
  std::optional<std::string> name = entry.name;

  if (!permanent && open_count_ <= limit_) {
    entry.in_use = false;
    // An entry reused from further down the stack is still linked, and pushing it again would
    // corrupt the chain.
    if (!entry.is_write && !entry.on_stack) {
      entry.next_on_stack = stack_top_;
      stack_top_ = descriptor;
      entry.on_stack = true;
    }
  } else if (!permanent && entry.is_write) {
    entry.in_use = false;
  } else {
    // The entry must leave the stack before it is emptied, as its number can come back for another
    // file.
    if (entry.on_stack) unlink_from_stack(descriptor);
    close_entry(descriptor);
    entry.name.reset();
    entry.in_use = false;
    --open_count_;
  }

  VARN_DEBUG(DEBUG_FILES, "Released descriptor %d for \"%s\"", descriptor, name_text(name));
}

// Links run one way, so the predecessor is found by walking from the top: taking 5 out of 7, 5, 3
// leaves 7, 3.
void Descriptors::unlink_from_stack(int n) {
  Open_descriptor& entry = open_descriptors_[n];
  if (stack_top_ == n) {
    stack_top_ = entry.next_on_stack;
  } else {
    for (int i = stack_top_; i != -1; i = open_descriptors_[i].next_on_stack) {
      if (open_descriptors_[i].next_on_stack == n) {
        open_descriptors_[i].next_on_stack = entry.next_on_stack;
        break;
      }
    }
  }
  entry.next_on_stack = -1;
  entry.on_stack = false;
}

// Leaves the count and the name to the caller, which must clear the name only after this call
// because the warning uses it.
void Descriptors::close_entry(int n) {
  if (::close(n) < 0)
    report_warning(_("while closing %s: %s"), name_text(open_descriptors_[n].name),
                   strerror(errno));
}

// Closes the released descriptor nearest the top, the caller holding the lock. With 9 (in use), 6,
// 4 on the stack, it closes 6 and links 9 to 4. Returns false when none can be closed.
bool Descriptors::close_some_descriptor() {
  int previous = -1;
  int i = stack_top_;
  while (i != -1) {
    // The callers hold the lock; a broken link means the table itself is
    // corrupt, and the exit clean-up must not touch it.
    if (i < 0 || static_cast<size_t>(i) >= open_descriptors_.size()) {
      if (lock_ != nullptr) lock_->release();
      check_failed<stack_link_site>();
    }
    Open_descriptor& entry = open_descriptors_[i];
    if (!entry.in_use && !entry.is_write) {
      close_entry(i);
      --open_count_;
      VARN_DEBUG(DEBUG_FILES, "Closed descriptor %d for \"%s\"", i, name_text(entry.name));
      entry.name.reset();
      if (previous == -1)
        stack_top_ = entry.next_on_stack;
      else
        open_descriptors_[previous].next_on_stack = entry.next_on_stack;
      entry.next_on_stack = -1;
      entry.on_stack = false;
      return true;
    }
    previous = i;
    i = entry.next_on_stack;
  }
  return false;
}

void Descriptors::close_all() {
  Cache_guard guard(lock_);
  // Walks the whole table, not the stack. Entries in use or open for writing keep their names and
  // stay counted.
  for (size_t i = 0; i < open_descriptors_.size(); ++i) {
    Open_descriptor& entry = open_descriptors_[i];
    if (entry.name && !entry.in_use && !entry.is_write) {
      int n = static_cast<int>(i);
      close_entry(n);
      --open_count_;
      VARN_DEBUG(DEBUG_FILES, "Closed descriptor %d for \"%s\" (close_all)", n,
                 entry.name->c_str());
      entry.name.reset();
    }
    // The free stack is emptied below, so nothing stays marked as on it.
    entry.next_on_stack = -1;
    // An entry still in use can then be pushed again when it is released.
    entry.on_stack = false;
  }
  stack_top_ = -1;
}

}  // namespace varn
