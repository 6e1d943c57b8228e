// The C++ demangler over the real names on this machine: every "_Z" symbol
// of every ELF file and static archive under its library and program
// folders (shared libraries, programs, objects, archives), local and clone
// names included, read with nm without any demangling option.  Every one of
// them must demangle, except the vector-function names and C names that
// merely start with "_Z"; names over the length limit are read without the
// limit.  The test prints the figures and the names refused, and checks
// that no name takes long.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "demangle/cxx_demangle.h"
#include "demangle/demangle.h"
#include "tests/support/hang_guard.h"
#include "tests/support/run.h"
#include "tests/support/sanitizer.h"

namespace {

constexpr int PQ = varn::DEMANGLE_OPT_PARAMETERS | varn::DEMANGLE_OPT_QUALIFIERS;
constexpr size_t length_limit = 1024;

// The machine's library and program folders.  Symbolic links are not
// followed: what they name lies in these folders too.
const char* const machine_folders[] = {
    "/usr/lib", "/usr/lib32", "/usr/lib64",     "/usr/libx32",    "/usr/libexec",
    "/usr/bin", "/usr/sbin",  "/usr/local/lib", "/usr/local/bin", "/usr/local/sbin",
};

// Whether the file starts like an ELF file or an archive; files that cannot
// be read are no such file.
bool is_elf_or_archive(const std::filesystem::path& path) {
  int fd = open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return false;
  char magic[8] = {};
  ssize_t got = read(fd, magic, sizeof magic);
  close(fd);
  if (got >= 4 && std::memcmp(magic, "\177ELF", 4) == 0) return true;
  return got == 8 &&
         (std::memcmp(magic, "!<arch>\n", 8) == 0 || std::memcmp(magic, "!<thin>\n", 8) == 0);
}

std::vector<std::string> machine_files() {
  std::vector<std::string> files;
  for (const char* folder : machine_folders) {
    std::error_code error;
    std::filesystem::recursive_directory_iterator it(
        folder, std::filesystem::directory_options::skip_permission_denied, error);
    for (; !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
      std::error_code ignored;
      if (it->is_symlink(ignored) || !it->is_regular_file(ignored)) continue;
      if (is_elf_or_archive(it->path())) files.push_back(it->path().string());
    }
  }
  return files;
}

// Runs nm with OPTIONS over the files listed one a line in LIST, several at
// once (the listing is the slow part), each into files of its own so that
// their lines do not mix.  Returns the "_Z" names they listed, without
// version suffixes, one a line and each once, and what they printed on
// standard error.
std::pair<std::string, std::string> run_nm(const std::string& list, const std::string& options) {
  varn_test::Run_result listed = varn_test::run_shell(
      "d=$(mktemp -d) && xargs -r -d '\\n' -P6 -n16 sh -c 'nm " + options +
      " --defined-only --no-sort \"$@\" 2> \"$0/$$.err\" | grep -a -o \" _Z[^@]*\" | cut -c2- "
      "> \"$0/$$.out\"' \"$d\" < " +
      list +
      "; cat \"$d\"/*.out 2>/dev/null | sort -u; cat \"$d\"/*.err >&2 2>/dev/null; rm -rf \"$d\"");
  return {listed.out, listed.err};
}

void add_names(const std::string& listing, std::set<std::string>* names) {
  std::istringstream in(listing);
  for (std::string name; std::getline(in, name);) names->insert(name);
}

void write_lines(const std::string& path, const std::vector<std::string>& lines) {
  std::ofstream out(path);
  for (const std::string& line : lines) out << line << '\n';
}

// Every "_Z" name of the machine's files, without version suffixes: the
// symbol tables, and the dynamic symbols of the files whose symbol table
// was stripped.
std::vector<std::string> machine_names(size_t* file_count) {
  std::vector<std::string> files = machine_files();
  *file_count = files.size();
  char list[] = "/tmp/bund-sweep-XXXXXX";
  int fd = mkstemp(list);
  if (fd < 0) return {};
  close(fd);
  write_lines(list, files);
  std::set<std::string> names;
  auto [symbols, complaints] = run_nm(list, "");
  add_names(symbols, &names);
  // nm says "nm: FILE: no symbols" for a file without a symbol table.
  std::set<std::string> known(files.begin(), files.end());
  std::vector<std::string> stripped;
  std::istringstream in(complaints);
  const std::string prefix = "nm: ", suffix = ": no symbols";
  for (std::string line; std::getline(in, line);) {
    if (line.size() <= prefix.size() + suffix.size() ||
        line.compare(0, prefix.size(), prefix) != 0 ||
        line.compare(line.size() - suffix.size(), suffix.size(), suffix) != 0) {
      continue;
    }
    std::string file = line.substr(prefix.size(), line.size() - prefix.size() - suffix.size());
    if (known.count(file) != 0) stripped.push_back(file);
  }
  write_lines(list, stripped);
  add_names(run_nm(list, "-D").first, &names);
  unlink(list);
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

// A C name that starts with "_Z" by chance (a virtual machine's "_ZERO"):
// the character after the prefix begins no encoding, which starts with a
// name (a digit, a lower-case operator code or one of N Z S L U D C W) or a
// special name (G, T).
bool is_no_encoding(const std::string& name) {
  char c = name.size() > 2 ? name[2] : '\0';
  return !(std::isdigit(static_cast<unsigned char>(c)) ||
           std::islower(static_cast<unsigned char>(c)) ||
           (c != '\0' && std::strchr("NZSLUDCWGT", c) != nullptr));
}

TEST(CxxSweep, MachineNames) {
  // Under the sanitizers every tenth name keeps the run short.
  auto listing_start = std::chrono::steady_clock::now();
  size_t files = 0;
  std::vector<std::string> names = machine_names(&files);
  double listing_seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - listing_start).count();
  ASSERT_GT(names.size(), 20000u) << "too few C++ programs and libraries on this machine";
  size_t step = varn_test::address_sanitized ? 10 : 1;
  size_t tried = 0, accepted = 0, too_long = 0, not_cxx = 0;
  std::vector<std::string> refused;
  double slowest = 0;
  std::string slowest_name;
  int slowest_options = PQ;
  auto sweep_start = std::chrono::steady_clock::now();
  for (size_t i = 0; i < names.size(); i += step) {
    const std::string& name = names[i];
    if (is_vector_function_name(name) || is_no_encoding(name)) {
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
  double sweep_seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - sweep_start).count();
  std::printf(
      "C++ sweep: %zu files listed in %.1f s, %zu names, %zu read, %zu no C++ names; %zu of %zu "
      "demangled in %.1f s, %zu refused (%zu over the length limit, read without it); slowest "
      "%.2f ms\n",
      files, listing_seconds, names.size(), (names.size() + step - 1) / step, not_cxx, accepted,
      tried, sweep_seconds, refused.size(), too_long, slowest * 1000);
  for (const std::string& name : refused) std::printf("refused: %s\n", name.c_str());
  EXPECT_EQ(refused.size(), 0u) << "the names refused are listed above";
  EXPECT_LT(slowest, varn_test::hang_guard.count())
      << slowest_name << " (options " << slowest_options << ")";
}

}  // namespace
