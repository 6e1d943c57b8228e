// The C++ demangler over the real names on this machine: every "_Z" symbol
// of its shared libraries and static archives, local and clone names
// included, read with nm without any demangling option.  Every one of them
// must demangle, except the vector-function names, which are no C++ names;
// names over the length limit are read without the limit.  The test prints
// the figures and the names refused, and checks that no name takes long.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "demangle/cxx_demangle.h"
#include "demangle/demangle.h"
#include "tests/support/run.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif
#else
constexpr bool sanitized = false;
#endif

constexpr int PQ = varn::DEMANGLE_OPT_PARAMETERS | varn::DEMANGLE_OPT_QUALIFIERS;
constexpr size_t length_limit = 1024;

// Every "_Z" name that nm lists for the files the shell pattern names,
// without version suffixes.
void add_names(const std::string& pattern, const std::string& nm_options,
               std::set<std::string>* names) {
  // Several nm processes at once (the listing is the slow part), each into
  // a file of its own so that their lines do not mix.
  varn_test::Run_result listed = varn_test::run_shell(
      "d=$(mktemp -d) && ls " + pattern + " 2>/dev/null | xargs -r -P8 -n8 sh -c 'nm " +
      nm_options + " --defined-only --no-sort \"$@\" > \"$0/$$.out\" 2>/dev/null' \"$d\"; " +
      "cat \"$d\"/*.out 2>/dev/null; rm -rf \"$d\"");
  std::istringstream in(listed.out);
  for (std::string line; std::getline(in, line);) {
    std::string name = line.substr(line.rfind(' ') + 1);
    if (name.compare(0, 2, "_Z") != 0) continue;
    names->insert(name.substr(0, name.find('@')));
  }
}

// The shared libraries' exported names; with ARCHIVES also the names of
// the static archives and the local and clone names of both.
std::vector<std::string> machine_names(bool archives) {
  const std::string libraries = "/usr/lib/x86_64-linux-gnu/*.so* /usr/lib/i386-linux-gnu/*.so*";
  std::set<std::string> names;
  add_names(libraries, "-D", &names);
  if (archives) {
    add_names(libraries, "", &names);
    add_names(
        "/usr/lib/x86_64-linux-gnu/*.a /usr/lib/gcc/x86_64-linux-gnu/*/*.a "
        "/usr/lib/gcc/x86_64-linux-gnu/*/32/*.a",
        "", &names);
  }
  return {names.begin(), names.end()};
}

// The vector-function ABI (the vector variants of the maths library) uses
// the same prefix for names that are not C++ names: _ZGV, an ISA letter, a
// mask letter, a length and parameter letters, "_" and a C name.
bool is_vector_function_name(const std::string& name) {
  if (name.size() < 8 || name.compare(0, 4, "_ZGV") != 0) return false;
  if (name[4] < 'a' || name[4] > 'z') return false;
  if (name[5] != 'N' && name[5] != 'M') return false;
  size_t underscore = name.find('_', 6);
  return underscore != std::string::npos && underscore + 1 < name.size() &&
         name.find_first_not_of("0123456789uvlLRU", 6) == underscore;
}

TEST(CxxSweep, MachineNames) {
  // Under the sanitizers the exported names alone, every tenth of them,
  // keep the run short.
  std::vector<std::string> names = machine_names(!sanitized);
  ASSERT_GT(names.size(), 20000u) << "too few C++ libraries on this machine";
  size_t step = sanitized ? 10 : 1;
  size_t tried = 0, accepted = 0, too_long = 0, not_cxx = 0;
  std::vector<std::string> refused;
  double slowest = 0;
  std::string slowest_name;
  int slowest_options = PQ;
  for (size_t i = 0; i < names.size(); i += step) {
    const std::string& name = names[i];
    if (is_vector_function_name(name)) {
      ++not_cxx;
      continue;
    }
    // Longer names are refused by design unless the limit is lifted.
    int options = PQ;
    if (name.size() > length_limit) {
      ++too_long;
      options |= varn::DEMANGLE_OPT_NO_RECURSION_LIMIT;
    }
    auto start = std::chrono::steady_clock::now();
    size_t allocated = 0;
    char* text = varn::cxx_demangle_alloc(name.c_str(), options, &allocated);
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (seconds > slowest) {
      slowest = seconds;
      slowest_name = name;
      slowest_options = options;
    }
    ++tried;
    if (text != nullptr) {
      ++accepted;
    } else {
      refused.push_back(name);
    }
    std::free(text);
  }
  std::printf(
      "C++ sweep: %zu names read, %zu vector-function names; %zu of %zu demangled, %zu refused "
      "(%zu over the length limit, read without it); slowest %.2f ms\n",
      (names.size() + step - 1) / step, not_cxx, accepted, tried, refused.size(), too_long,
      slowest * 1000);
  for (const std::string& name : refused) std::printf("refused: %s\n", name.c_str());
  EXPECT_EQ(refused.size(), 0u) << "the names refused are listed above";
  // A slow first reading may be the machine's doing: the slowest name is
  // timed again and judged by its best run.
  double best = slowest;
  for (int run = 0; run < 5; ++run) {
    auto start = std::chrono::steady_clock::now();
    size_t allocated = 0;
    std::free(varn::cxx_demangle_alloc(slowest_name.c_str(), slowest_options, &allocated));
    best = std::min(
        best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  EXPECT_LT(best, sanitized ? 0.5 : 0.05) << slowest_name;
}

}  // namespace
