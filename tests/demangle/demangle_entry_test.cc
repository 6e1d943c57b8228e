#include "demangle/demangle.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "demangle/cxx_demangle.h"
#include "demangle/d_demangle.h"

namespace varn {
namespace {

std::optional<std::string> demangled(const char* name, int options) {
  char* text = symbol_demangle(name, options);
  if (text == nullptr) return std::nullopt;
  std::string result = text;
  free(text);
  return result;
}

// What the C++ demangler alone gives (it may accept nothing yet).
std::optional<std::string> cxx(const char* name, int options) {
  size_t allocated = 0;
  char* text = cxx_demangle_alloc(name, options, &allocated);
  if (text == nullptr) return std::nullopt;
  std::string result = text;
  free(text);
  return result;
}

constexpr const char* legacy_name = "_ZN4core3fmt5write17h0123456789abcdefE";
constexpr const char* v0_name = "_RNvC4test4main";
// Not a legacy Rust name: its hash has four distinct digits.
constexpr const char* cxx_name = "_ZN4core3fmt5write17h0000000000000123E";

TEST(DemangleEntry, OptionBitsKeepTheirValues) {
  EXPECT_EQ(DEMANGLE_STYLE_MASK, 0x3c104);
  EXPECT_EQ(DEMANGLE_OPT_PARAMETERS | DEMANGLE_OPT_QUALIFIERS | DEMANGLE_OPT_JAVA |
                DEMANGLE_OPT_VERBOSE | DEMANGLE_OPT_TYPES | DEMANGLE_OPT_RETURN_POSTFIX |
                DEMANGLE_OPT_RETURN_DROP,
            0x7f);
  EXPECT_EQ(DEMANGLE_STYLE_AUTO, 0x100);
  EXPECT_EQ(DEMANGLE_STYLE_CXX, 0x4000);
  EXPECT_EQ(DEMANGLE_STYLE_ADA, 0x8000);
  EXPECT_EQ(DEMANGLE_STYLE_D, 0x10000);
  EXPECT_EQ(DEMANGLE_STYLE_RUST, 0x20000);
  EXPECT_EQ(DEMANGLE_OPT_NO_RECURSION_LIMIT, 0x40000);
}

TEST(DemangleEntry, StylesAndTheirOrder) {
  struct Case {
    const char* name;
    int options;
    std::optional<std::string> expected;
  } cases[] = {
      // No style bit means auto: Rust first, even for a legacy name that is
      // also a valid C++ name.
      {v0_name, 0, "test::main"},
      {legacy_name, 0, "core::fmt::write"},
      {legacy_name, DEMANGLE_OPT_VERBOSE, "core::fmt::write::h0123456789abcdef"},
      {legacy_name, DEMANGLE_STYLE_AUTO, "core::fmt::write"},
      {legacy_name, DEMANGLE_STYLE_RUST, "core::fmt::write"},
      {v0_name, DEMANGLE_STYLE_RUST | DEMANGLE_OPT_PARAMETERS, "test::main"},
      // Rust named alone never falls through, not even to a later style.
      {cxx_name, DEMANGLE_STYLE_RUST, std::nullopt},
      {"pkg__sub", DEMANGLE_STYLE_RUST | DEMANGLE_STYLE_ADA, std::nullopt},
      {v0_name, DEMANGLE_STYLE_RUST | DEMANGLE_STYLE_ADA, "test::main"},
      // Ada always gives text; Rust is tried before it under the auto style.
      {"pkg__sub", DEMANGLE_STYLE_ADA, "pkg.sub"},
      {"Pkg__sub", DEMANGLE_STYLE_ADA, "<Pkg__sub>"},
      {"", DEMANGLE_STYLE_ADA, "<>"},
      {legacy_name, DEMANGLE_STYLE_ADA, "<_ZN4core3fmt5write17h0123456789abcdefE>"},
      {v0_name, DEMANGLE_STYLE_AUTO | DEMANGLE_STYLE_ADA, "test::main"},
      // D only for names that begin with "_D".
      {"", DEMANGLE_STYLE_D, std::nullopt},
      {"main", DEMANGLE_STYLE_D, std::nullopt},
      {legacy_name, DEMANGLE_STYLE_D, std::nullopt},
      {"pkg__sub", 0, std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(demangled(c.name, c.options), c.expected)
        << c.name << " options " << std::hex << c.options;
}

TEST(DemangleEntry, CxxAndJavaGoToTheCxxDemangler) {
  // Under the auto and C++ styles a name Rust does not take gets the C++
  // demangler's text; C++ named alone skips Rust and never falls through.
  EXPECT_EQ(demangled(cxx_name, 0), cxx(cxx_name, DEMANGLE_STYLE_AUTO));
  EXPECT_EQ(demangled(cxx_name, DEMANGLE_STYLE_CXX), cxx(cxx_name, DEMANGLE_STYLE_CXX));
  EXPECT_EQ(demangled(legacy_name, DEMANGLE_STYLE_CXX), cxx(legacy_name, DEMANGLE_STYLE_CXX));
  EXPECT_EQ(demangled(v0_name, DEMANGLE_STYLE_CXX), std::nullopt);
  EXPECT_EQ(demangled("pkg__sub", DEMANGLE_STYLE_CXX | DEMANGLE_STYLE_ADA),
            cxx("pkg__sub", DEMANGLE_STYLE_CXX | DEMANGLE_STYLE_ADA));
  // The version-script matcher's Java options (0x7): only the Java-flavoured
  // attempt, with its fixed options, so not even a Rust name is read as Rust.
  EXPECT_EQ(demangled(legacy_name, 0x7), cxx(legacy_name, 0x25));
  EXPECT_EQ(demangled(v0_name, 0x7), cxx(v0_name, 0x25));
  // A failed Java attempt goes on to Ada.
  if (!cxx("pkg__sub", 0x25)) {
    EXPECT_EQ(demangled("pkg__sub", DEMANGLE_OPT_JAVA | DEMANGLE_STYLE_ADA), "pkg.sub");
  }
}

TEST(DemangleEntry, DMain) {
  // Ada comes before D, and always gives text.
  EXPECT_EQ(demangled("_Dmain", DEMANGLE_STYLE_D | DEMANGLE_STYLE_ADA), "<_Dmain>");
  char* d = demangle_d_symbol("_Dmain");
  bool d_reads_names = d != nullptr;
  free(d);
  if (!d_reads_names) GTEST_SKIP() << "the D demangler reads no name yet";
  EXPECT_EQ(demangled("_Dmain", DEMANGLE_STYLE_D), "D main");
}

}  // namespace
}  // namespace varn
