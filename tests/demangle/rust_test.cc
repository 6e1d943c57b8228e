/*
 * Checks the Rust demangler against tables of written-out names, names generated here, and real
 * symbols from a toolchain and a compiled sample crate. The tables go through check_cases, which
 * calls demangle_rust_symbol directly, while the timed, random and real names go through the
 * helpers demangle_to and demangle_milliseconds. Small encoders build mangled names from plain
 * text, and back references in them are byte positions, so changing a name's beginning shifts the
 * references after it. The tests on real names share rustc_path and sweep, and skip when rustc is
 * not found.
 */
#include "demangle/rust_demangle.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "demangle/demangle.h"
#include "rust_corpus_helper.h"
#include "support/hang_guard.h"
#include "support/run.h"

namespace varn {
namespace {

using varn_test::demangle_milliseconds;
using varn_test::demangle_to;

constexpr std::nullopt_t none = std::nullopt;
constexpr int verbose = DEMANGLE_OPT_VERBOSE;
constexpr int no_limit = DEMANGLE_OPT_NO_RECURSION_LIMIT;

// An EXPECTED of none asks for a null result, which differs from an empty string, a text of length
// zero. OPTIONS reach the demangler unchanged, so 0 means no style bit at all.
struct Case {
  std::string mangled;
  int options;
  std::optional<std::string> expected;  // none: no text
};

void check_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    char* text = demangle_rust_symbol(c.mangled.c_str(), c.options);
    if (!c.expected) {
      // TEXT is streamed only when the expectation fails, and then it is not null.
      EXPECT_EQ(text, nullptr) << c.mangled << " gave " << text;
    } else if (text == nullptr) {
      // A null TEXT needs its own branch, because comparing a null char pointer with a std::string
      // is undefined.
      ADD_FAILURE() << c.mangled << " (options " << std::hex << c.options
                    << ") gave no text, expected " << *c.expected;
    } else {
      EXPECT_EQ(text, *c.expected) << c.mangled << " (options " << std::hex << c.options << ")";
    }
    // Runs after every branch; free accepts the null pointer of a name without text.
    free(text);
  }
}

// A legacy name from its path elements and hash element.
std::string legacy(const std::vector<std::string>& elements,
                   const std::string& hash = "h0123456789abcdef") {
  // Each element is preceded by its length in decimal: legacy({"core", "fmt"}) gives
  // "_ZN4core3fmt17h0123456789abcdefE", where 17 is the 'h' and its 16 digits. Passing another
  // HASH adjusts that length too, so a bad hash is the name's only flaw.
  std::string name = "_ZN";
  for (const std::string& e : elements) name += std::to_string(e.size()) + e;
  return name + std::to_string(hash.size()) + hash + "E";
}

// A back reference to byte position POSITION of a v0 symbol (after "_R").
std::string back_ref(size_t position) {
  static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  // Zero is written as no digits at all, so every other position is stored less one: 1 gives
  // "B0_", 14 gives "Bd_" and 63 gives "B10_".
  if (position == 0) return "B_";
  std::string text;
  // The lowest digit comes out first, hence the insertion at the front. The test for the end
  // follows the insertion, so a VALUE of 0 still yields the digit "0".
  for (uint64_t value = position - 1;; value /= 62) {
    text.insert(text.begin(), digits[value % 62]);
    if (value < 62) break;
  }
  return "B" + text + "_";
}

// A v0 symbol "a::b::<...>" built one generic argument at a time, so that
// arguments can refer back to the one before.
class Argument_list {
 public:
  void add(const std::string& argument) {
    // Must be taken before the append, while the size is still the new argument's start. The 2 is
    // the length of "_R", which positions leave out: the first argument starts at byte 10 of the
    // string and so at position 8.
    last_ = symbol_.size() - 2;
    symbol_ += argument;
  }
  // A back reference to the last argument added.
  std::string last() const { return back_ref(last_); }
  // The closing 'E' goes on the returned copy only, so more arguments can be added after a call,
  // as the OutputLimit test does.
  std::string symbol() const { return symbol_ + "E"; }

 private:
  std::string symbol_ = "_RINvC1a1b";
  // Until the first add this points at the enclosing path itself, so last() is useful only after
  // an argument has been added.
  size_t last_ = 0;
};

// Tuples of two references to the argument before: the text doubles with
// each of LEVELS arguments after the first.
void add_doubling(Argument_list& list, int levels) {
  // Both references are formed before add moves the position, so they name the same earlier
  // argument. After add("h") the first level is "TB7_B7_E", which prints "(u8, u8)", and the next
  // holds two of those.
  for (int level = 0; level < levels; ++level) list.add("T" + list.last() + list.last() + "E");
}

std::string repeat(const std::string& text, size_t count) {
  std::string result;
  for (size_t i = 0; i < count; ++i) result += text;
  return result;
}

// The v0 identifier of TEXT (at least one code point not ASCII), encoded as
// RFC 3492 describes with '_' as the delimiter.
std::string punycode_ident(const std::u32string& text) {
  constexpr uint32_t base = 36, tmin = 1, tmax = 26, skew = 38, damp = 700;
  // Computes the bias for the next number from the size of the last DELTA and the count of code
  // points placed so far. The first DELTA is cut by 700 instead of 2, because it includes the long
  // jump from 128 to the first code point used. The loop runs while DELTA exceeds 35 * 26 / 2 =
  // 455. The decoder must make the same computation, or all digits after the first number would be
  // misread.
  auto adapt = [](uint32_t delta, uint32_t points, bool first) {
    delta = first ? delta / damp : delta / 2;
    delta += delta / points;
    uint32_t k = 0;
    for (; delta > ((base - tmin) * tmax) / 2; k += base) delta /= base - tmin;
    return k + (base - tmin + 1) * delta / (delta + skew);
  };
  // Values 0 to 25 become 'a' to 'z' and 26 to 35 become '0' to '9', so 31 is '5'.
  auto digit = [](uint32_t d) { return static_cast<char>(d < 26 ? 'a' + d : '0' + d - 26); };
  std::string bytes;
  // The ASCII characters go first, in their order; the numbers after them say where the others are
  // inserted.
  for (char32_t c : text)
    if (c < 0x80) bytes += static_cast<char>(c);
  uint32_t basic = static_cast<uint32_t>(bytes.size()), handled = basic;
  // Text without ASCII characters gets no delimiter: the one letter U+00FC encodes as "tda" alone.
  if (basic != 0) bytes += '_';
  uint32_t n = 128, delta = 0, bias = 72;
  while (handled < text.size()) {
    uint32_t m = UINT32_MAX;
    // Finds the smallest code point not yet placed. One always exists here, since the outer loop
    // runs only while some remain.
    for (char32_t c : text)
      if (c >= n && c < m) m = c;
    delta += (m - n) * (handled + 1);
    n = m;
    for (char32_t c : text) {
      if (c < n) ++delta;
      if (c != n) continue;
      uint32_t q = delta;
      for (uint32_t k = base;; k += base) {
        // The threshold is K - BIAS held between 1 and 26; testing K <= BIAS first also keeps the
        // unsigned subtraction from wrapping. With 591 and a bias of 72, the thresholds 1, 1 and
        // 26 give the digits 31, 16 and 0, written "5qa".
        uint32_t t = k <= bias ? tmin : (k >= bias + tmax ? tmax : k - bias);
        if (q < t) break;
        bytes += digit(t + (q - t) % (base - t));
        q = (q - t) / (base - t);
      }
      bytes += digit(q);
      // HANDLED still equals BASIC only for the first code point inserted, so this must come
      // before the increment.
      bias = adapt(delta, handled + 1, handled == basic);
      delta = 0;
      ++handled;
    }
    // Moves on to the state after the last one of code point N, to match the increment of N.
    ++delta;
    ++n;
  }
  // The length counts the encoded bytes, not the '_' after it. That '_' keeps bytes that begin
  // with a digit from being read as part of the length.
  return "u" + std::to_string(bytes.size()) + "_" + bytes;
}

// Gives the bytes a demangled text must contain: U+00FC becomes 0xc0 | 3 and 0x80 | 0x3c, which is
// "\xc3\xbc". Surrogates are not rejected; the texts built here contain none.
std::string utf8(const std::u32string& text) {
  std::string bytes;
  for (char32_t c : text) {
    if (c < 0x80) {
      bytes += static_cast<char>(c);
    } else if (c < 0x800) {
      bytes += static_cast<char>(0xc0 | (c >> 6));
      bytes += static_cast<char>(0x80 | (c & 0x3f));
    } else if (c < 0x10000) {
      bytes += static_cast<char>(0xe0 | (c >> 12));
      bytes += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
      bytes += static_cast<char>(0x80 | (c & 0x3f));
    } else {
      bytes += static_cast<char>(0xf0 | (c >> 18));
      bytes += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
      bytes += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
      bytes += static_cast<char>(0x80 | (c & 0x3f));
    }
  }
  return bytes;
}

// Code points that punycode inserts each at the front, the costliest order.
std::u32string descending(size_t count) {
  // descending(3) is U+4E03, U+4E02, U+4E01. Punycode places code points in rising order, so each
  // new one goes before all those already placed.
  std::u32string text;
  for (size_t i = 0; i < count; ++i) text += static_cast<char32_t>(0x4e00 + count - i);
  return text;
}

// The two hashes of mostly zeros sit on either side of the limit: "h0000000000000123" has the four
// values 0, 1, 2 and 3, and "h0000000000001234" has five. A '.' suffix is dropped from the text
// even under the verbose option, which adds only the hash.
TEST(RustLegacy, PathsHashesAndSuffixes) {
  std::string write = legacy({"core", "fmt", "write"});
  check_cases({
      {write, 0, "core::fmt::write"},
      {write, verbose, "core::fmt::write::h0123456789abcdef"},
      {write + ".llvm.123", 0, "core::fmt::write"},
      {write + ".llvm.123", verbose, "core::fmt::write::h0123456789abcdef"},
      {legacy({"a"}), 0, "a"},
      // The hash element: 'h', 16 lower-case hexadecimal digits, at least 5
      // distinct values.
      {legacy({"core", "fmt", "write"}, "h0000000000000123"), 0, none},
      {legacy({"core", "fmt", "write"}, "h0000000000001234"), 0, "core::fmt::write"},
      {legacy({"core", "fmt", "write"}, "h0123456789ABCDEF"), 0, none},
      {legacy({"core", "fmt", "write"}, "g0123456789abcdef"), 0, none},
      {legacy({"core", "fmt", "write"}, "h0123456789abcdeg"), 0, none},
      {legacy({"core"}, "h0123456789abcde"), 0, none},
      {"_ZN17h0123456789abcdefE", 0, none},  // nothing before the hash
      {"_ZN4core17h0123456789abcdef3fmtE", 0, none},
      // No end marker, or one followed by anything but a '.' suffix.
      {write.substr(0, write.size() - 1), 0, none},
      {write + "x", 0, none},
      // Bytes outside the allowed set, and unreadable identifier lengths.
      {"_ZN4co-e17h0123456789abcdefE", 0, none},
      {"_ZN4core0"
       "17h0123456789abcdefE",
       0, none},
      {"_ZN99core17h0123456789abcdefE", 0, none},
      {"_ZN99999999999999999999999core17h0123456789abcdefE", 0, none},
      {"_ZNcore17h0123456789abcdefE", 0, none},
      {"_ZN4core", 0, none},
      {"_ZN", 0, none},
      {"_Z4core17h0123456789abcdefE", 0, none},
  });
}

// A leading '_' is dropped only when a '$' follows it, so "_$LT$a$GT$" gives "<a>" while "_"
// stays. Escapes before a bad one keep their effect and valid ones after it are no longer decoded,
// as "<a$u1f$$GT$" shows. The numeric form takes lower-case hexadecimal and printable ASCII only,
// hence the rows with 1f, 80 and 2F.
TEST(RustLegacy, Escapes) {
  check_cases({
      {legacy({"$LT$impl$GT$", "f"}), 0, "<impl>::f"},
      {legacy({"_$u20$x"}), 0, " x"},
      {legacy({"_$LT$a$GT$"}), 0, "<a>"},
      {legacy({"a$C$b$SP$c$BP$d$RF$e"}), 0, "a,b@c*d&e"},
      {legacy({"$LP$$RP$$u7e$$u7b$$u7d$"}), 0, "()~{}"},
      {legacy({"a..b.c"}), 0, "a::b.c"},
      {legacy({"_$u7b$$u7b$closure$u7d$$u7d$"}), 0, "{{closure}}"},
      // An escape that does not decode leaves the rest as it stands.
      {legacy({"a$u1f$b$LT$"}), 0, "a$u1f$b$LT$"},
      {legacy({"a$u80$b"}), 0, "a$u80$b"},
      {legacy({"a$u2F$b"}), 0, "a$u2F$b"},
      {legacy({"a$XY$b"}), 0, "a$XY$b"},
      {legacy({"a$LT"}), 0, "a$LT"},
      {legacy({"ab$"}), 0, "ab$"},
      {legacy({"$LT$a$u1f$$GT$"}), 0, "<a$u1f$$GT$"},
      {legacy({"_"}), 0, "_"},
      {legacy({"a:b@c"}), 0, "a:b@c"},
  });
}

// An absent disambiguator is 0, "s_" is 1 and "s0_" is 2, which gives the closure numbers. In base
// 62, "1234" is 238328 + 7688 + 186 + 4 = 246206; adding 2 gives 246208, printed in hexadecimal as
// 3c1c0. Back references such as "B2_" mean byte 3 after "_R", which is where the crate root
// starts in "NvMC4test".
TEST(RustV0, PathsAndNamespaces) {
  check_cases({
      {"_RNvC6_123foo3bar", 0, "123foo::bar"},
      {"_RNvC4test4main", 0, "test::main"},
      {"_RNCNvC4test4main0", 0, "test::main::{closure#0}"},
      {"_RNCNvC4test4mains_0", 0, "test::main::{closure#1}"},
      {"_RNCNvC4test4mains0_0", 0, "test::main::{closure#2}"},
      {"_RNSNvC4test4main6vtable", 0, "test::main::{shim:vtable#0}"},
      {"_RNXNvC4test4main0", 0, "test::main::{X#0}"},
      {"_RNtNvC4test4main0", 0, "test::main"},
      {"_RNvC4test4main.llvm.1234", 0, "test::main"},
      // Crate disambiguators show only when verbose: "s1234_" is 246208.
      {"_RNvCs1234_4test3foo", 0, "test::foo"},
      {"_RNvCs1234_4test3foo", verbose, "test[3c1c0]::foo"},
      {"_RNvCs_4test3foo", verbose, "test[1]::foo"},
      {"_RNvC4test3foo", verbose, "test[0]::foo"},
      // Impl paths: inherent, trait and trait-for-type.
      {"_RNvMC4testINtB2_3FoohE3bar", 0, "<test::Foo<u8>>::bar"},
      {"_RNvMs_C4testNtB4_5Point4norm", 0, "<test::Point>::norm"},
      {"_RNvXC4testNtB2_5PointNtNtC4core3fmt7Display3fmt", 0,
       "<test::Point as core::fmt::Display>::fmt"},
      {"_RNvYhNtC4test5Trait3foo", 0, "<u8 as test::Trait>::foo"},
      // A generic in value position prints "::<", as a type "<".
      {"_RINvC4test3foohE", 0, "test::foo::<u8>"},
      {"_RINvC4test3foohtE", 0, "test::foo::<u8, u16>"},
      {"_RINvC4test3fooINtB2_3BarhEE", 0, "test::foo::<test::Bar<u8>>"},
      // The instantiating crate is read but not printed.
      {"_RNvC4test3fooC5other", 0, "test::foo"},
      {"_RINvC4test3foohEB2_", 0, "test::foo::<u8>"},
      // Punycode identifiers.
      {"_RNvC4testu8gdel_5qa", 0,
       "test::g\xc3\xb6"
       "del"},
      {"_RNvC4testu3tda", 0, "test::\xc3\xbc"},
      {"_RNvC4testu10mnchen_3ya", 0,
       "test::m\xc3\xbc"
       "nchen"},
      {"_RNvC4testu10wgv71a119e", 0, "test::\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e"},
      {"_RNvC4testu4e28h", 0, "test::\xf0\x9f\x98\x80"},
      {"_RNvCu8gdel_5qa3foo", 0,
       "g\xc3\xb6"
       "del::foo"},
      {"_RNvC4test" + punycode_ident(descending(1000)), 0, "test::" + utf8(descending(1000))},
      // A punycode part that ends inside a delta prints nothing.
      {"_RNvC4testu1b", 0, "test::"},
      {"_RNvC4testu4abc_", 0, none},  // empty punycode part
      {"_RNvC4testu2aA", 0, none},    // no punycode digit
  });
}

// Random identifiers of letters, digits, '_' and code points from several
// planes come back as their UTF-8 text.
TEST(RustV0, PunycodeIdentifiersRoundTrip) {
  // Each row is an inclusive range. The number of rows is repeated as the bound in next(8) below,
  // so the two must change together.
  const char32_t ranges[][2] = {{'a', 'z'},       {'0', '9'},        {'_', '_'},
                                {0xc0, 0xff},     {0x3b1, 0x3c9},    {0x4e00, 0x9fff},
                                {0xac00, 0xd7a3}, {0x1f600, 0x1f64f}};
  // A fixed seed makes every run try the same names, so a failure can be repeated.
  uint64_t random = 12345;
  auto next = [&random](uint64_t bound) {
    random = random * 6364136223846793005u + 1442695040888963407u;
    // The low bits of such a generator repeat after short periods, so the upper 31 are used. BOUND
    // must not be zero.
    return static_cast<uint32_t>((random >> 33) % bound);
  };
  for (int round = 0; round < 2000; ++round) {
    std::u32string text;
    size_t length = 1 + next(30);
    for (size_t i = 0; i < length; ++i) {
      const char32_t* range = ranges[next(8)];
      text += static_cast<char32_t>(range[0] + next(range[1] - range[0] + 1));
    }
    // punycode_ident needs a code point that is not ASCII, and the random part may have none.
    text += static_cast<char32_t>(0xe9);  // at least one code point beyond ASCII
    std::string mangled = "_RNvC4test" + punycode_ident(text);
    std::string demangled;
    ASSERT_TRUE(demangle_to(mangled, 0, &demangled)) << mangled;
    ASSERT_EQ(demangled, "test::" + utf8(text)) << mangled;
  }
}

// Each rejected name differs from a valid one in a single respect where possible. The row with
// DEMANGLE_STYLE_RUST is the counterpart that must give text, and shows that a style bit does not
// disturb the direct call.
TEST(RustV0, RejectedNames) {
  check_cases({
      {"_R", 0, none},
      {"_Rnvc4test3foo", 0, none},
      {"_RNvC4te$t3foo", 0, none},
      {"_RNvC4test3foo3bar", 0, none},  // bytes left after the path
      {"_RNvC4test3fooX", 0, none},
      {"_RNvC4test", 0, none},
      {"_RNvC4test9foo", 0, none},
      {"_RN4C4test3foo", 0, none},  // namespace must be a letter
      {"_RQC4test", 0, none},
      {"_RINvC4test3foohh", 0, none},  // unterminated argument list
      {"_RINvC4test3foogE", 0, none},  // 'g' names no type
      {"_RNvC4test3foo", DEMANGLE_STYLE_RUST, "test::foo"},
      {"_ZN4test3fooE", 0, none},
      {"foo", 0, none},
      {"", 0, none},
  });
}

TEST(RustV0, Types) {
  // Each type becomes the single generic argument of test::probe. The crate root is then at byte 3
  // after "_R" in every row, which is what the "B2_" in the nested "Wrap" row relies on.
  auto probe = [](const std::string& type) { return "_RINvC4test5probe" + type + "E"; };
  auto text = [](const std::string& type) { return "test::probe::<" + type + ">"; };
  struct Type_case {
    const char* mangled;
    const char* printed;
  } types[] = {
      {"a", "i8"},
      {"b", "bool"},
      {"c", "char"},
      {"d", "f64"},
      {"e", "str"},
      {"f", "f32"},
      {"h", "u8"},
      {"i", "isize"},
      {"j", "usize"},
      {"l", "i32"},
      {"m", "u32"},
      {"n", "i128"},
      {"o", "u128"},
      {"p", "_"},
      {"s", "i16"},
      {"t", "u16"},
      {"u", "()"},
      {"x", "i64"},
      {"y", "u64"},
      {"z", "!"},
      {"TE", "()"},
      {"ThE", "(u8,)"},
      {"ThmE", "(u8, u32)"},
      {"Ahj4_", "[u8; 4]"},
      {"Sh", "[u8]"},
      {"Rh", "&u8"},
      {"Qh", "&mut u8"},
      {"RL_h", "&u8"},
      {"Ph", "*const u8"},
      {"Oh", "*mut u8"},
      {"RSh", "&[u8]"},
      {"QPe", "&mut *const str"},
      {"FEu", "fn()"},
      {"FhEt", "fn(u8) -> u16"},
      {"FhtEu", "fn(u8, u16)"},
      {"FUKCmEl", "unsafe extern \"C\" fn(u32) -> i32"},
      {"FKCEu", "extern \"C\" fn()"},
      {"FK8C_unwindEu", "extern \"C-unwind\" fn()"},
      {"FUKClvEl", "unsafe extern \"C\" fn(i32, ...) -> i32"},
      {"FG_RL0_hERL0_h", "for<'a> fn(&'a u8) -> &'a u8"},
      {"FG0_RL1_hRL0_tEu", "for<'a, 'b> fn(&'a u8, &'b u16)"},
      {"FG_RL0_DNtC4test5TraitEL0_Eu", "for<'a> fn(&'a dyn test::Trait + 'a)"},
      {"DNtNtC4core3fmt5DebugEL_", "dyn core::fmt::Debug"},
      {"DNtC4test1ANtC4test1BEL_", "dyn test::A + test::B"},
      {"DG_NtC4test1AEL_", "dyn for<'a> test::A"},
      {"DNtC4test4Iterp4ItemhEL_", "dyn test::Iter<Item = u8>"},
      {"DINtC4test4IterhEp4ItemmEL_", "dyn test::Iter<u8, Item = u32>"},
      {"DNtC4test4Iterp1Ahp1BtEL_", "dyn test::Iter<A = u8, B = u16>"},
      {"NtC4test5Point", "test::Point"},
      {"INtC4test4WrapINtB2_4WraphEE", "test::Wrap<test::Wrap<u8>>"},
  };
  // Lifetime numbers count outwards from the innermost binder: "G0_" binds two, so "L1_" is the
  // outer 'a and "L0_" the inner 'b. "L_" is the erased lifetime, which a reference or trait
  // object leaves out of its text.
  std::vector<Case> cases;
  for (const Type_case& t : types) cases.push_back({probe(t.mangled), 0, text(t.printed)});
  check_cases(cases);
}

TEST(RustV0, Constants) {
  // The 'K' marks a constant argument; its type letter and the value in hexadecimal follow, ended
  // by '_', so "h7f_" is the u8 127.
  auto probe = [](const std::string& constant) { return "_RINvC4test5constK" + constant + "E"; };
  // Verbose texts show the crate's (absent) disambiguator too.
  auto text = [](const std::string& constant, int options) {
    // The verbose option changes the text in two places: the crate gets its "[0]" here, and the
    // rows themselves carry the type, as in "4: usize".
    return (options & verbose ? "test[0]" : "test") + std::string("::const::<") + constant + ">";
  };
  struct Const_case {
    const char* mangled;
    int options;
    std::optional<std::string> printed;
  } constants[] = {
      {"j4_", 0, "4"},
      {"j4_", verbose, "4: usize"},
      {"j0_", 0, "0"},
      {"h7f_", 0, "127"},
      {"ln5_", 0, "-5"},
      {"ln5_", verbose, "-5: i32"},
      {"a5_", 0, "5"},
      {"yffffffffffffffff_", 0, "18446744073709551615"},
      // More than 16 digits stand as written.
      {"o123456789abcdef01_", 0, "0x123456789abcdef01"},
      {"o0000000000000000001_", 0, "0x0000000000000000001"},
      {"b1_", 0, "true"},
      {"b0_", 0, "false"},
      {"b1_", verbose, "true: bool"},
      {"b2_", 0, none},
      {"b01_", 0, none},
      {"b_", 0, none},
      {"c41_", 0, "'A'"},
      {"c41_", verbose, "'A': char"},
      {"c21_", 0, "'!'"},
      {"c7d_", 0, "'}'"},
      {"c27_", 0, "'''"},
      {"c20_", 0, "'\\u{20}'"},
      {"c7e_", 0, "'\\u{7e}'"},
      {"ce9_", 0, "'\\u{e9}'"},
      {"c1f600_", 0, "'\\u{1f600}'"},
      {"ca_", 0, "'\\n'"},
      {"c9_", 0, "'\\t'"},
      {"cd_", 0, "'\\r'"},
      {"c0_", 0, "'\\u{0}'"},
      {"cffffffff_", 0, "'\\u{ffffffff}'"},
      {"c123456789_", 0, none},
      {"c_", 0, none},
      {"p", 0, "_"},
      {"p", verbose, "_"},
      {"j_", 0, none},
      {"jA_", 0, none},
      {"j4", 0, none},
      {"e4_", 0, none},
      {"z", 0, none},
  };
  // Rows without a printed text stay none instead of being wrapped by the helper, since a bad
  // constant must make the whole name fail.
  std::vector<Case> cases;
  for (const Const_case& c : constants)
    cases.push_back({probe(c.mangled), c.options,
                     c.printed ? std::optional<std::string>(text(*c.printed, c.options)) : none});
  // A back reference to the first constant (at byte 16).
  cases.push_back({"_RINvC4test5constKj4_K" + back_ref(16) + "E", 0, "test::const::<4, 4>"});
  check_cases(cases);
}

TEST(RustV0, LifetimesAndBinders) {
  // 28 bound lifetimes: the first 26 are letters, then '_26 and '_27; the
  // innermost (index 1) is the last bound.
  std::string many = "for<";
  // Builds the expected list of names 'a to 'z, '_26 and '_27, outermost first.
  for (int i = 0; i < 28; ++i) {
    if (i != 0) many += ", ";
    many += i < 26 ? std::string("'") + static_cast<char>('a' + i) : "'_" + std::to_string(i);
  }
  many += "> fn(&'_27 u8, &'a u8)";
  // In "FGq_" the 'q' is 26, which stands for 27 as a number and for 28 as a count of lifetimes.
  // "L0_" is then index 1, the innermost '_27, and "Lr_" is index 28, the outermost 'a.
  check_cases({
      {"_RINvC4test3fooL_E", 0, "test::foo::<'_>"},
      {"_RINvC4test3fooFGq_RL0_hRLr_hEuE", 0, "test::foo::<" + many + ">"},
      // A lifetime index beyond the bound lifetimes names none.
      {"_RINvC4test3fooL0_E", 0, none},
      {"_RINvC4test3fooRL0_hE", 0, none},
      {"_RINvC4test3fooFG_RL1_hEuE", 0, none},
      {"_RINvC4test3fooDNtC4test1AEL0_E", 0, none},
      // The binder's lifetimes end with the function type.
      {"_RINvC4test3fooFG_RL0_hEuRL0_hE", 0, none},
      // Counts that cannot be real.
      {"_RINvC4test3fooFGzzzzz_EuE", 0, none},
      {"_RINvC4test3fooFG" + repeat("z", 20) + "_EuE", 0, none},
  });
}

// A reference is accepted only when its target starts earlier and is already complete. back_ref(1)
// names the path test::foo, which ends before byte 13, but back_ref(0) names the generic path
// still being read. After the closing 'E' a reference stands for the instantiating crate: it
// prints nothing, yet one pointing forward to byte 20 still makes the name fail.
TEST(RustV0, BackReferences) {
  // "INvC4test3foo": the crate root is at byte 3, the tuple at 13 and its
  // first element at 14.
  check_cases({
      {"_RINvC4test3fooTNt" + back_ref(3) + "1S" + back_ref(14) + "EE", 0,
       "test::foo::<(test::S, test::S)>"},
      {"_RINvC4test3fooNt" + back_ref(3) + "1SE", 0, "test::foo::<test::S>"},
      {"_RINvC4test3foo" + back_ref(1) + "E", 0, "test::foo::<test::foo>"},
      // References to themselves, forwards, or to an item that encloses them.
      {"_RINvC4test3foo" + back_ref(13) + "E", 0, none},
      {"_RINvC4test3foo" + back_ref(20) + "hE", 0, none},
      {"_RINvC4test3foo" + back_ref(0) + "E", 0, none},
      {"_RINvC4test3fooT" + back_ref(13) + "EE", 0, none},
      {"_RINvC4test3foo" + back_ref(999) + "E", 0, none},
      {"_RINvC4test3fooB" + repeat("z", 20) + "_E", 0, none},
      // Skipped parts are still checked.
      {"_RINvC4test3foohE" + back_ref(3), 0, "test::foo::<u8>"},
      {"_RINvC4test3foohE" + back_ref(20), 0, none},
  });
}

TEST(RustV0, DepthLimit) {
  // nested(2) is "_RNvNvC1a1b1b" and prints "a::b::b". The crate root is a level of its own, so
  // nested(1023) is 1024 items deep and still accepted, while one more is refused unless the limit
  // is lifted.
  auto nested = [](size_t levels) {
    return "_R" + repeat("Nv", levels) + "C1a" + repeat("1b", levels);
  };
  auto text = [](size_t levels) { return "a" + repeat("::b", levels); };
  check_cases({
      {nested(1023), 0, text(1023)},
      {nested(1024), 0, none},
      {nested(1024), no_limit, text(1024)},
      {nested(8000), no_limit, text(8000)},
      {"_RINvC1a1b" + repeat("R", 1100) + "hE", 0, none},
      {"_RINvC1a1b" + repeat("R", 1100) + "hE", no_limit, "a::b::<" + repeat("&", 1100) + "u8>"},
  });
}

// Inputs built to cost as much as possible: each must end at once, whatever
// the options.
TEST(RustV0, AdversarialInputsReturnQuickly) {
  // The last of the 41 arguments would print 2 to the power of 40 copies of "u8" if it were
  // written out.
  Argument_list doubling;
  doubling.add("h");
  add_doubling(doubling, 40);

  // The same over a long chain of paths that print nothing.
  Argument_list silent;
  // "NvC00" is an empty name in a crate with an empty name, and each step wraps the one before in
  // another empty name. Following the 1000 references yields no text, so a limit on the output's
  // size alone would not bound the work that the doubling then multiplies.
  silent.add("NvC00");
  for (int level = 0; level < 1000; ++level) silent.add("Nv" + silent.last() + "0");
  add_doubling(silent, 30);

  // Every argument refers to the one before it.
  Argument_list chain;
  // Argument number k reaches "h" through k references. Following each to its end would take about
  // 5000 * 5000 / 2, or 12.5 million, steps.
  chain.add("h");
  for (int level = 0; level < 5000; ++level) chain.add(chain.last());

  struct Input {
    const char* what;
    std::string mangled;
  } inputs[] = {
      {"doubling back references", doubling.symbol()},
      {"silent chains under doubling references", silent.symbol()},
      {"a long back-reference chain", chain.symbol()},
      {"deep path nesting", "_R" + repeat("Nv", 200000) + "C1a" + repeat("1b", 200000)},
      {"deep generic nesting", "_R" + repeat("INvC1a1b", 50000) + "u" + repeat("E", 50000)},
      {"deep type nesting",
       "_RINvC1a1b" + repeat("A", 100000) + "h" + repeat("Kj1_", 100000) + "E"},
      {"a huge binder count", "_RINvC1a1bFG" + repeat("Z", 10) + "_EuE"},
      {"many binders", "_RINvC1a1b" + repeat("FGzz_", 5000) + "u" + repeat("Eu", 5000) + "E"},
      {"a huge identifier length", "_RNvC1a" + repeat("9", 30) + "b"},
      {"a long punycode identifier", "_RNvC1a" + punycode_ident(descending(6000))},
      {"a long punycode identifier of one repeated digit", "_RNvC1au20000_" + repeat("a", 20000)},
      {"huge punycode deltas", "_RNvC1au20" + repeat("9", 20)},
      {"many generic arguments", "_RINvC1a1b" + repeat("h", 100000) + "E"},
      {"a long legacy name", "_ZN" + repeat("1a", 50000) + "17h0123456789abcdefE"},
  };
  // Only the time is checked in this loop, not whether a text comes back. The run with no_limit
  // matters because the depth limit then no longer cuts the nested inputs short.
  for (const Input& input : inputs) {
    for (int options : {0, verbose, no_limit}) {
      double ms = demangle_milliseconds(input.mangled, options);
      printf("[ timing   ] %s (options %#x): %.3f ms\n", input.what, options, ms);
      EXPECT_LT(ms, varn_test::hang_guard_milliseconds) << input.what;
    }
  }
  // With the limits in force, none of the three back-reference inputs may give a text, not even a
  // shortened one.
  std::string text;
  EXPECT_FALSE(demangle_to(doubling.symbol(), 0, &text));
  EXPECT_FALSE(demangle_to(silent.symbol(), 0, &text));
  EXPECT_FALSE(demangle_to(chain.symbol(), 0, &text));
}

TEST(RustV0, OutputLimit) {
  // A text that grows past its limit gives none; one within it is whole.
  Argument_list doubling;
  // "u8" has 2 characters and each level doubles the one before and adds 4 for "(", ", " and ")",
  // so level n has 6 * 2^n - 4. Levels 0 to 12 with their separators and "a::b::<>" make 49126
  // characters, between 32 and 64 KiB.
  doubling.add("h");
  add_doubling(doubling, 12);
  std::string text;
  ASSERT_TRUE(demangle_to(doubling.symbol(), 0, &text));
  EXPECT_LT(text.size(), 64u * 1024);
  EXPECT_GT(text.size(), 32u * 1024);
  // Level 13 adds 49148 characters and a separator, which takes the text to 98276, past 64 KiB.
  add_doubling(doubling, 1);
  EXPECT_FALSE(demangle_to(doubling.symbol(), 0, &text));
}

// Names cut, patched and spliced from valid ones must never crash (the
// sanitizer build checks memory use too).
TEST(RustDemangler, MutatedNamesAreSafe) {
  // The entries cover both manglings and the main constructs, so edits reach many branches. Each
  // must be longer than 9 bytes, because the splice below takes a tail starting at byte 2 to 9 and
  // substr throws beyond the end.
  std::vector<std::string> seeds = {
      legacy({"core", "fmt", "write"}),
      legacy({"_$LT$a$u20$as$u20$b$GT$", "c"}),
      "_RNvMs_C4testNtB4_5Point4norm",
      "_RNvXC4testNtB2_5PointNtNtC4core3fmt7Display3fmt",
      "_RINvC4test3fooTNt" + back_ref(3) + "1S" + back_ref(14) + "EE",
      "_RINvC4test5probeFG0_RL1_hRL0_tEuE",
      "_RINvC4test5probeDINtC4test4IterhEp4ItemmEL_E",
      "_RINvC4test5probeFUKClvElE",
      "_RINvC4test5constKc1f600_Kln5_Ko123456789abcdef01_E",
      "_RNvC4testu10mnchen_3ya",
      "_RNCNvC4test4mains0_0",
  };
  const std::string alphabet = "_0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ$.";
  uint64_t random = 0x9e3779b97f4a7c15;
  auto next = [&random](uint64_t bound) {
    random = random * 6364136223846793005u + 1442695040888963407u;
    return static_cast<size_t>((random >> 33) % bound);
  };
  size_t accepted = 0, total = 0;
  for (const std::string& seed : seeds) {
    for (int variant = 0; variant < 1500; ++variant) {
      std::string name = seed;
      int edits = 1 + static_cast<int>(next(3));
      for (int e = 0; e < edits; ++e) {
        // Leaves the first two bytes alone, so "_R" survives and the edited names still reach the
        // v0 reader. The name must be longer than two bytes, or the bound would be zero.
        size_t at = 2 + next(name.size() - 2);
        switch (next(4)) {
          case 0:
            name[at] = alphabet[next(alphabet.size())];
            break;
          case 1:
            name.insert(at, 1, alphabet[next(alphabet.size())]);
            break;
          case 2:
            // Keeps at least three bytes, which the choice of a position in the next edit depends
            // on.
            if (name.size() > 3) name.erase(at, 1);
            break;
          default:
            // Inserts the tail of a random seed, so parts of one construct land inside another and
            // its back references point at foreign bytes.
            name.insert(at, seeds[next(seeds.size())].substr(2 + next(8)));
            break;
        }
      }
      for (int options : {0, verbose, no_limit}) {
        ++total;
        std::string text;
        // There is no expectation on the result, since an edit may leave a valid name. The 11
        // seeds, 1500 variants and 3 option sets make 49500 calls, and the test fails only by
        // crashing or through a sanitizer.
        if (demangle_to(name, options | DEMANGLE_STYLE_RUST, &text)) ++accepted;
      }
    }
  }
  varn_test::report_share("mutated Rust names", accepted, total);
}

// ---------------------------------------------------------------------------
// Real names.

std::string rustc_path() {
  std::vector<std::string> directories;
  // HOME may be unset, and building a std::string from a null pointer is undefined.
  if (const char* home = getenv("HOME")) directories.push_back(std::string(home) + "/.cargo/bin");
  directories.push_back("/root/.cargo/bin");
  return varn_test::find_program("rustc", directories);
}

// "_ZN" ... "17h" and 16 digits, "E", perhaps with a '.' suffix.
bool is_legacy_rust_shape(const std::string& name) {
  std::string core = name.substr(0, name.find('.'));
  // "_ZN" and the last 20 bytes, "17h" with 16 digits and "E", make 23, so a longer name has at
  // least one byte of path. The size test comes first because it also keeps the subtraction of 20
  // from wrapping.
  return core.size() > 23 && core.compare(0, 3, "_ZN") == 0 && core.back() == 'E' &&
         core.compare(core.size() - 20, 3, "17h") == 0;
}

// The shares start at 1, so a corpus without names of one kind meets any threshold for that kind.
struct Shares {
  double v0 = 1;
  double legacy = 1;
};

// Demangles every Rust-shaped name of SYMBOLS, checks the texts' form and
// reports the shares accepted.
Shares sweep(const std::string& corpus, const std::vector<varn_test::Listed_symbol>& symbols) {
  size_t v0 = 0, v0_accepted = 0, old = 0, old_accepted = 0;
  for (const varn_test::Listed_symbol& symbol : symbols) {
    bool is_v0 = symbol.name.compare(0, 2, "_R") == 0;
    if (!is_v0 && !is_legacy_rust_shape(symbol.name)) continue;
    std::string text, verbose_text;
    bool ok = demangle_to(symbol.name, DEMANGLE_STYLE_RUST, &text);
    bool verbose_ok = demangle_to(symbol.name, DEMANGLE_STYLE_RUST | verbose, &verbose_text);
    // The verbose option may change the text but not whether a name is accepted.
    EXPECT_EQ(ok, verbose_ok) << symbol.name;
    if (ok) {
      EXPECT_FALSE(text.empty()) << symbol.name;
      EXPECT_GE(verbose_text.size(), text.size()) << symbol.name;
      // The cast matters where char is signed: bytes of UTF-8 text are 0x80 or more and would
      // otherwise compare as negative.
      for (char c : text) EXPECT_GE(static_cast<unsigned char>(c), 0x20) << symbol.name;
    }
    (is_v0 ? v0 : old) += 1;
    (is_v0 ? v0_accepted : old_accepted) += ok ? 1 : 0;
  }
  Shares shares;
  // Skipping an empty kind avoids a division by zero and leaves its share at 1.
  if (v0 != 0) {
    varn_test::report_share(corpus + ", v0 names", v0_accepted, v0);
    shares.v0 = static_cast<double>(v0_accepted) / static_cast<double>(v0);
  }
  if (old != 0) {
    varn_test::report_share(corpus + ", legacy names", old_accepted, old);
    shares.legacy = static_cast<double>(old_accepted) / static_cast<double>(old);
  }
  return shares;
}

TEST(RustCorpus, ToolchainSharedLibraries) {
  std::string rustc = rustc_path();
  if (rustc.empty()) GTEST_SKIP() << "no Rust toolchain on this machine (rustc not found)";
  varn_test::Run_result sysroot = varn_test::run_program({rustc, "--print", "sysroot"});
  if (sysroot.status != 0) GTEST_SKIP() << "rustc --print sysroot failed: " << sysroot.err;
  std::string root = sysroot.out.substr(0, sysroot.out.find('\n'));
  std::vector<varn_test::Listed_symbol> symbols;
  size_t libraries = 0;
  for (const std::string& file : varn_test::find_files(root + "/lib", "lib*.so")) {
    std::vector<varn_test::Listed_symbol> listed;
    std::string why;
    if (!varn_test::list_symbols(file, true, &listed, &why)) continue;  // a linker script
    ++libraries;
    symbols.insert(symbols.end(), listed.begin(), listed.end());
  }
  if (libraries == 0) GTEST_SKIP() << "no shared library under " << root << "/lib";
  // Keep the sweep quick on toolchains that export far more.
  constexpr size_t cap = 40000;
  if (symbols.size() > cap) {
    std::vector<varn_test::Listed_symbol> sample;
    // Takes symbols at even distances, so that each large library stays represented. With 100000
    // symbols the indices are 0, 2, 5, 7 and so on, and the largest stays below the size.
    for (size_t i = 0; i < cap; ++i) sample.push_back(symbols[i * symbols.size() / cap]);
    symbols.swap(sample);
  }
  Shares shares = sweep("Rust toolchain shared libraries", symbols);
  EXPECT_GE(shares.v0, 0.99);
  EXPECT_GE(shares.legacy, 0.99);
}

// Builds tests/data/rust_sample.rs with FLAGS, runs it, and checks the texts
// it prints against the demangled symbols of the program.
void check_sample_crate(const std::string& variant, const std::vector<std::string>& flags,
                        bool legacy_column) {
  std::string rustc = rustc_path();
  if (rustc.empty()) GTEST_SKIP() << "no Rust toolchain on this machine (rustc not found)";
  // The variant in the file name keeps the two builds from overwriting each other.
  std::string program = std::string(BUND_TEST_OUT_DIR) + "/rust_sample_" + variant;
  std::vector<std::string> argv = {rustc,         "--edition", "2021",       "-C",
                                   "opt-level=0", "-C",        "debuginfo=0"};
  argv.insert(argv.end(), flags.begin(), flags.end());
  argv.insert(argv.end(), {std::string(BUND_TEST_DATA_DIR) + "/rust_sample.rs", "-o", program});
  varn_test::Run_result built = varn_test::run_program(argv);
  ASSERT_EQ(built.status, 0) << built.err;
  varn_test::Run_result ran = varn_test::run_program({program});
  ASSERT_EQ(ran.status, 0) << ran.err;

  std::vector<varn_test::Listed_symbol> symbols;
  std::string why;
  ASSERT_TRUE(varn_test::list_symbols(program, false, &symbols, &why)) << why;
  // Several symbols can share one address, so a plain map would lose names.
  std::multimap<uint64_t, std::string> at;
  // 0 means the anchor was not found. The program prints offsets from the anchor instead of
  // addresses, so the place it is loaded at does not matter.
  uint64_t anchor = 0;
  for (const varn_test::Listed_symbol& s : symbols) {
    at.emplace(s.address, s.name);
    if (s.name == "rust_sample_anchor") anchor = s.address;
  }
  ASSERT_NE(anchor, 0u) << "no rust_sample_anchor in " << program;
  const std::string own_prefix = legacy_column ? "_ZN" : "_R";

  std::istringstream lines(ran.out);
  std::string line;
  size_t checked = 0;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string offset, v0_text, legacy_text;
    // A row holds the offset, the v0 text and the legacy text. A "-" in the column being checked
    // means there is nothing to compare for this mangling.
    ASSERT_TRUE(std::getline(fields, offset, '\t') && std::getline(fields, v0_text, '\t') &&
                std::getline(fields, legacy_text))
        << line;
    const std::string& expected = legacy_column ? legacy_text : v0_text;
    if (expected == "-") continue;
    std::vector<std::string> candidates;
    // A row without an offset may match any symbol in the program.
    if (offset == "-") {
      for (const varn_test::Listed_symbol& s : symbols) candidates.push_back(s.name);
    } else {
      // The offset is signed. A negative one wraps in the cast, and the unsigned addition wraps
      // back: an anchor at 0x5000 with -16 gives 0x4ff0.
      uint64_t address = anchor + static_cast<uint64_t>(strtoll(offset.c_str(), nullptr, 10));
      auto [first, last] = at.equal_range(address);
      bool ours = false;
      for (auto it = first; it != last; ++it) {
        candidates.push_back(it->second);
        ours = ours || it->second.compare(0, own_prefix.size(), own_prefix) == 0;
      }
      ASSERT_FALSE(candidates.empty()) << "no symbol at the address of " << expected;
      // A symbol at the address without "_ZN" shows that the compiler used another mangling by
      // default, so the legacy texts cannot be checked. For v0 the mangling was asked for, and the
      // mismatch is left to fail below.
      if (!ours && legacy_column)
        GTEST_SKIP() << "this toolchain's default mangling is not the legacy one";
    }
    bool found = false;
    std::string seen;
    for (const std::string& name : candidates) {
      std::string text;
      if (!demangle_to(name, 0, &text)) continue;
      if (text == expected) found = true;
      // The names tried are collected for the failure message, except for rows without an offset,
      // where that would list the whole program.
      if (offset != "-") seen += "\n  " + name + " -> " + text;
    }
    EXPECT_TRUE(found) << "expected " << expected << seen;
    ++checked;
  }
  // Guards against a program that prints few rows or none, which the loop would pass.
  EXPECT_GT(checked, 40u);
  printf("[ crate    ] %s mangling: %zu texts checked against the program's names\n",
         variant.c_str(), checked);
  Shares shares = sweep("sample crate with " + variant + " mangling", symbols);
  // Exact comparison is sound here: equal counts divide to exactly 1, and a kind with no names
  // keeps its default of 1. The sweep covers the whole program, library code linked into it
  // included.
  EXPECT_EQ(shares.v0, 1.0);
  EXPECT_EQ(shares.legacy, 1.0);
}

TEST(RustCorpus, SampleCrateV0) {
  check_sample_crate("v0", {"-C", "symbol-mangling-version=v0"}, false);
}

// The toolchain's default mangling is the legacy one (naming it explicitly
// needs unstable options).
TEST(RustCorpus, SampleCrateLegacy) { check_sample_crate("legacy", {}, true); }

}  // namespace
}  // namespace varn
