// Memory: under any limit a build ends with a complete package or with the
// tool's out-of-memory report, never a signal; a string section that
// inflates to millions of empty strings is packaged in memory of a small
// multiple of its size; a compressed size that the stream does not reach is
// refused without being allocated.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "support/elf_file.h"
#include "support/run.h"
#include "tool/package_helper.h"

#if defined(__SANITIZE_ADDRESS__)
#define BUND_TEST_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BUND_TEST_ADDRESS_SANITIZER 1
#endif
#endif

namespace {

using varn_test::read_bytes;
using varn_test::write_bytes;

const std::string bund = BUND_PATH;
const std::string fixtures = std::string(BUND_TEST_OUT_DIR) + "/";

#ifdef BUND_TEST_ADDRESS_SANITIZER
constexpr bool address_sanitizer = true;
#else
constexpr bool address_sanitizer = false;
#endif
constexpr const char* sanitizer_reason =
    "AddressSanitizer reserves terabytes of address space, which no address-space limit leaves";

struct Limited_run {
  int status = -1;  // exit status, or 128 + the signal that ended the run
  bool signalled = false;
  std::string err;
  long peak_kib = 0;  // the child's peak resident memory
  double seconds = 0;
};

// Runs the tool with ARGS in DIRECTORY, its address space limited to
// LIMIT bytes (0: none).
Limited_run run_limited(const std::vector<std::string>& args, const std::string& directory,
                        uint64_t limit) {
  char err_name[] = "/tmp/bund-test-err-XXXXXX";
  int err = mkstemp(err_name);
  unlink(err_name);
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(err, 2);
    if (chdir(directory.c_str()) != 0) _exit(126);
    setenv("LC_ALL", "C", 1);
    if (limit != 0) {
      struct rlimit rlimit = {limit, limit};
      setrlimit(RLIMIT_AS, &rlimit);
    }
    std::vector<std::string> words = {bund};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int wstatus = 0;
  struct rusage usage;
  wait4(pid, &wstatus, 0, &usage);
  Limited_run run;
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.signalled = WIFSIGNALED(wstatus);
  run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  run.peak_kib = usage.ru_maxrss;
  lseek(err, 0, SEEK_SET);
  run.err = varn_test::read_all(err);
  close(err);
  return run;
}

constexpr uint64_t mib = uint64_t{1} << 20;

// The one report of exhausted memory, whichever allocation failed: one
// line that names the program, like every other message.
const std::string out_of_memory_report = "^" + bund + ": out of memory\n$";

TEST(MemoryLimit, EveryRunEndsInAPackageOrTheReport) {
  if (address_sanitizer) GTEST_SKIP() << sanitizer_reason;
  std::string dir = varn_test::scratch_directory("memory-limit/sweep");
  std::string program_dir = fixtures + "many";
  std::string reference = dir + "/reference.bund", output = dir + "/out.bund";
  Limited_run unlimited = run_limited({"-e", "prog", "-o", reference}, program_dir, 0);
  ASSERT_EQ(unlimited.status, 0) << unlimited.err;
  const std::string package = read_bytes(reference);
  const std::string earlier = "the earlier package";

  const std::regex out_of_memory(out_of_memory_report);
  int finished = 0, exhausted = 0;
  // The outcome under LIMIT: 0 a package, 1 the report, -1 no run.
  auto run_under = [&](uint64_t limit) {
    SCOPED_TRACE("limit " + std::to_string(limit >> 10) + " KiB");
    write_bytes(output, earlier);
    Limited_run run = run_limited({"-e", "prog", "-o", output}, program_dir, limit);
    // Too little to load the program's libraries: the tool never ran.
    if (run.status == 127 &&
        run.err.find("error while loading shared libraries") != std::string::npos)
      return -1;
    EXPECT_FALSE(run.signalled) << run.err;
    printf("limit %6llu KiB: status %d, peak %ld KiB%s%s", (unsigned long long)(limit >> 10),
           run.status, run.peak_kib, run.err.empty() ? "" : ", ", run.err.c_str());
    if (run.err.empty() || run.err.back() != '\n') printf("\n");
    if (run.status == 0) {
      ++finished;
      EXPECT_EQ(run.err, "");
      EXPECT_TRUE(read_bytes(output) == package) << "not the package of the unlimited run";
      return 0;
    }
    ++exhausted;
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(std::regex_match(run.err, out_of_memory)) << run.err;
    EXPECT_EQ(read_bytes(output), earlier);
    return 1;
  };
  uint64_t lowest_finished = 0;
  std::vector<uint64_t> limits;
  for (uint64_t m = 8; m < 16; ++m) limits.push_back(m * mib);
  for (uint64_t m : {16, 20, 24, 32, 48, 64, 96, 128, 192, 256}) limits.push_back(m * mib);
  for (uint64_t limit : limits)
    if (run_under(limit) == 0 && lowest_finished == 0) lowest_finished = limit;
  // Below the least that sufficed, in small steps: memory then runs out
  // later and later in the build.
  if (lowest_finished > 8 * mib)
    for (uint64_t limit = lowest_finished - mib; limit < lowest_finished; limit += 32 << 10)
      run_under(limit);
  // The limits reach below what the build needs and above it.
  EXPECT_GT(finished, 0);
  EXPECT_GT(exhausted, 0);
}

// Runs whose memory runs out in the allocation routines, as well as in the
// rest of the tool, under limits from too little to enough: each ends in a
// package or in the one report.
TEST(MemoryLimit, OneReportWhicheverAllocationFails) {
  if (address_sanitizer) GTEST_SKIP() << sanitizer_reason;
  std::string dir = varn_test::scratch_directory("memory-limit/one-report");
  std::string input = fixtures + "pkg/plain/pkg_main.dwo";
  // An argument file read whole before anything else: 24 MiB of blanks,
  // which yield no argument.
  write_bytes(dir + "/blanks.list", std::string(24 * mib, ' '));
  // Strings, all different, which the string pool copies.
  varn_test::Elf_file object;
  ASSERT_TRUE(varn_test::read_elf(input, &object));
  std::string& strings = object.find(".debug_str.dwo")->data;
  for (int i = 0; i < 400000; ++i) strings += "string number " + std::to_string(i) + '\0';
  varn_test::write_elf(dir + "/strings.dwo", object);
  std::string().swap(strings);

  struct Case {
    const char* name;
    std::vector<std::string> args;
  } cases[] = {
      {"argument file", {"@" + dir + "/blanks.list", "-o", "out.bund", input}},
      {"string pool", {"-o", "out.bund", dir + "/strings.dwo"}},
  };
  const std::string earlier = "the earlier package";
  for (const Case& c : cases) {
    int finished = 0, exhausted = 0;
    for (uint64_t limit = 8 * mib; limit <= 128 * mib; limit += 8 * mib) {
      SCOPED_TRACE(std::string(c.name) + " under " + std::to_string(limit / mib) + " MiB");
      write_bytes(dir + "/out.bund", earlier);
      Limited_run run = run_limited(c.args, dir, limit);
      if (run.status == 127 &&
          run.err.find("error while loading shared libraries") != std::string::npos)
        continue;
      EXPECT_FALSE(run.signalled) << run.err;
      if (run.status == 0) {
        ++finished;
        EXPECT_EQ(run.err, "");
        EXPECT_NE(read_bytes(dir + "/out.bund"), earlier);
        continue;
      }
      ++exhausted;
      EXPECT_EQ(run.status, 1);
      EXPECT_TRUE(std::regex_match(run.err, std::regex(out_of_memory_report))) << run.err;
      EXPECT_EQ(read_bytes(dir + "/out.bund"), earlier);
    }
    EXPECT_GT(finished, 0) << c.name;
    EXPECT_GT(exhausted, 0) << c.name;
  }
}

constexpr uint32_t nul_bytes = 48 << 20;

// Writes to PATH the object INPUT with its strings followed by NUL_BYTES
// NUL bytes, compressed to a few KiB, and three more string offsets that
// point at the first, a middle and the last of them.  Returns where they
// start.  The memory it takes is given back before the tool runs, whose
// peak would count this process's pages at the fork.
uint32_t write_empty_strings_object(const std::string& input, const std::string& path) {
  varn_test::Elf_file object;
  EXPECT_TRUE(varn_test::read_elf(input, &object));
  varn_test::Elf_section* strings = object.find(".debug_str.dwo");
  uint32_t run_start = static_cast<uint32_t>(strings->data.size());
  strings->data = varn_test::elf_compressed(strings->data + std::string(nul_bytes, '\0'));
  strings->flags |= 0x800;  // SHF_COMPRESSED
  std::string& offsets = object.find(".debug_str_offsets.dwo")->data;
  for (uint32_t at : {run_start, run_start + nul_bytes / 2, run_start + nul_bytes - 1})
    varn_test::append32(&offsets, at);
  varn_test::write_elf(path, object);
  return run_start;
}

TEST(MemoryLimit, MillionsOfEmptyStringsTakeLittleMemory) {
  std::string dir = varn_test::scratch_directory("memory-limit/empty-strings");
  std::string input = fixtures + "pkg/plain/pkg_main.dwo";
  std::string patched = dir + "/empty-strings.dwo";
  uint32_t run_start = write_empty_strings_object(input, patched);

  Limited_run plain = run_limited({"-o", dir + "/plain.bund", input}, dir, 0);
  ASSERT_EQ(plain.status, 0) << plain.err;
  Limited_run run = run_limited({"-o", dir + "/out.bund", patched}, dir, 0);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  printf(
      "input %zu bytes, strings inflated %u bytes: peak %ld KiB (%ld KiB without the NUL "
      "bytes), %.3f s\n",
      read_bytes(patched).size(), run_start + nul_bytes, run.peak_kib, plain.peak_kib, run.seconds);
  if (!address_sanitizer) {
    EXPECT_LT(run.peak_kib * 1024.0, plain.peak_kib * 1024.0 + 2.0 * nul_bytes);
  }

  // The package is the one without the NUL bytes, but for one pooled empty
  // string, where every one of them and the three offsets went.
  std::string expected = read_bytes(dir + "/plain.bund"), got = read_bytes(dir + "/out.bund");
  std::string expected_strings = varn_test::section_bytes(expected, ".debug_str.dwo");
  std::string got_strings = varn_test::section_bytes(got, ".debug_str.dwo");
  uint32_t empty = static_cast<uint32_t>(expected_strings.size());
  if (got_strings == expected_strings) {
    empty = static_cast<uint32_t>(expected_strings.find(std::string(2, '\0')) + 1);
  } else {
    EXPECT_TRUE(got_strings == expected_strings + std::string(1, '\0'));
  }
  std::string expected_offsets = varn_test::section_bytes(expected, ".debug_str_offsets.dwo");
  for (int i = 0; i < 3; ++i) varn_test::append32(&expected_offsets, empty);
  EXPECT_TRUE(varn_test::section_bytes(got, ".debug_str_offsets.dwo") == expected_offsets);
  for (const varn_test::Header& h : varn_test::headers_of(expected)) {
    // The index holds the size of the string offsets too.
    if (h.name == ".debug_str.dwo" || h.name == ".debug_str_offsets.dwo" ||
        h.name == ".debug_cu_index" || h.name == ".shstrtab")
      continue;
    EXPECT_TRUE(varn_test::section_bytes(got, h.name) == varn_test::section_bytes(expected, h.name))
        << h.name;
  }
}

TEST(MemoryLimit, ACompressedSizeTheStreamDoesNotReachIsNeverAllocated) {
  std::string dir = varn_test::scratch_directory("memory-limit/lying-size");
  varn_test::Elf_file object;
  ASSERT_TRUE(varn_test::read_elf(fixtures + "pkg/plain/pkg_main.dwo", &object));
  // 800 KiB of strings that hardly compress, which claim to inflate to 512
  // MiB: within what a stream of their size could give.
  std::string text(800 << 10, 'x');
  uint64_t state = 1;
  for (char& c : text) {
    state = state * 6364136223846793005u + 1442695040888963407u;
    c = static_cast<char>('!' + (state >> 33) % 90);
  }
  text.back() = '\0';
  constexpr uint32_t claimed = 512 << 20;
  std::string section = varn_test::elf_compressed(text);
  varn_test::put32(&section, 4, claimed);
  ASSERT_LE(claimed / 1032, section.size());
  varn_test::Elf_section* strings = object.find(".debug_str.dwo");
  strings->data = section;
  strings->flags |= 0x800;  // SHF_COMPRESSED
  std::string patched = dir + "/lying.dwo";
  varn_test::write_elf(patched, object);

  // Under a limit that the claimed size would pass.
  uint64_t limit = address_sanitizer ? 0 : 256 * mib;
  Limited_run run = run_limited({"-o", dir + "/out.bund", patched}, dir, limit);
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(std::regex_match(
      run.err,
      std::regex("^" + bund + ": error: " + patched +
                 ": could not decompress section .debug_str.dwo\n(" + bund + ": error: .*\n)*")))
      << run.err;
  printf("claimed %u bytes of %zu compressed: peak %ld KiB\n", claimed, section.size(),
         run.peak_kib);
  if (!address_sanitizer) {
    EXPECT_LT(run.peak_kib, 64 << 10);
  }
}

}  // namespace
