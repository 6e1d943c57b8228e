// The descriptor cache: reuse, the limit of 8 under the "files" debug bit,
// the free stack, running out of descriptors, and misuse.
#include "core/descriptors.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "core/elf_patch_helper.h"
#include "core/parameters.h"
#include "options/options.h"
#include "options/plugin.h"

namespace varn {
namespace {

using ::testing::ExitedWithCode;
using varn_test::publish_run;

// N small files with distinct names.
std::vector<std::string> make_files(const std::string& stem, int n) {
  std::vector<std::string> names;
  for (int i = 0; i < n; ++i) {
    // The number after the stem makes the names distinct, and each test uses its own stem, so
    // tests do not share files.
    names.push_back(varn_test::scratch_path(stem + std::to_string(i)));
    varn_test::write_file(names.back(), "x");
  }
  return names;
}

// Asks the system and not the cache, so the tests can tell a descriptor that was really closed
// from one the cache merely forgot. The number alone is looked at: a number that was closed and
// given out again counts as open.
bool is_open(int descriptor) { return fcntl(descriptor, F_GETFD) != -1; }

// A release with false leaves the descriptor open and idle. Opening again with the old number and
// the same name must give that number back. The pattern cannot compare the numbers in the three
// messages, so the child prints the comparison itself as "same=1".
TEST(DescriptorsDeathTest, AReleasedDescriptorIsHandedBackForTheSameName) {
  std::vector<std::string> files = make_files("reuse", 2);
  const std::string& a = files[0];
  EXPECT_EXIT(
      {
        publish_run("files");
        Descriptors cache;
        int n = cache.open(-1, a.c_str());
        cache.release(n, false);
        int again = cache.open(n, a.c_str());
        fprintf(stderr, "same=%d\n", again == n);
        exit(0);
      },
      ExitedWithCode(0),
      "^bund: Opened new descriptor ([0-9]+) for \"" + a +
          "\"\nbund: Released descriptor [0-9]+ for \"" + a +
          "\"\nbund: Reused existing descriptor [0-9]+ for \"" + a + "\"\nsame=1\n$");
}

// The number passed in is only a hint, and the name has to match as well. On a mismatch the old
// descriptor stays open and idle, so both count and open_count is 2.
TEST(DescriptorsDeathTest, AHeldNumberNamingAnotherFileOpensANewDescriptor) {
  std::vector<std::string> files = make_files("other", 2);
  EXPECT_EXIT(
      {
        publish_run("");
        Descriptors cache;
        int n = cache.open(-1, files[0].c_str());
        cache.release(n, false);
        int m = cache.open(n, files[1].c_str());
        exit(m >= 0 && m != n && is_open(n) && cache.open_count() == 2 ? 0 : 3);
      },
      ExitedWithCode(0), "^$");
}

// In the first child the stack of released entries is n[6], n[5], n[4] from the top when the
// eighth file comes. Eight opened less one closed leaves 7, and n[5] is the new top. The eighth
// file must have its number before n[6] is closed: the other way round it could be given that very
// number, and n[6] would look open. The second child also shows that a released descriptor is not
// reused when -1 is passed, even for the same name, so 8 + 1 = 9 are open.
TEST(DescriptorsDeathTest, TheFilesBitLimitsTheCacheToEight) {
  std::vector<std::string> files = make_files("limit", 8);
  // Seven open (the last three released), then an eighth: the most recently
  // released one is closed.
  EXPECT_EXIT(
      {
        publish_run("files");
        Descriptors cache;
        std::vector<int> n;
        for (int i = 0; i < 7; ++i) n.push_back(cache.open(-1, files[i].c_str()));
        for (int i = 4; i < 7; ++i) cache.release(n[i], false);
        int eighth = cache.open(-1, files[7].c_str());
        bool ok = cache.limit() == 8 && cache.open_count() == 7 && !is_open(n[6]) &&
                  is_open(n[5]) && is_open(eighth) && cache.free_stack_top() == n[5];
        fprintf(stderr, "ok=%d\n", ok);
        exit(0);
      },
      ExitedWithCode(0),
      "bund: Closed descriptor [0-9]+ for \"" + files[6] +
          "\"\nbund: Opened new descriptor [0-9]+ for \"" + files[7] + "\"\nok=1\n$");
  // Without the bit the limit stays at 8176 and nothing is closed.
  EXPECT_EXIT(
      {
        publish_run("");
        Descriptors cache;
        std::vector<int> n;
        for (int i = 0; i < 8; ++i) n.push_back(cache.open(-1, files[i].c_str()));
        cache.release(n[0], false);
        int again = cache.open(-1, files[0].c_str());
        exit(cache.limit() == 8176 && is_open(n[0]) && again != n[0] && cache.open_count() == 9
                 ? 0
                 : 3);
      },
      ExitedWithCode(0), "^$");
}

// Entries are linked through the stack, so taking one from the middle must join its neighbours.
// Idle entries still count as open, which is why open_count is 2 with nothing held. A
// free_stack_top of -1 stands for an empty stack.
TEST(DescriptorsDeathTest, APermanentReleaseTakesTheEntryOffTheFreeStack) {
  std::vector<std::string> files = make_files("stack", 3);
  EXPECT_EXIT(
      {
        publish_run("");
        Descriptors cache;
        int a = cache.open(-1, files[0].c_str());
        int b = cache.open(-1, files[1].c_str());
        int c = cache.open(-1, files[2].c_str());
        cache.release(a, false);
        cache.release(b, false);
        cache.release(c, false);
        // b sits in the middle of the stack c, b, a.
        cache.release(b, true);
        bool ok = !is_open(b) && cache.free_stack_top() == c && cache.open_count() == 2;
        // The stack now links c to a: reusing both pops them in turn.
        ok = ok && cache.open(c, files[2].c_str()) == c && cache.free_stack_top() == a;
        ok = ok && cache.open(a, files[0].c_str()) == a && cache.free_stack_top() == -1;
        exit(ok ? 0 : 3);
      },
      ExitedWithCode(0), "^$");
}

TEST(DescriptorsDeathTest, RunningOutOfDescriptorsClosesReleasedOnes) {
  std::vector<std::string> files = make_files("emfile", 3);
  // The cache is used once before the limit, so that the sanitizers' own
  // first checks, which need a descriptor, are behind us.
  auto limit_to_next_descriptor = [&](Descriptors& cache) {
    // The permanent release closes the file again, so the cache goes into the test with no open
    // descriptor of its own.
    cache.release(cache.open(-1, files[2].c_str()), true);
    // The system hands out the lowest free number, so this finds the next one that the cache would
    // get; all numbers below it are taken.
    int probe = open("/dev/null", O_RDONLY);
    close(probe);
    // Static because the exit handler further down captures nothing and runs after this function
    // has returned.
    static struct rlimit saved;
    getrlimit(RLIMIT_NOFILE, &saved);
    // Starting from the saved record keeps the hard limit, so that the soft limit can be raised
    // again at exit.
    struct rlimit r = saved;
    // The limit is one more than the highest number allowed. With a probe of 5 it becomes 6, and 5
    // is the only number left to open. The first child therefore expects b == a: the second file
    // can only get the number that closing the first one frees.
    r.rlim_cur = static_cast<rlim_t>(probe + 1);
    setrlimit(RLIMIT_NOFILE, &r);
    // The process's own exit may need a descriptor again.
    atexit([] { setrlimit(RLIMIT_NOFILE, &saved); });
  };
  // One descriptor left: a released one is closed to make room.
  EXPECT_EXIT(
      {
        publish_run("files");
        Descriptors cache;
        limit_to_next_descriptor(cache);
        int a = cache.open(-1, files[0].c_str());
        cache.release(a, false);
        int b = cache.open(-1, files[1].c_str());
        exit(b == a && cache.limit() == 8 ? 0 : 3);
      },
      ExitedWithCode(0), "Closed descriptor [0-9]+ for \"" + files[0] + "\"\n");
  // None released: the run ends.
  EXPECT_EXIT(
      {
        publish_run("");
        Descriptors cache;
        limit_to_next_descriptor(cache);
        cache.open(-1, files[0].c_str());
        cache.open(-1, files[1].c_str());
        exit(0);
      },
      ExitedWithCode(1), "^bund: fatal error: out of file descriptors and couldn't close any\n$");
}

// The number passed in makes the difference. A number of 0 or more says that the file was open
// before, so its absence is an error to report; -1 says that this is a first attempt. In both
// cases the result is -1 and errno must still be ENOENT, so printing the message may not disturb
// it.
TEST(DescriptorsDeathTest, AFileRemovedAfterItsReleaseIsReported) {
  std::vector<std::string> files = make_files("removed", 1);
  EXPECT_EXIT(
      {
        publish_run("");
        Descriptors cache;
        int n = cache.open(-1, files[0].c_str());
        cache.release(n, true);
        unlink(files[0].c_str());
        int again = cache.open(n, files[0].c_str());
        exit(again == -1 && errno == ENOENT ? 0 : 3);
      },
      ExitedWithCode(0), "^bund: error: file " + files[0] + " was removed during the link\n$");
  // A plain open of a missing file reports nothing: the caller does.
  EXPECT_EXIT(
      {
        publish_run("");
        Descriptors cache;
        exit(cache.open(-1, files[0].c_str()) == -1 && errno == ENOENT ? 0 : 3);
      },
      ExitedWithCode(0), "^$");
}

// The expected messages hold line numbers of core/descriptors.cc, so an edit that moves those
// checks has to be followed here. These children do not call exit: if a misuse went through, the
// statement would end normally and the test would fail.
TEST(DescriptorsDeathTest, MisuseIsAnInternalError) {
  std::vector<std::string> files = make_files("misuse", 1);
  // Points into the vector, which lives until the last of the children has run.
  const char* name = files[0].c_str();
  EXPECT_EXIT(
      {
        publish_run("");
        Descriptors cache;
        cache.release(-5, false);
      },
      ExitedWithCode(1), "internal error in release, at core/descriptors.cc:200\n$");
  // The descriptor is still held, as no release came in between, so it may not be handed out a
  // second time.
  EXPECT_EXIT(
      {
        publish_run("");
        Descriptors cache;
        int n = cache.open(-1, name);
        cache.open(n, name);
      },
      ExitedWithCode(1), "internal error in open, at core/descriptors.cc:99\n$");
  // No open ever returned this number, so it does not name an entry of the cache.
  EXPECT_EXIT(
      {
        publish_run("");
        Descriptors cache;
        cache.open(100000, name);
      },
      ExitedWithCode(1), "internal error in open, at core/descriptors.cc:93\n$");
  // Without publish_run there are no options, and open stops at an earlier check than the one for
  // an unknown number. Options must therefore be published before the first open.
  EXPECT_EXIT(
      {
        invocation_name = "bund";
        Descriptors cache;
        cache.open(3, name);
      },
      ExitedWithCode(1), "internal error in open, at core/descriptors.cc:84\n$");
}

// Uses the global cache, because that is the one the clean-up at exit works on; a local one would
// not be touched. The word "exiting" is printed first, so the pattern shows that the close belongs
// to the exit. Only the released descriptor is closed, and with the flag off not even that one.
TEST(DescriptorsDeathTest, TheExitCleanUpClosesIdleDescriptorsWhenThePluginHostAsks) {
  std::vector<std::string> files = make_files("cleanup", 2);
  for (bool close_flag : {true, false}) {
    EXPECT_EXIT(
        {
          General_options& options = publish_run("files");
          options.plugin_host = new Plugin_host(&options);
          options.plugin_host->set_close_descriptors_at_exit(close_flag);
          int idle = descriptors.open(-1, files[0].c_str());
          descriptors.release(idle, false);
          descriptors.open(-1, files[1].c_str());  // held: stays open
          fprintf(stderr, "exiting\n");
          exit_with_cleanup(0);
        },
        ExitedWithCode(0),
        close_flag
            ? "exiting\nbund: Closed descriptor [0-9]+ for \"" + files[0] + "\" \\(close_all\\)\n$"
            : std::string("exiting\n$"));
  }
}

}  // namespace
}  // namespace varn
