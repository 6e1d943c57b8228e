// The D demangler on names a D compiler made: the exported names of its
// runtime library, and a D module compiled here, which prints each of its
// declarations' mangled names beside the text it stands for.  Without the
// compiler these tests are skipped.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "demangle/d_demangle.h"
#include "support/run.h"

namespace varn {
namespace {

// An empty line in the middle is kept, but a final newline adds none, since START then equals the
// size and the loop ends: "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// Cuts blanks and newlines from the end only, such as the newline that ends a command's output; a
// text of nothing else gives the empty string.
std::string trimmed(const std::string& text) {
  size_t end = text.find_last_not_of(" \n");
  return end == std::string::npos ? "" : text.substr(0, end + 1);
}

// PATH must hold no single quote, which would end the quoting early; spaces and other shell
// characters stay literal.
std::string shell_quoted(const std::string& path) { return "'" + path + "'"; }

// The D compiler, or empty when the machine has none.
std::string find_gdc() {
  // "command -v" exits with a nonzero status when it finds nothing, so the status decides and the
  // output is used only on success.
  varn_test::Run_result found = varn_test::run_shell("command -v gdc");
  return found.status == 0 ? trimmed(found.out) : "";
}

// The defined "_D" names of FILE as the symbol lister prints them (no
// demangling option), dynamic symbols when DYNAMIC.
std::vector<std::string> d_symbols(const std::string& file, bool dynamic) {
  varn_test::Run_result listed = varn_test::run_shell(std::string("nm ") + (dynamic ? "-D " : "") +
                                                      "--defined-only " + shell_quoted(file));
  // EXPECT rather than ASSERT, because the ASSERT macros leave through a bare return and this
  // function returns a value.
  EXPECT_EQ(listed.status, 0) << listed.err;
  std::vector<std::string> names;
  for (const std::string& line : split_lines(listed.out)) {
    // The name is the last column. On a line without a space find_last_of gives npos, and npos + 1
    // wraps to 0, so the whole line is taken.
    std::string name = line.substr(line.find_last_of(' ') + 1);
    name = name.substr(0, name.find('@'));  // a version, if any
    if (name.compare(0, 2, "_D") == 0) names.push_back(name);
  }
  return names;
}

// The C string has to be freed here, so it is copied into TEXT first. On failure TEXT keeps its
// old value.
bool demangled(const std::string& name, std::string* text) {
  char* result = demangle_d_symbol(name.c_str());
  if (result == nullptr) return false;
  *text = result;
  free(result);
  return true;
}

// The plain identifiers a name starts with ("_D3std4conv..." gives
// "std.conv"), up to the first one that is not plain.
std::string leading_identifiers(const std::string& name) {
  std::string prefix;
  // Skips the two bytes of "_D". For "_D6object12__ModuleInfoZ" the loop reads 6 and "object",
  // then 12 and "__ModuleInfo", where it stops, so the result is "object".
  size_t p = 2;
  while (p < name.size() && name[p] >= '1' && name[p] <= '9') {
    size_t digits_end = p;
    while (digits_end < name.size() && isdigit(static_cast<unsigned char>(name[digits_end])))
      ++digits_end;
    size_t length = std::stoul(name.substr(p, digits_end - p));
    // A length that runs past the end of the name is no identifier, so the prefix ends with the
    // last complete one.
    if (length > name.size() - digits_end) break;
    std::string identifier = name.substr(digits_end, length);
    // Identifiers such as "__init" and "__vtbl" do not appear as written in the text, which says
    // "initializer for" or "vtable for" instead, so they cannot be part of the prefix.
    if (identifier.compare(0, 2, "__") == 0) break;
    prefix += (prefix.empty() ? "" : ".") + identifier;
    p = digits_end + length;
  }
  return prefix;
}

const char* const special_phrases[] = {"initializer for ", "vtable for ", "ClassInfo for ",
                                       "Interface for ", "ModuleInfo for "};

// The phrase stands before the qualified name; with it gone, the rest can be compared with what
// leading_identifiers gives. At most one phrase is removed.
std::string without_phrase(const std::string& text) {
  for (const char* phrase : special_phrases) {
    std::string p = phrase;
    if (text.compare(0, p.size(), p) == 0) return text.substr(p.size());
  }
  return text;
}

bool is_identifier_char(char c) { return isalnum(static_cast<unsigned char>(c)) || c == '_'; }

TEST(DRealNamesTest, RuntimeLibraryNames) {
  std::string gdc = find_gdc();
  if (gdc.empty()) GTEST_SKIP() << "no D compiler (gdc)";

  // A set, so that a name exported by both libraries counts once.
  std::set<std::string> names;
  for (const char* library : {"libgphobos.so", "libgdruntime.so"}) {
    std::string path =
        trimmed(varn_test::run_shell(shell_quoted(gdc) + " -print-file-name=" + library).out);
    // The compiler echoes the bare file name when it cannot find the library, so a result without
    // a slash means there is none.
    if (path.find('/') == std::string::npos) GTEST_SKIP() << "no " << library;
    for (const std::string& name : d_symbols(path, true)) names.insert(name);
  }
  // Keeps the share checked below from being met by an empty or nearly empty listing, and its
  // divisor away from zero.
  ASSERT_GT(names.size(), 1000u);

  size_t accepted = 0, thunks = 0, thunks_accepted = 0;
  std::vector<std::string> rejected;
  auto start = std::chrono::steady_clock::now();
  for (const std::string& name : names) {
    // "_DT" starts a thunk, which is no qualified name.
    bool thunk = name.compare(0, 3, "_DT") == 0;
    thunks += thunk;
    std::string text;
    if (!demangled(name, &text)) {
      if (!thunk) rejected.push_back(name);
      continue;
    }
    ++accepted;
    thunks_accepted += thunk;
    EXPECT_TRUE(std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7f; }))
        << name << " gave " << text;
    // The text starts with the name's leading identifiers, joined by dots.
    std::string prefix = leading_identifiers(name);
    std::string rest = without_phrase(text);
    EXPECT_EQ(rest.compare(0, prefix.size(), prefix), 0) << name << " gave " << text;
    // The prefix comparison alone would let "core.time" match a text that starts with
    // "core.timer"; the character after the prefix must end the identifier.
    if (rest.size() > prefix.size() && !prefix.empty()) {
      EXPECT_FALSE(is_identifier_char(rest[prefix.size()])) << name << " gave " << text;
    }
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  size_t others = names.size() - thunks;
  printf(
      "runtime library: %zu of %zu D names accepted (%.1f%%); without the %zu thunks "
      "%zu of %zu (%.2f%%); %.3f s\n",
      accepted, names.size(), 100.0 * accepted / names.size(), thunks, accepted - thunks_accepted,
      others, 100.0 * (accepted - thunks_accepted) / others, seconds);
  for (size_t i = 0; i < rejected.size() && i < 5; ++i)
    printf("  rejected: %s\n", rejected[i].c_str());
  // Thunks are left out of both sides. The division rounds down: of 1050 other names, 1050 * 99 /
  // 100 = 1039 must be accepted.
  EXPECT_GE(accepted - thunks_accepted, others * 99 / 100);

  // A few whose texts follow from their declarations in the runtime.
  const std::map<std::string, std::string> known = {
      {"_D6object6Object8toStringMFZAya", "object.Object.toString()"},
      {"_D6object12__ModuleInfoZ", "ModuleInfo for object"},
      {"_D4core4time8Duration6__initZ", "initializer for core.time.Duration"},
      {"_D4core4time8Duration__T5totalVAyaa5_6d73656373ZQyMxFNaNbNdNiNfZl",
       "core.time.Duration.total!(\"msecs\").total() const"},
  };
  for (const auto& [name, text] : known) {
    // The name must be exported as well as demangled, so an entry that does not occur in the
    // libraries is noticed.
    EXPECT_TRUE(names.count(name)) << name;
    std::string result;
    EXPECT_TRUE(demangled(name, &result)) << name;
    EXPECT_EQ(result, text);
  }
}

// Compiles the sample module into OUTPUT (an object with COMPILE_ONLY).
bool compile_module(const std::string& gdc, const std::string& output, bool compile_only) {
  // Without -c the compiler also links, which gives a program that can be run; with it the result
  // is an object file, enough for listing symbols.
  std::string command = shell_quoted(gdc) + (compile_only ? " -c" : "") + " -o " +
                        shell_quoted(output) + " " +
                        shell_quoted(std::string(BUND_TEST_DATA_DIR) + "/d_names.d");
  varn_test::Run_result compiled = varn_test::run_shell(command);
  EXPECT_EQ(compiled.status, 0) << command << "\n" << compiled.err;
  return compiled.status == 0;
}

TEST(DRealNamesTest, CompiledModuleNamesMatchTheirDeclarations) {
  std::string gdc = find_gdc();
  if (gdc.empty()) GTEST_SKIP() << "no D compiler (gdc)";
  std::string program = std::string(BUND_TEST_OUT_DIR) + "/d_names";
  ASSERT_TRUE(compile_module(gdc, program, false));

  varn_test::Run_result printed = varn_test::run_program({program});
  ASSERT_EQ(printed.status, 0) << printed.err;
  size_t rows = 0, matched = 0;
  for (const std::string& line : split_lines(printed.out)) {
    // Only the first tab separates; everything after it is the expected text.
    size_t tab = line.find('\t');
    ASSERT_NE(tab, std::string::npos) << line;
    std::string mangled = line.substr(0, tab);
    std::string expected = line.substr(tab + 1);
    ++rows;
    std::string text;
    EXPECT_TRUE(demangled(mangled, &text)) << mangled;
    EXPECT_EQ(text, expected) << mangled;
    matched += text == expected;
  }
  printf("compiled module: %zu of %zu names match their declarations\n", matched, rows);
  // Without a floor, a program that printed nothing would pass, since the loop would have checked
  // nothing.
  EXPECT_GE(rows, 40u);
}

TEST(DRealNamesTest, CompiledModuleSymbols) {
  std::string gdc = find_gdc();
  if (gdc.empty()) GTEST_SKIP() << "no D compiler (gdc)";
  std::string object = std::string(BUND_TEST_OUT_DIR) + "/d_names.o";
  ASSERT_TRUE(compile_module(gdc, object, true));

  std::map<std::string, std::string> texts;
  size_t d_names = 0, thunks = 0;
  for (const std::string& name : d_symbols(object, false)) {
    // A '.' and a number follow the names of some compiler-made locals.
    if (name.find('.') != std::string::npos) continue;
    ++d_names;
    std::string text;
    // Each name ends in one of three ways: a text, a thunk that may go without one, or a test
    // failure.
    if (demangled(name, &text)) {
      texts[name] = text;
    } else if (name.compare(0, 3, "_DT") == 0) {
      ++thunks;  // no qualified name
    } else {
      ADD_FAILURE() << "no text for " << name;
    }
  }
  printf("compiled module: %zu of %zu D symbols accepted, the rest %zu thunks\n", texts.size(),
         d_names, thunks);
  EXPECT_GT(texts.size(), 100u);

  // The symbols the compiler makes for the module's declarations.
  const std::map<std::string, std::string> generated = {
      {"_Dmain", "D main"},
      {"_D7dsample5names12__ModuleInfoZ", "ModuleInfo for dsample.names"},
      {"_D7dsample5names5Point6__initZ", "initializer for dsample.names.Point"},
      {"_D7dsample5names5Shape6__vtblZ", "vtable for dsample.names.Shape"},
      {"_D7dsample5names5Shape7__ClassZ", "ClassInfo for dsample.names.Shape"},
      {"_D7dsample5names8Drawable11__InterfaceZ", "Interface for dsample.names.Drawable"},
      {"_D7dsample5names7Counter6__initZ", "initializer for dsample.names.Counter"},
  };
  for (const auto& [name, text] : generated) {
    // The presence check has to stop the test first, because operator[] would insert an empty text
    // for a missing name.
    ASSERT_TRUE(texts.count(name)) << name;
    EXPECT_EQ(texts[name], text);
  }
}

}  // namespace
}  // namespace varn
