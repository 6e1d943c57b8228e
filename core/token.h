// Single-holder tokens that guard a file (its reader) or a list being built.
// With one thread a token is a checked ownership marker.
#pragma once

#include <cstdint>

#include "core/varn.h"

namespace varn {

// A unit of work that may hold a token; only its identity is used.
class Task;

// The marker with which the layout and script side locks input files; it
// must unlock them with the same marker.
inline const Task* all_ones_task() { return reinterpret_cast<const Task*>(~uintptr_t{0}); }

// Tasks waiting for a token.  Nothing ever waits here, so the list only
// checks that it is empty when it goes away.
class Task_list {
 public:
  Task_list() = default;
  ~Task_list() {
    static constexpr Check_site site{"core/token.h", 44, "~Task_list"};
    VARN_CHECK(head_ == nullptr && tail_ == nullptr, site);
  }
  Task_list(const Task_list&) = delete;
  Task_list& operator=(const Task_list&) = delete;

  bool empty() const { return head_ == nullptr; }

 private:
  const Task* head_ = nullptr;
  const Task* tail_ = nullptr;
};

class Task_token {
 public:
  explicit Task_token(bool is_blocker = false) : is_blocker_(is_blocker) {}
  ~Task_token() {
    static constexpr Check_site blockers_site{"core/token.h", 100, "~Task_token"};
    static constexpr Check_site writer_site{"core/token.h", 101, "~Task_token"};
    VARN_CHECK(blockers_ == 0, blockers_site);
    VARN_CHECK(writer_ == nullptr, writer_site);
  }
  Task_token(const Task_token&) = delete;
  Task_token& operator=(const Task_token&) = delete;

  bool is_blocker() const { return is_blocker_; }

  // True when no task holds the token.  Only a writer kind can be held.
  bool is_writable() const {
    static constexpr Check_site site{"core/token.h", 115, "is_writable"};
    VARN_CHECK(!is_blocker_, site);
    return writer_ == nullptr;
  }

  void add_writer(const Task* task) {
    static constexpr Check_site site{"core/token.h", 124, "add_writer"};
    VARN_CHECK(!is_blocker_ && writer_ == nullptr, site);
    writer_ = task;
  }

  void remove_writer(const Task* task) {
    static constexpr Check_site site{"core/token.h", 132, "remove_writer"};
    VARN_CHECK(!is_blocker_ && writer_ == task, site);
    writer_ = nullptr;
  }

  const Task* writer() const { return writer_; }

  // A blocker token is blocked while any blocker is outstanding.
  bool is_blocked() const {
    static constexpr Check_site site{"core/token.h", 171, "is_blocked"};
    VARN_CHECK(is_blocker_, site);
    return blockers_ > 0;
  }

  void add_blocker() {
    static constexpr Check_site site{"core/token.h", 177, "add_blocker"};
    VARN_CHECK(is_blocker_, site);
    ++blockers_;
  }

  void remove_blocker() {
    static constexpr Check_site site{"core/token.h", 184, "remove_blocker"};
    VARN_CHECK(is_blocker_ && blockers_ > 0, site);
    --blockers_;
  }

 private:
  bool is_blocker_;
  int blockers_ = 0;
  const Task* writer_ = nullptr;
  Task_list waiting_;
};

}  // namespace varn
