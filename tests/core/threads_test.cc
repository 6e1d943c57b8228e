/*
 * Checks that a once-object runs its body a single time, and that locks follow the threads option
 * and catch misuse. Tests that publish options or expect a fatal exit run their body in a child
 * process through EXPECT_EXIT, so the global state they set ends with the child. The child reports
 * through its exit status: 0 for success, 3 for a failed check, 1 for an internal error.
 */
#include "core/varn-threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

#include "core/diagnostics.h"
#include "core/parameters.h"
#include "options/options.h"

namespace varn {
namespace {

using ::testing::ExitedWithCode;

class Counting_once : public Once {
 public:
  // Atomic, so that if several threads did run the body at once, no increment would be lost and
  // the count would show it.
  std::atomic<int> runs{0};

 protected:
  void once_body(void*) override { ++runs; }
};

void publish(bool threads) {
  invocation_name = "bund";
  // Static, as are the options below, because Run_context gets their addresses and the tests rely
  // on them after this function returns.
  static Diagnostics diagnostics("bund");
  Run_context::set_errors(&diagnostics);
  static General_options options;
  options.threads.value = threads;
  Run_context::set_options(&options);
}

TEST(OnceTest, BodyRunsOnceBeforeOptionsArePublished) {
  Counting_once once;
  once.invoke_once(nullptr);
  once.invoke_once(nullptr);
  EXPECT_EQ(once.runs, 1);
  EXPECT_TRUE(once.done());
}

TEST(OnceDeathTest, BodyRunsOnceOnBothPaths) {
  for (bool threads : {false, true}) {
    EXPECT_EXIT(
        {
          publish(threads);
          Counting_once once;
          once.invoke_once(nullptr);
          once.invoke_once(nullptr);
          exit(once.runs == 1 ? 0 : 3);
        },
        ExitedWithCode(0), "");
  }
}

TEST(OnceDeathTest, ManyThreadsRunTheBodyOnce) {
  EXPECT_EXIT(
      {
        publish(true);
        for (int round = 0; round < 20; ++round) {
          // A fresh object each round gives the eight threads another first call to race for; a
          // used one would already be done.
          Counting_once once;
          std::vector<std::thread> threads;
          for (int i = 0; i < 8; ++i) threads.emplace_back([&] { once.invoke_once(nullptr); });
          for (std::thread& t : threads) t.join();
          if (once.runs != 1) exit(3);
        }
        exit(0);
      },
      ExitedWithCode(0), "");
}

// The second guard in each child can take the lock only because the first released it at the end
// of its scope.
TEST(LockDeathTest, LockKindFollowsTheThreadsOption) {
  for (bool threads : {false, true}) {
    EXPECT_EXIT(
        {
          publish(threads);
          Lock_handle* lock = nullptr;
          Initialize_lock initialize(&lock);
          initialize.initialize();
          bool kind_ok = threads ? dynamic_cast<Lock_impl_threads*>(lock->impl()) != nullptr
                                 : dynamic_cast<Lock_impl_nothreads*>(lock->impl()) != nullptr;
          { Optional_lock_guard guard(lock); }
          { Optional_lock_guard guard(lock); }
          exit(kind_ok ? 0 : 3);
        },
        ExitedWithCode(0), "");
  }
}

TEST(LockDeathTest, UnthreadedLockCatchesMisuse) {
  EXPECT_EXIT(
      {
        invocation_name = "bund";
        Lock_impl_nothreads lock;
        lock.acquire();
        lock.acquire();
      },
      ExitedWithCode(1), "^bund: internal error in acquire, at core/varn-threads.cc:55\n$");
  EXPECT_EXIT(
      {
        invocation_name = "bund";
        Lock_impl_nothreads lock;
        lock.release();
      },
      ExitedWithCode(1), "internal error in release, at core/varn-threads.cc:62\n$");
  // Deleting a held lock through the base pointer must still reach the derived destructor, which
  // makes the check.
  EXPECT_EXIT(
      {
        invocation_name = "bund";
        Lock_impl* lock = new Lock_impl_nothreads;
        lock->acquire();
        delete lock;
      },
      ExitedWithCode(1), "internal error in ~Lock_impl_nothreads, at core/varn-threads.cc:50\n$");
}

TEST(LockDeathTest, MakingALockBeforeOptionsIsAnInternalError) {
  EXPECT_EXIT(
      {
        invocation_name = "bund";
        Lock_handle* lock = nullptr;
        Initialize_lock initialize(&lock);
        initialize.initialize();
      },
      ExitedWithCode(1), "internal error in options, at core/parameters.h:92\n$");
}

}  // namespace
}  // namespace varn
