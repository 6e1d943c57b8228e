/*
 * Gathers what the demangler tests need from the machine: symbols listed by nm, programs and files
 * found on disk, and texts or timings from symbol_demangle. Failures come back as false or an
 * empty result and not as test failures, so each test can choose to skip, ignore or fail. The
 * functions share no state and need no order of calls.
 */
#include "rust_corpus_helper.h"

#include <fnmatch.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "demangle/demangle.h"
#include "support/run.h"

namespace varn_test {

bool list_symbols(const std::string& file, bool dynamic, std::vector<Listed_symbol>* symbols,
                  std::string* why) {
  std::vector<std::string> argv = {"nm", "--defined-only"};
  if (dynamic) argv.push_back("-D");
  argv.push_back(file);
  Run_result result = run_program(argv);
  if (result.status != 0) {
    *why = "nm " + file + " failed: " + result.err;
    return false;
  }
  std::istringstream lines(result.out);
  std::string line;
  while (std::getline(lines, line)) {
    // "ADDRESS KIND NAME"
    std::istringstream fields(line);
    std::string address, kind, name;
    // Lines with fewer than three fields are passed over, and a name ends at its first space.
    if (!(fields >> address >> kind >> name)) continue;
    Listed_symbol symbol;
    symbol.address = strtoull(address.c_str(), nullptr, 16);
    symbol.name = name;
    symbols->push_back(symbol);
  }
  return true;
}

std::string find_program(const std::string& name, const std::vector<std::string>& directories) {
  std::vector<std::string> candidates;
  if (const char* path = getenv("PATH")) {
    std::istringstream parts(path);
    std::string part;
    while (std::getline(parts, part, ':'))
      if (!part.empty()) candidates.push_back(part);
  }
  // PATH entries come first, so DIRECTORIES serve as fallbacks.
  candidates.insert(candidates.end(), directories.begin(), directories.end());
  for (const std::string& directory : candidates) {
    std::string file = directory + "/" + name;
    if (access(file.c_str(), X_OK) == 0) return file;
  }
  return "";
}

std::vector<std::string> find_files(const std::string& directory, const std::string& pattern) {
  std::vector<std::string> files;
  std::error_code error;
  std::filesystem::recursive_directory_iterator it(directory, error), end;
  // The error_code overloads keep the walk from throwing: an absent DIRECTORY gives an empty list,
  // and a failing step ends the walk with the files found so far.
  for (; !error && it != end; it.increment(error)) {
    if (!it->is_regular_file(error)) continue;
    if (fnmatch(pattern.c_str(), it->path().filename().c_str(), 0) == 0)
      files.push_back(it->path().string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

bool demangle_to(const std::string& name, int options, std::string* text) {
  char* result = varn::symbol_demangle(name.c_str(), options);
  // TEXT keeps its old contents on failure.
  if (result == nullptr) return false;
  *text = result;
  // The text is the caller's to free, so it is copied first.
  free(result);
  return true;
}

void report_share(const std::string& corpus, size_t accepted, size_t total) {
  printf("[ corpus   ] %s: %zu of %zu names accepted (%.1f%%)\n", corpus.c_str(), accepted, total,
         total == 0 ? 0.0 : 100.0 * static_cast<double>(accepted) / static_cast<double>(total));
  fflush(stdout);
}

double demangle_milliseconds(const std::string& name, int options) {
  // The least of three runs is the one other load disturbed least. The time of free is included.
  double best = 1e9;
  for (int run = 0; run < 3; ++run) {
    auto start = std::chrono::steady_clock::now();
    free(varn::symbol_demangle(name.c_str(), options));
    std::chrono::duration<double, std::milli> taken = std::chrono::steady_clock::now() - start;
    best = std::min(best, taken.count());
  }
  return best;
}

}  // namespace varn_test
