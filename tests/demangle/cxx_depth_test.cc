// Deeply nested C++ names: with or without the recursion limit, every name
// gives its text or none quickly, within a bounded stack.
#include <gtest/gtest.h>
#include <pthread.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "demangle/demangle.h"
#include "tests/demangle/cxx_cases.h"
#include "tests/support/hang_guard.h"

namespace {

using varn_test::demangled;

constexpr int PQ = varn::DEMANGLE_OPT_PARAMETERS | varn::DEMANGLE_OPT_QUALIFIERS;
constexpr int UNLIMITED = varn::DEMANGLE_OPT_NO_RECURSION_LIMIT;
constexpr int TYPES = varn::DEMANGLE_OPT_TYPES;

// The stack the deep names run on: a demangler that recursed once a level
// would need tens of megabytes for them.
constexpr size_t test_stack_size = size_t{4} << 20;

std::string repeat(const std::string& unit, int count) {
  std::string text;
  text.reserve(unit.size() * static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) text += unit;
  return text;
}

// Runs BODY on a thread of its own with a stack of test_stack_size bytes.
void on_small_stack(const std::function<void()>& body) {
  pthread_attr_t attributes;
  ASSERT_EQ(pthread_attr_init(&attributes), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attributes, test_stack_size), 0);
  pthread_t thread;
  auto run = [](void* arg) -> void* {
    (*static_cast<const std::function<void()>*>(arg))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attributes, run, const_cast<std::function<void()>*>(&body)),
            0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
}

// One nesting construct: the name with COUNT levels and, when it has one
// worth checking, the text the rules give for it.
struct Deep_case {
  const char* what;
  std::function<std::string(int)> name;
  std::function<std::string(int)> text;  // empty: only its refusal is checked
};

std::vector<Deep_case> deep_cases() {
  return {
      {"pointers", [](int n) { return "_Z1f" + repeat("P", n) + "i"; },
       [](int n) { return "f(int" + repeat("*", n) + ")"; }},
      {"const pointers", [](int n) { return "_Z1f" + repeat("KP", n) + "i"; },
       [](int n) { return "f(int" + repeat("* const", n) + ")"; }},
      {"arrays", [](int n) { return "_Z1f" + repeat("A1_", n) + "i"; },
       [](int n) { return "f(int " + repeat("[1]", n) + ")"; }},
      {"member pointers", [](int n) { return "_Z1f" + repeat("M1a", n) + "i"; },
       [](int n) { return "f(int" + repeat(" a::*", n) + ")"; }},
      {"vectors", [](int n) { return "_Z1f" + repeat("Dv1_", n) + "i"; },
       [](int n) { return "f(int" + repeat(" __vector(1)", n) + ")"; }},
      {"function types taking pointers",
       [](int n) { return "_Z1f" + repeat("FvP", n) + "i" + repeat("E", n); },
       [](int n) {
         std::string inner = "int*";
         for (int i = 1; i < n; ++i) inner = "void (*)(" + inner + ")";
         return "f(void (" + inner + "))";
       }},
      {"nested names with template arguments",
       [](int n) { return "_Z1f" + repeat("N1aIP", n) + "i" + repeat("EE", n); },
       [](int n) { return "f(" + repeat("a<", n) + "int" + repeat("*>", n) + ")"; }},
      {"template arguments",
       [](int n) { return "_Z1fI" + repeat("1aI", n) + "i" + repeat("E", n) + "Evv"; },
       [](int n) { return "void f<" + repeat("a<", n) + "int>" + repeat(" >", n) + "()"; }},
      {"negations", [](int n) { return "_Z1fIX" + repeat("ng", n) + "Li1EEEvv"; },
       [](int n) { return "void f<" + repeat("-(", n) + "1" + repeat(")", n) + ">()"; }},
      {"unary pluses", [](int n) { return "_Z1fIX" + repeat("ps", n) + "Li1EEEvv"; },
       [](int n) { return "void f<" + repeat("+(", n) + "1" + repeat(")", n) + ">()"; }},
      {"pack expansions", [](int n) { return "_Z1f" + repeat("Dp", n) + "i"; },
       [](int n) { return "f(" + repeat("(", n) + "int" + repeat(")...", n) + ")"; }},
      {"external names as template arguments",
       [](int n) { return "_Z1f" + repeat("IL_Z1f", n) + repeat("EE", n); },
       [](int n) { return repeat("f<", n) + "f>" + repeat(" >", n - 1); }},
      {"local names", [](int n) { return "_Z" + repeat("Z", n) + "1fv" + repeat("E1g", n); },
       [](int n) { return "f()" + repeat("::g", n); }},
      {"hidden aliases", [](int n) { return "_Z" + repeat("GA", n) + "1fv"; },
       [](int n) { return repeat("hidden alias for ", n) + "f()"; }},
      {"thunks", [](int n) { return "_Z" + repeat("Th0_", n) + "1fv"; },
       [](int n) { return repeat("non-virtual thunk to ", n) + "f()"; }},
      // Constructs whose levels each pass through several rules.
      {"closures in nested names", [](int n) { return "_Z1f" + repeat("NUl", n) + "i"; }, {}},
      {"conversion operators in nested names",
       [](int n) { return "_Z1f" + repeat("Ncv", n) + "i"; },
       {}},
      {"throw specifications in nested names",
       [](int n) { return "_Z1f" + repeat("NDw", n) + "i"; },
       {}},
      {"unresolved names and decltype",
       [](int n) { return "_Z1fIX" + repeat("srUlDT", n) + "i"; },
       {}},
      {"member access through casts",
       [](int n) { return "_Z1fIX" + repeat("dt1acvDT", n) + "i"; },
       {}},
      {"fixed-point types",
       [](int n) { return "_Z1f" + repeat("DF", n) + "i" + repeat("s", n); },
       {}},
      {"expression pack expansions", [](int n) { return "_Z1fIX" + repeat("sp", n) + "fp_"; }, {}},
      {"inheriting constructors", [](int n) { return "_Z1f" + repeat("NC1I", n) + "i"; }, {}},
      {"template template parameters", [](int n) { return "_Z1f" + repeat("NT_I", n) + "i"; }, {}},
      {"bare types", [](int n) { return repeat("P", n) + "i"; }, {}},
  };
}

// The most levels of CASE that fit within the length limit.
int levels_within_limit(const Deep_case& c) {
  int n = 1;
  while (c.name(n + 1).size() <= 1024) ++n;
  return n;
}

struct Outcome {
  std::string what;
  std::string text;
  double milliseconds;
};

Outcome timed(const std::string& what, const std::string& name, int options) {
  auto start = std::chrono::steady_clock::now();
  std::string text = demangled(name.c_str(), options);
  std::chrono::duration<double, std::milli> spent = std::chrono::steady_clock::now() - start;
  return {what, text, spent.count()};
}

TEST(CxxDepth, NamesWithinTheLimitsKeepTheirTexts) {
  std::vector<Outcome> outcomes;
  std::vector<std::string> expected;
  on_small_stack([&] {
    for (const Deep_case& c : deep_cases()) {
      if (!c.text) continue;
      // The deepest that fits within 1024 characters and prints within the
      // printer's depth, and a shallow one.
      int deepest = levels_within_limit(c);
      for (int n : {3, deepest}) {
        for (int options : {PQ, PQ | UNLIMITED}) {
          outcomes.push_back(timed(std::string(c.what) + " x" + std::to_string(n) + " options " +
                                       std::to_string(options),
                                   c.name(n), options));
          expected.push_back(c.text(n));
        }
      }
    }
  });
  ASSERT_EQ(outcomes.size(), expected.size());
  for (size_t i = 0; i < outcomes.size(); ++i) {
    EXPECT_EQ(outcomes[i].text, expected[i]) << outcomes[i].what;
  }
}

TEST(CxxDepth, DeepNamesFailQuicklyOnASmallStack) {
  std::vector<Outcome> refused;
  std::vector<Outcome> timed_only;
  on_small_stack([&] {
    for (const Deep_case& c : deep_cases()) {
      // Levels for a name of about 200,000 characters, far beyond any bound.
      int levels = static_cast<int>(200000 / c.name(1).size());
      std::string name = c.name(levels);
      for (int options : {PQ, PQ | UNLIMITED, PQ | UNLIMITED | TYPES}) {
        refused.push_back(
            timed(std::string(c.what) + " options " + std::to_string(options), name, options));
      }
      // Without the parameters bit a function's parameters are not read,
      // so these may give a text; the deepest names within the length
      // limit are parsed whole.
      timed_only.push_back(timed(std::string(c.what) + " without parameters", name, UNLIMITED));
      timed_only.push_back(timed(std::string(c.what) + " at the length limit",
                                 c.name(levels_within_limit(c)), PQ | TYPES));
    }
  });
  for (const Outcome& o : refused) {
    EXPECT_EQ(o.text, "<none>") << o.what;
    EXPECT_LT(o.milliseconds, varn_test::hang_guard_milliseconds) << o.what;
  }
  for (const Outcome& o : timed_only)
    EXPECT_LT(o.milliseconds, varn_test::hang_guard_milliseconds) << o.what;
}

TEST(CxxDepth, ThroughTheEntry) {
  // The entry with the limit lifted, as a caller would ask.
  constexpr int options = varn::DEMANGLE_STYLE_CXX | UNLIMITED | varn::DEMANGLE_OPT_PARAMETERS;
  std::vector<bool> refused;
  on_small_stack([&] {
    for (const char* unit : {"P", "A1_", "FvP", "N1aIP"}) {
      std::string name = "_Z1f" + repeat(unit, 100000) + "i";
      char* text = varn::symbol_demangle(name.c_str(), options);
      refused.push_back(text == nullptr);
      std::free(text);
    }
  });
  ASSERT_EQ(refused.size(), 4u);
  for (bool r : refused) EXPECT_TRUE(r);
}

TEST(CxxDepth, TheBoundCountsLevelsNotPrintedToo) {
  // The return type of the function that holds a local name is never
  // printed, yet its levels count: a few thousand of them fail the name.
  auto name = [](int levels) { return "_ZZ1fIiE" + repeat("P", levels) + "ivE1g"; };
  std::vector<std::string> texts;
  on_small_stack([&] {
    texts.push_back(demangled(name(100).c_str(), PQ));
    texts.push_back(demangled(name(2000).c_str(), PQ | UNLIMITED));
    texts.push_back(demangled(name(3000).c_str(), PQ | UNLIMITED));
  });
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts[0], "f<int>()::g");
  EXPECT_EQ(texts[1], "f<int>()::g");
  EXPECT_EQ(texts[2], "<none>");
}

TEST(CxxDepth, SubstitutionsMakeDeepTreesForThePrinter) {
  // Every parameter is a pointer to the one before it through a
  // substitution: the parse stays flat, the tree grows a level each time.
  auto id = [](int n) {
    std::string digits;
    for (int v = n; digits.empty() || v > 0; v /= 36) {
      int d = v % 36;
      digits.insert(digits.begin(), static_cast<char>(d < 10 ? '0' + d : 'A' + d - 10));
    }
    return "S" + digits + "_";
  };
  auto name = [&](int parameters) {
    std::string text = "_Z1fPiPS_";
    for (int k = 0; k + 2 < parameters; ++k) text += "P" + id(k);
    return text;
  };
  auto text = [](int parameters) {
    std::string list;
    for (int k = 1; k <= parameters; ++k) list += (k > 1 ? ", int" : "int") + repeat("*", k);
    return "f(" + list + ")";
  };
  std::vector<Outcome> outcomes;
  on_small_stack([&] {
    outcomes.push_back(timed("4 parameters", name(4), PQ));
    outcomes.push_back(timed("20 parameters", name(20), PQ));
    outcomes.push_back(timed("5000 parameters", name(5000), PQ | UNLIMITED));
    outcomes.push_back(timed("50000 parameters", name(50000), PQ | UNLIMITED));
  });
  ASSERT_EQ(outcomes.size(), 4u);
  EXPECT_EQ(outcomes[0].text, text(4));
  EXPECT_EQ(outcomes[1].text, text(20));
  EXPECT_EQ(outcomes[2].text, "<none>");
  EXPECT_EQ(outcomes[3].text, "<none>");
  for (const Outcome& o : outcomes)
    EXPECT_LT(o.milliseconds, varn_test::hang_guard_milliseconds) << o.what;
}

}  // namespace
