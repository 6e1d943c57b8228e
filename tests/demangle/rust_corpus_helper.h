// Real symbol names for the demangler tests: listed from files on the
// machine with nm (which demangles nothing unless asked), and the tools that
// build the sample programs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace varn_test {

struct Listed_symbol {
  uint64_t address = 0;
  std::string name;
};

// The defined symbols of FILE (its dynamic symbols when DYNAMIC); false with
// WHY set when nm fails.
bool list_symbols(const std::string& file, bool dynamic, std::vector<Listed_symbol>* symbols,
                  std::string* why);

// NAME found on PATH or in one of DIRECTORIES; empty when absent.
std::string find_program(const std::string& name, const std::vector<std::string>& directories);

// The files under DIRECTORY (searched to any depth) whose names match the
// shell pattern PATTERN, in sorted order.
std::vector<std::string> find_files(const std::string& directory, const std::string& pattern);

// The demangled text of NAME under OPTIONS; false when there is none.
bool demangle_to(const std::string& name, int options, std::string* text);

// Prints how many names of a corpus were accepted.
void report_share(const std::string& corpus, size_t accepted, size_t total);

// Milliseconds taken by one call of symbol_demangle, best of three runs.
double demangle_milliseconds(const std::string& name, int options);

}  // namespace varn_test
