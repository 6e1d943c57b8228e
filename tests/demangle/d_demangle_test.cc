// The D demangler on names written from the mangling rules: symbols and
// special symbols, types, function types, template instances and values,
// back references, and the limits on nesting, output and work.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "demangle/d_demangle.h"
#include "demangle/demangle.h"
#include "tests/support/hang_guard.h"

namespace varn {
namespace {

struct Result {
  bool accepted;
  std::string text;
};

Result demangle(const std::string& name, int options = 0) {
  char* text = demangle_d_symbol(name.c_str(), options);
  if (text == nullptr) return {false, ""};
  Result result{true, text};
  free(text);
  return result;
}

// A back reference in the base-26 form: upper-case digits, a lower-case last.
std::string backref(size_t distance) {
  std::string digits(1, static_cast<char>('a' + distance % 26));
  for (distance /= 26; distance != 0; distance /= 26)
    digits.insert(digits.begin(), static_cast<char>('A' + distance % 26));
  return "Q" + digits;
}

struct Case {
  const char* mangled;
  const char* text;  // null: no text
};

void expect_cases(const Case* begin, const Case* end) {
  for (const Case* c = begin; c != end; ++c) {
    Result result = demangle(c->mangled);
    if (c->text == nullptr) {
      EXPECT_FALSE(result.accepted) << c->mangled << " gave " << result.text;
    } else {
      EXPECT_TRUE(result.accepted) << c->mangled;
      EXPECT_EQ(result.text, c->text) << c->mangled;
    }
  }
}

TEST(DDemangleTest, SymbolsAndSpecialNames) {
  static const Case cases[] = {
      {"_Dmain", "D main"},
      {"_D3foo3barFiZv", "foo.bar(int)"},
      {"_D3foo3barFiZvv", nullptr},  // a byte after the type
      {"_D3fooZ", "foo"},
      {"_D3foo1xi", "foo.x"},
      {"_D3foo03barZ", "foo.bar"},  // an anonymous part between
      {"_D3foo0Z", "foo"},
      {"_D3foo6__initZ", "initializer for foo"},
      {"_D3foo3bar6__initZ", "initializer for foo.bar"},
      {"_D3foo6__vtblZ", "vtable for foo"},
      {"_D3foo7__ClassZ", "ClassInfo for foo"},
      {"_D3foo11__InterfaceZ", "Interface for foo"},
      {"_D3foo12__ModuleInfoZ", "ModuleInfo for foo"},
      {"_D3foo1S6__ctorMFiZS3foo1S", "foo.S.this(int)"},
      {"_D3foo1S6__dtorMFZv", "foo.S.~this()"},
      {"_D3foo1S10__postblitMFZv", "foo.S.this(this)"},
      {"_D3foo6__initi", "foo.__init"},  // the phrase needs its 'Z'
      {"_D3foo5__S121gFZv", "foo.g()"},  // a made-up parent name is skipped
      {"_D3foo5__S1xFZv", "foo.__S1x()"},
      {"_D3foo3bar"
       "Qi"
       "FZv",
       "foo.bar.foo()"},  // Qi: back to "3foo"
      {"_D", nullptr},
      {"_DZ", nullptr},  // nothing to print
      {"_D0Z", nullptr},
      {"_D3foo", nullptr},
      {"_D3fo", nullptr},
      {"_D4294967296fooZ", nullptr},  // the length overflows
      {"_D4294967295fooZ", nullptr},
      {"_D03fooZ", "foo"},
      {"_D1xQa", nullptr},   // back-reference number 0
      {"_D1xQzZ", nullptr},  // before the start of the name
      {"_Z3foov", nullptr},
      {"", nullptr},
  };
  expect_cases(std::begin(cases), std::end(cases));
}

TEST(DDemangleTest, Types) {
  struct Type_case {
    const char* mangled;
    const char* text;
  };
  static const Type_case types[] = {
      {"a", "char"},
      {"b", "bool"},
      {"c", "creal"},
      {"d", "double"},
      {"e", "real"},
      {"f", "float"},
      {"g", "byte"},
      {"h", "ubyte"},
      {"i", "int"},
      {"j", "ireal"},
      {"k", "uint"},
      {"l", "long"},
      {"m", "ulong"},
      {"n", "typeof(null)"},
      {"o", "ifloat"},
      {"p", "idouble"},
      {"q", "cfloat"},
      {"r", "cdouble"},
      {"s", "short"},
      {"t", "ushort"},
      {"u", "wchar"},
      {"v", "void"},
      {"w", "dchar"},
      {"zi", "cent"},
      {"zk", "ucent"},
      {"xi", "const(int)"},
      {"yi", "immutable(int)"},
      {"Oi", "shared(int)"},
      {"Ngi", "inout(int)"},
      {"NhG4f", "__vector(float[4])"},
      {"Nn", "typeof(*null)"},
      {"Ai", "int[]"},
      {"AAxa", "const(char)[][]"},
      {"G16h", "ubyte[16]"},
      {"HAyai", "int[immutable(char)[]]"},
      {"Pi", "int*"},
      {"PPxi", "const(int)**"},
      {"PFiZv", "void(int) function"},
      {"PUZv", "extern(C) void() function"},
      {"PWZv", "extern(Windows) void() function"},
      {"PVZv", "extern(Pascal) void() function"},
      {"PRZv", "extern(C++) void() function"},
      {"PYZv", "extern(Objective-C) void() function"},
      {"PFNaNbNcNdNeNfNiNjNlNmZv",
       "void() pure nothrow ref @property @trusted @safe @nogc return scope @live function"},
      {"DFNaNbiZi", "int(int) pure nothrow delegate"},
      {"DxFZv", "void() delegate const"},
      {"DONgFZv", "void() delegate shared inout"},
      {"S3foo1S", "foo.S"},
      {"C3foo1C", "foo.C"},
      {"E3foo1E", "foo.E"},
      {"T3foo1T", "foo.T"},
      {"B2ia", "Tuple!(int, char)"},
      {"B0", "Tuple!()"},
  };
  // As the only parameter of a function: "_D1f1gF" type "Zv".
  for (const Type_case& t : types) {
    std::string name = std::string("_D1f1gF") + t.mangled + "Zv";
    Result result = demangle(name);
    EXPECT_TRUE(result.accepted) << name;
    EXPECT_EQ(result.text, std::string("f.g(") + t.text + ")") << name;
  }
  static const char* const bad_types[] = {"zz", "Nx", "G", "Pz", "D", "Dx", "DNz", "B", "B2i"};
  for (const char* t : bad_types) {
    std::string name = std::string("_D1f1gF") + t + "Zv";
    EXPECT_FALSE(demangle(name).accepted) << name;
  }
  // A type ends a variable's name and is not printed.
  EXPECT_EQ(demangle("_D3foo1xPFiZv").text, "foo.x");
}

TEST(DDemangleTest, FunctionsAndParameters) {
  static const Case cases[] = {
      // Calling convention and attributes of a symbol are not printed.
      {"_D1f1gUiZv", "f.g(int)"},
      {"_D1f1gWiZv", "f.g(int)"},
      {"_D1f1gRiZv", "f.g(int)"},
      {"_D1f1gFNaNbNcNdNeNfNiNjNlNmZv", "f.g()"},
      {"_D1f1gFNzZv", nullptr},
      {"_D1f1gFNaNgiZv", "f.g(inout(int))"},  // "Ng" starts the first parameter
      {"_D1f1gFiaZv", "f.g(int, char)"},
      {"_D1f1gFMiZv", "f.g(scope int)"},
      {"_D1f1gFNkiZv", "f.g(return int)"},
      {"_D1f1gFMNkKiZv", "f.g(scope return ref int)"},
      {"_D1f1gFNkMiZv", "f.g(return scope int)"},
      {"_D1f1gFIiZv", "f.g(in int)"},
      {"_D1f1gFIKiZv", "f.g(in ref int)"},
      {"_D1f1gFJiZv", "f.g(out int)"},
      {"_D1f1gFKiZv", "f.g(ref int)"},
      {"_D1f1gFLiZv", "f.g(lazy int)"},
      {"_D1f1gFAiXv", "f.g(int[]...)"},
      {"_D1f1gFiYv", "f.g(int, ...)"},
      {"_D1f1gFYv", "f.g(...)"},
      // The modifiers of 'this' follow the parameters of a symbol.
      {"_D1f1S1gMxFZv", "f.S.g() const"},
      {"_D1f1S1gMyFZv", "f.S.g() immutable"},
      {"_D1f1S1gMOFZv", "f.S.g() shared"},
      {"_D1f1S1gMNgFZv", "f.S.g() inout"},
      {"_D1f1S1gMONgxFZv", "f.S.g() shared inout const"},
      {"_D1f1S1gMNzFZv", nullptr},
      // ... but not inside a type.
      {"_D1f1hFS1f1S1gMxFZ1TZv", "f.h(f.S.g().T)"},
      // Nested functions carry their parameter lists.
      {"_D1f1gFZ1hFiZv", "f.g().h(int)"},
      // A function type that ends the name is not one.
      {"_D1f1gFi", nullptr},
      {"_D1f1gFiZ", nullptr},
  };
  expect_cases(std::begin(cases), std::end(cases));
}

TEST(DDemangleTest, TemplateInstancesAndValues) {
  static const Case cases[] = {
      {"_D1f__T1aTiVii5Z1xi", "f.a!(int, 5).x"},
      {"_D1f__U1aTiZ1xi", "f.a!(int).x"},
      {"_D1f8__T1aTiZ1xi", "f.a!(int).x"},  // with its length
      {"_D1f9__T1aTiZ1x", nullptr},         // a length that does not fit
      {"_D1f__T1aHTiZ1xi", "f.a!(int).x"},  // a specialisation
      {"_D1f__T0aTiZ1xi", nullptr},
      {"_D1f__TZ1xi", nullptr},
      {"_D1f__T1aTi", nullptr},
      {"_D1f__T1aTiVii5ZQjFiZv", "f.a!(int, 5).a(int)"},  // Qj: back to "1a"
      // Strings, with escapes.
      {"_D1f__T1aVAyaa3_616263Z1xi", "f.a!(\"abc\").x"},
      {"_D1f__T1aVAyua3_616263Z1xi", "f.a!(\"abc\").x"},
      {"_D1f__T1aVAyuw3_616263Z1xi", "f.a!(\"abc\"w).x"},
      {"_D1f__T1aVAywd3_616263Z1xi", "f.a!(\"abc\"d).x"},
      {"_D1f__T1aVAyaa0_Z1xi", "f.a!(\"\").x"},
      {"_D1f__T1aVAyaa5_090a0b0c0dZ1xi", "f.a!(\"\\t\\n\\v\\f\\r\").x"},
      {"_D1f__T1aVAyaa4_01207F22Z1xi", "f.a!(\"\\x01 \\x7F\"\").x"},
      {"_D1f__T1aVAyaa2_61Z1xi", nullptr},  // fewer digits than the count
      {"_D1f__T1aVAyaa1_6gZ1xi", nullptr},  // not hexadecimal
      {"_D1f__T1aVAyaa1-61Z1xi", nullptr},  // no '_'
      // Integers by the value's type.
      {"_D1f__T1aVii5Z1xi", "f.a!(5).x"},
      {"_D1f__T1aVi5Z1xi", "f.a!(5).x"},
      {"_D1f__T1aViN5Z1xi", "f.a!(-5).x"},
      {"_D1f__T1aVhi5Z1xi", "f.a!(5u).x"},
      {"_D1f__T1aVti5Z1xi", "f.a!(5u).x"},
      {"_D1f__T1aVki5Z1xi", "f.a!(5u).x"},
      {"_D1f__T1aVli5Z1xi", "f.a!(5L).x"},
      {"_D1f__T1aVmi18446744073709551615Z1xi", "f.a!(18446744073709551615uL).x"},
      {"_D1f__T1aVbi1Z1xi", "f.a!(true).x"},
      {"_D1f__T1aVbi0Z1xi", "f.a!(false).x"},
      {"_D1f__T1aVai97Z1xi", "f.a!('a').x"},
      {"_D1f__T1aVai10Z1xi", "f.a!('\\x0a').x"},
      {"_D1f__T1aVai200Z1xi", "f.a!('\\xc8').x"},
      {"_D1f__T1aVui65Z1xi", "f.a!('\\u0041').x"},
      {"_D1f__T1aVwi128512Z1xi", "f.a!('\\U0001f600').x"},
      {"_D1f__T1aTkVQci5Z1xi", "f.a!(uint, 5u).x"},  // the type through Qc
      {"_D1f__T1aVPinZ1xi", "f.a!(null).x"},
      // Reals and complex values.
      {"_D1f__T1aVde0CP1Z1xi", "f.a!(0x0.Cp1).x"},
      {"_D1f__T1aVdeN18PN2Z1xi", "f.a!(-0x1.8p-2).x"},
      {"_D1f__T1aVdeNANZ1xi", "f.a!(NaN).x"},
      {"_D1f__T1aVdeINFZ1xi", "f.a!(Inf).x"},
      {"_D1f__T1aVdeNINFZ1xi", "f.a!(-Inf).x"},
      {"_D1f__T1aVrc1P0c2P1Z1xi", "f.a!(0x1.p0+0x2.p1i).x"},
      {"_D1f__T1aVrc1P0d2P1Z1xi", nullptr},
      {"_D1f__T1aVdeG1P0Z1xi", nullptr},
      {"_D1f__T1aVde1Z1xi", nullptr},
      {"_D1f__T1aVde1PZ1xi", nullptr},
      // Arrays, associative arrays and structs.
      {"_D1f__T1aVAiA3i1i2i3Z1xi", "f.a!([1, 2, 3]).x"},
      {"_D1f__T1aVAiA0Z1xi", "f.a!([]).x"},
      {"_D1f__T1aVHiiA2i1i2i3i4Z1xi", "f.a!([1:2, 3:4]).x"},
      {"_D1f__T1aVS1f1SS2i1i2Z1xi", "f.a!(f.S(1, 2)).x"},
      // A function value, and raw bytes.
      {"_D1f__T1aVPFZvf_D1f1gFZvZ1xi", "f.a!(f.g()).x"},
      {"_D1f__T1aVPFZvf1gZ1xi", nullptr},
      {"_D1f__T1aX3abcZ1xi", "f.a!(abc).x"},
      {"_D1f__T1aX9abcZ1xi", nullptr},
      {"_D1f__T1aViq5Z1xi", nullptr},
      {"_D1f__T1aW5Z1xi", nullptr},
  };
  expect_cases(std::begin(cases), std::end(cases));
}

TEST(DDemangleTest, SymbolArguments) {
  static const Case cases[] = {
      {"_D1f__T1aS_D1f1gFZvZ1xi", "f.a!(f.g()).x"},
      {"_D1f__T1aS_D1f1yiZ1xi", "f.a!(f.y).x"},
      {"_D1f__T1aSQiZ1xi", "f.a!(f).x"},  // Qi: back to "1f"
      // A length whose digits run into the name's own.
      {"_D1f__T1aS21fZ1xi", "f.a!(f).x"},
      {"_D1f__T1aS94test3barZ1xi", "f.a!(test.bar).x"},
      {"_D1f__T1aS5_D1fZZ1xi", "f.a!(f).x"},
      // No length at all: the digits start the name.
      {"_D1f__T1aS3fooZ1xi", "f.a!(foo).x"},
      {"_D1f__T1aS0Z1xi", nullptr},
      {"_D1f__T1aSxZ1xi", nullptr},
  };
  expect_cases(std::begin(cases), std::end(cases));
}

TEST(DDemangleTest, TypeBackReferences) {
  static const Case cases[] = {
      {"_D1f1gFAiQcZv", "f.g(int[], int[])"},  // Qc: back to "Ai"
      {"_D1f1gFAiQcQeZv", "f.g(int[], int[], int[])"},
      {"_D1f1gFDFiZvQfZv", "f.g(void(int) delegate, void(int) delegate)"},
      {"_D1f1gFAiDQdZv", nullptr},  // the target is not a function type
      {"_D1f1gFPQbZv", nullptr},    // a target that contains this reference
      {"_D1f1gFQaZv", nullptr},
      {"_D1f1gFiQzZv", nullptr},
  };
  expect_cases(std::begin(cases), std::end(cases));

  // A back reference met again while its own target is read fails instead
  // of looping.
  std::string name = "_D1f1gFPP";
  name += backref(2);  // to the first 'P', whose type contains this reference
  name += "Zv";
  EXPECT_FALSE(demangle(name).accepted) << name;
}

TEST(DDemangleTest, NumbersThatEndTheName) {
  static const char* const names[] = {"_D3", "_D1f1gFB2", "_D1f__T1aVii5", "_D1f__T1aX3"};
  for (const char* name : names) EXPECT_FALSE(demangle(name).accepted) << name;
}

TEST(DDemangleTest, ThroughTheEntryWithTheDStyle) {
  struct Entry_case {
    const char* mangled;
    int options;
    const char* text;
  };
  static const Entry_case cases[] = {
      {"_D3foo3barFiZv", DEMANGLE_STYLE_D, "foo.bar(int)"},
      {"_D3std4conv__T2toTAyaZ__TQlTmZQqFNaNbNfmZQx", DEMANGLE_STYLE_D,
       "std.conv.to!(immutable(char)[]).to!(ulong).to(ulong)"},
      {"_D3foo3barFiZvv", DEMANGLE_STYLE_D, nullptr},
      {"_D3foo3barFiZv", 0, nullptr},  // D names are read under the D style only
      {"3foo3barFiZv", DEMANGLE_STYLE_D, nullptr},
  };
  for (const Entry_case& c : cases) {
    char* text = symbol_demangle(c.mangled, c.options);
    if (c.text == nullptr) {
      EXPECT_EQ(text, nullptr) << c.mangled << " gave " << text;
    } else {
      ASSERT_NE(text, nullptr) << c.mangled;
      EXPECT_STREQ(text, c.text);
    }
    free(text);
  }
}

// Parameter types nested LEVELS deep: "_D1f1gF" "A"... "iZv".
std::string nested_arrays(size_t levels) { return "_D1f1gF" + std::string(levels, 'A') + "iZv"; }

TEST(DDemangleTest, NestingIsLimitedUnlessAsked) {
  std::string brackets;
  for (int i = 0; i < 1000; ++i) brackets += "[]";
  EXPECT_EQ(demangle(nested_arrays(1000)).text, "f.g(int" + brackets + ")");
  EXPECT_FALSE(demangle(nested_arrays(1100)).accepted);
  EXPECT_FALSE(demangle(nested_arrays(2000)).accepted);

  Result lifted = demangle(nested_arrays(2000), DEMANGLE_OPT_NO_RECURSION_LIMIT);
  EXPECT_TRUE(lifted.accepted);
  EXPECT_EQ(lifted.text.size(), std::string("f.g(int)").size() + 2 * 2000);

  // Without the limit the stack still bounds the nesting: no overflow.
  for (const char* unit : {"A", "xA", "PFZ", "DFZ", "S__T1aT"}) {
    std::string name = "_D1f1gF";
    for (int i = 0; i < 200000; ++i) name += unit;
    name += "iZv";
    EXPECT_FALSE(demangle(name, DEMANGLE_OPT_NO_RECURSION_LIMIT).accepted) << unit;
    EXPECT_FALSE(demangle(name).accepted) << unit;
  }
}

// Each level is a tuple of two back references to the level before, so the
// text doubles with every level.
std::string doubling_tuples(int levels) {
  std::string name = "_D1f__T1aTB" + std::to_string(levels + 1);
  size_t previous = name.size();
  name += "B2ii";
  for (int k = 0; k < levels; ++k) {
    size_t start = name.size();
    name += "B2";
    name += backref(name.size() - previous);
    name += backref(name.size() - previous);
    previous = start;
  }
  return name + "Z1xi";
}

TEST(DDemangleTest, OutputThatDoublesIsCapped) {
  Result small = demangle(doubling_tuples(2));
  EXPECT_EQ(small.text,
            "f.a!(Tuple!(Tuple!(int, int), Tuple!(Tuple!(int, int), Tuple!(int, int)), "
            "Tuple!(Tuple!(Tuple!(int, int), Tuple!(int, int)), Tuple!(Tuple!(int, int), "
            "Tuple!(int, int))))).x");
  EXPECT_TRUE(demangle(doubling_tuples(10)).accepted);

  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(demangle(doubling_tuples(60)).accepted);
  EXPECT_FALSE(demangle(doubling_tuples(60), DEMANGLE_OPT_NO_RECURSION_LIMIT).accepted);
  EXPECT_LT(std::chrono::steady_clock::now() - start, varn_test::hang_guard);
}

TEST(DDemangleTest, AdversarialInputsReturnQuickly) {
  std::string long_name = "_D";
  for (int i = 0; i < 100000; ++i) long_name += "3foo";
  std::string zeros = "_D3foo" + std::string(500000, '0') + "Z";
  std::string leading_zeros = "_D" + std::string(500000, '0') + "3fooZ";
  std::string backref_zeros = "_D3foo3barQ" + std::string(500000, 'A') + "iZ";
  std::string parents = "_D";
  for (int i = 0; i < 100000; ++i) parents += "4__S1";
  parents += "1fZ";
  // Alias arguments whose lengths are tried digit by digit, nested.
  std::string tries = "_D1f";
  for (int i = 0; i < 40; ++i) tries += "__T1aS999999999";
  tries += "1b";
  // One long named type read again and again through back references.
  std::string repeats = "_D1f1gF";
  size_t named = repeats.size();
  repeats += "S3foo" + std::string(200000, '0') + "1b";
  for (int i = 0; i < 100; ++i) repeats += backref(repeats.size() - named);
  repeats += "Zv";
  // Parameters that each refer to the one before: chains ever longer.
  std::string chain = "_D1f1gFi";
  size_t previous = chain.size() - 1;
  for (int i = 0; i < 20000; ++i) {
    size_t here = chain.size();
    chain += backref(here - previous);
    previous = here;
  }
  chain += "Zv";
  std::string strings = "_D1f__T1aVAyaa4294967295_Z1xi";
  std::string arrays = "_D1f__T1aVAiA4294967295i1Z1xi";
  std::string tuples = "_D1f1gFB4294967295iZv";

  auto start = std::chrono::steady_clock::now();
  for (const std::string* name : {&long_name, &zeros, &leading_zeros, &backref_zeros, &parents,
                                  &tries, &repeats, &chain, &strings, &arrays, &tuples}) {
    for (int options : {0, int{DEMANGLE_OPT_NO_RECURSION_LIMIT}}) {
      char* text = demangle_d_symbol(name->c_str(), options);
      free(text);
    }
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, varn_test::hang_guard);
  EXPECT_TRUE(demangle(zeros).accepted);
  EXPECT_FALSE(demangle(strings).accepted);
  EXPECT_FALSE(demangle(arrays).accepted);
}

// Every prefix of some names, and every single-byte change of them: nothing
// crashes or reads past the end (the sanitizer build checks the reads).
TEST(DDemangleTest, TruncatedAndAlteredNames) {
  static const char* const names[] = {
      "_D3std4conv__"
      "T7toCharsVii10TaVEQBd5ascii10LetterCasei1TmZQBrFNaNbNiNfmZ6Result4saveMFNaNbNdNiNfZSQDrQDq__"
      "TQDoVii10TaVQDji1TmZQEhFNaNbNiNfmZQCq",
      "_D1f__T1aVAyaa5_090a0b0c0dVrc1P0c2P1VHiiA2i1i2i3i4S94test3barZ1xPFNaNbKxAiYv",
      "_D3pkg2t1__T2TmS_DQqQo3fooFiPxaAyiHAyaiDFZvPFiZiZiZ3runQp",
  };
  static const char replacements[] = "\x01_09AZaQTUVXYSMNNkzx";
  for (const char* name : names) {
    std::string full = name;
    for (size_t n = 0; n <= full.size(); ++n) free(demangle_d_symbol(full.substr(0, n).c_str()));
    for (size_t i = 2; i < full.size(); ++i) {
      for (const char* r = replacements; *r != '\0'; ++r) {
        std::string altered = full;
        altered[i] = *r;
        free(demangle_d_symbol(altered.c_str()));
      }
    }
  }
}

}  // namespace
}  // namespace varn
