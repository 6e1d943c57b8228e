// The C++ demangler over the real names on this machine: every "_Z" symbol
// that its shared libraries export, read with nm without any demangling
// option.  The test prints the share demangled and checks that no name
// takes long.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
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

std::vector<std::string> shared_libraries() {
  std::vector<std::string> files;
  for (const char* dir : {"/usr/lib/x86_64-linux-gnu", "/usr/lib/i386-linux-gnu", "/usr/lib",
                          "/usr/lib/x86_64-linux-gnu/llvm-14/lib"}) {
    DIR* d = opendir(dir);
    if (d == nullptr) continue;
    while (dirent* e = readdir(d)) {
      std::string name = e->d_name;
      if (name.find(".so") != std::string::npos) files.push_back(std::string(dir) + "/" + name);
    }
    closedir(d);
  }
  std::sort(files.begin(), files.end());
  return files;
}

// The exported "_Z" names, without their version suffixes.
std::vector<std::string> exported_names() {
  std::set<std::string> names;
  std::vector<std::string> files = shared_libraries();
  // nm takes many files at once; batches keep the command lines short.
  for (size_t i = 0; i < files.size(); i += 64) {
    std::vector<std::string> argv = {"nm", "-D", "--defined-only", "--no-sort"};
    for (size_t j = i; j < files.size() && j < i + 64; ++j) argv.push_back(files[j]);
    varn_test::Run_result listed = varn_test::run_program(argv);
    std::istringstream in(listed.out);
    for (std::string line; std::getline(in, line);) {
      std::string name = line.substr(line.rfind(' ') + 1);
      if (name.compare(0, 2, "_Z") != 0) continue;
      names.insert(name.substr(0, name.find('@')));
    }
  }
  return {names.begin(), names.end()};
}

// Expressions, literals and special names are not read yet.
bool uses_unread_constructs(const std::string& name) {
  return name.compare(0, 3, "_ZT") == 0 || name.compare(0, 3, "_ZG") == 0 ||
         name.find_first_of("LX") != std::string::npos || name.find("DT") != std::string::npos ||
         name.find("Dt") != std::string::npos;
}

TEST(CxxSweep, ExportedNames) {
  std::vector<std::string> names = exported_names();
  ASSERT_GT(names.size(), 20000u) << "too few C++ libraries on this machine";
  // Under the sanitizers every tenth name keeps the run short.
  size_t step = sanitized ? 10 : 1;
  size_t tried = 0, accepted = 0, excluded = 0, excluded_accepted = 0;
  std::vector<std::string> refused;
  double slowest = 0;
  std::string slowest_name;
  for (size_t i = 0; i < names.size(); i += step) {
    const std::string& name = names[i];
    auto start = std::chrono::steady_clock::now();
    size_t allocated = 0;
    char* text = varn::cxx_demangle_alloc(name.c_str(), PQ, &allocated);
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (seconds > slowest) {
      slowest = seconds;
      slowest_name = name;
    }
    bool ok = text != nullptr;
    std::free(text);
    if (uses_unread_constructs(name)) {
      ++excluded;
      excluded_accepted += ok;
      continue;
    }
    ++tried;
    if (ok) {
      ++accepted;
    } else {
      refused.push_back(name);
    }
  }
  std::printf(
      "C++ sweep: %zu names read, %zu without expressions, literals or special names, "
      "%zu of them demangled (%.3f%%); %zu of the %zu others demangled; slowest %.1f ms "
      "(%s)\n",
      names.size() / step, tried, accepted, 100.0 * accepted / tried, excluded_accepted, excluded,
      slowest * 1000, slowest_name.c_str());
  for (size_t i = 0; i < refused.size() && i < 50; ++i)
    std::printf("refused: %s\n", refused[i].c_str());
  EXPECT_GE(accepted * 1000, tried * 999);
  // A slow first reading may be the machine's doing: the slowest name is
  // timed again and judged by its best run.
  double best = slowest;
  for (int run = 0; run < 5; ++run) {
    auto start = std::chrono::steady_clock::now();
    size_t allocated = 0;
    std::free(varn::cxx_demangle_alloc(slowest_name.c_str(), PQ, &allocated));
    best = std::min(
        best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  EXPECT_LT(best, sanitized ? 0.5 : 0.05) << slowest_name;
}

}  // namespace
