/*
 * Checks which version, and global or local binding, a linker version script gives to symbol
 * names. Lookup tests build trees with add_tree, call finalize, and compare the text that answer
 * makes from get_symbol_version; finalize has to come before the lookups, as the first death test
 * shows. Cases that print diagnostics or exit run in a child process, so that the test process
 * survives and the output can be compared. One test checks its mangled names against a compiled
 * object, as readelf lists them.
 */
#include "script/version_script.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "support/link_run.h"
#include "support/run.h"

namespace varn {
namespace {

using C = Version_script_info;

// One pattern of a test script.
struct Pattern {
  const char* text;
  // A plain int, so that a death test can pass 7, which is none of the language constants used
  // here.
  int language;
  // True compares the text literally even when it holds wildcard characters.
  bool exact;
};

// Builds a version tree TAG with the GLOBAL and LOCAL patterns, as the
// grammar would.
Version_tree* add_tree(Version_script_info* info, const char* tag,
                       const std::vector<Pattern>& global, const std::vector<Pattern>& local = {}) {
  // The first call gets null and returns a list, which the later calls extend. A side without
  // patterns stays null, so the tree has no list there.
  Version_expression_list* globals = nullptr;
  for (const Pattern& p : global)
    globals = info->add_version_expression(globals, p.text, strlen(p.text), p.language, p.exact);
  Version_expression_list* locals = nullptr;
  for (const Pattern& p : local)
    locals = info->add_version_expression(locals, p.text, strlen(p.text), p.language, p.exact);
  Version_tree* tree = info->new_version_tree(globals, locals);
  // A null tag needs its own length, since strlen may not be given null.
  info->register_version_node(tag, tag == nullptr ? 0 : strlen(tag), tree, nullptr);
  return tree;
}

// "VERSION global" or "VERSION local" or "none".
std::string answer(const Version_script_info& info, const char* name) {
  // The marker reveals whether a failed lookup wrote to the version: "none untouched" means it did
  // not.
  std::string version = "untouched";
  bool is_global = false;
  if (!info.get_symbol_version(name, &version, &is_global)) return "none " + version;
  return version + (is_global ? " global" : " local");
}

TEST(VersionScriptBuilders, ListsTreesAndDependencies) {
  Version_script_info info;
  // The length decides how much text is kept, not the terminator: 4 characters of "foo*xyz" give
  // "foo*".
  Version_expression_list* list =
      info.add_version_expression(nullptr, "foo*xyz", 4, C::LANGUAGE_CXX, false);
  // Adding to an existing list returns the same list, so callers may keep either pointer.
  EXPECT_EQ(info.add_version_expression(list, "bar", 3, C::LANGUAGE_C, true), list);
  ASSERT_EQ(list->expressions.size(), 2u);
  EXPECT_EQ(list->expressions[0].pattern, "foo*");
  EXPECT_EQ(list->expressions[0].language, C::LANGUAGE_CXX);
  EXPECT_FALSE(list->expressions[0].exact_match);
  EXPECT_TRUE(list->expressions[1].exact_match);
  EXPECT_FALSE(list->expressions[1].matched);

  Version_dependency_list* deps = info.add_version_dependency(nullptr, "V1", 2);
  EXPECT_EQ(info.add_version_dependency(deps, "V2.extra", 2), deps);
  EXPECT_EQ(deps->dependencies, (std::vector<std::string>{"V1", "V2"}));

  Version_tree* anonymous = info.new_version_tree(list, nullptr);
  EXPECT_EQ(anonymous->tag, "");
  EXPECT_EQ(anonymous->global, list);
  EXPECT_EQ(anonymous->local, nullptr);
  EXPECT_EQ(anonymous->dependencies, nullptr);
  // Registering without a tag leaves it empty but still enters the tree in version_trees, in
  // registration order.
  info.register_version_node(nullptr, 0, anonymous, nullptr);
  EXPECT_EQ(anonymous->tag, "");

  Version_tree* named = info.new_version_tree(nullptr, list);
  info.register_version_node("VERS_2.0junk", 8, named, deps);
  EXPECT_EQ(named->tag, "VERS_2.0");
  EXPECT_EQ(named->dependencies, deps);
  EXPECT_EQ(info.version_trees(), (std::vector<Version_tree*>{anonymous, named}));
  EXPECT_FALSE(info.is_finalized());
}

TEST(VersionScriptLookup, ExactNamesPatternsAndDefault) {
  Version_script_info info;
  // "exported" has no wildcard, so it needs no exact flag to be found by name. The local "*"
  // catches what no other entry claims, even though V2 is listed after it.
  add_tree(&info, "V1", {{"exported", C::LANGUAGE_C, false}, {"foo*", C::LANGUAGE_C, false}},
           {{"*", C::LANGUAGE_C, false}});
  // foobar_hidden1 matches foo*, foobar* and foobar_hidden?. The expected "V2 local" shows that a
  // tree's local patterns count as listed after its global ones.
  add_tree(&info, "V2",
           {{"foobar*", C::LANGUAGE_C, false},
            {"lit*", C::LANGUAGE_C, true},
            {"back\\slash*", C::LANGUAGE_C, false}},
           {{"foobar_hidden?", C::LANGUAGE_C, false}});
  info.finalize();
  EXPECT_TRUE(info.is_finalized());

  struct Case {
    const char* name;
    const char* expected;
  } cases[] = {
      {"exported", "V1 global"},
      {"foo", "V1 global"},
      // The last-listed matching pattern wins.
      {"foobarbaz", "V2 global"},
      {"foobar_hidden1", "V2 local"},
      // A quoted pattern is compared literally.
      {"lit*", "V2 global"},
      {"literal", "V1 local"},
      // Backslashes are plain characters in patterns.
      {"back\\slashes", "V2 global"},
      // Everything else falls to the catch-all.
      {"other", "V1 local"},
  };
  for (const Case& c : cases) EXPECT_EQ(answer(info, c.name), c.expected) << c.name;
  EXPECT_TRUE(info.symbol_is_local("other"));
  EXPECT_FALSE(info.symbol_is_local("foo"));
}

TEST(VersionScriptLookup, NoDefaultLeavesOutputsUntouched) {
  Version_script_info info;
  add_tree(&info, "V1", {{"foo", C::LANGUAGE_C, false}});
  info.finalize();
  EXPECT_EQ(answer(info, "bar"), "none untouched");
  // A name that no entry matches is not local either; false here does not mean that it was found
  // as global.
  EXPECT_FALSE(info.symbol_is_local("bar"));
  // The version may be left out.
  bool is_global = false;
  EXPECT_TRUE(info.get_symbol_version("foo", nullptr, &is_global));
  EXPECT_TRUE(is_global);
}

TEST(VersionScriptLookup, GlobalExactEntriesAreMarkedMatched) {
  Version_script_info info;
  // The tree is kept because the lookups record their hits in its expression lists, which are read
  // afterwards.
  Version_tree* tree =
      add_tree(&info, "V1", {{"used", C::LANGUAGE_C, false}, {"unused", C::LANGUAGE_C, false}},
               {{"hidden", C::LANGUAGE_C, false}});
  info.finalize();
  EXPECT_EQ(answer(info, "used"), "V1 global");
  EXPECT_EQ(answer(info, "hidden"), "V1 local");
  // Set by the lookup of "used" above, so these checks have to follow the lookups. "hidden" was
  // found too, but a local entry is left unmarked.
  EXPECT_TRUE(tree->global->expressions[0].matched);
  EXPECT_FALSE(tree->global->expressions[1].matched);
  EXPECT_FALSE(tree->local->expressions[0].matched);
}

TEST(VersionScriptLookup, CxxNamesAreComparedDemangled) {
  Version_script_info info;
  // Demangled names include the parameter list, so an exact entry has to spell out "ns::f(int)",
  // while ns::g* covers "ns::g(char const*)".
  add_tree(&info, "CXX",
           {{"ns::f(int)", C::LANGUAGE_CXX, true}, {"ns::g*", C::LANGUAGE_CXX, false}});
  add_tree(&info, "JAVA", {{"pkg.Klass.method*", C::LANGUAGE_JAVA, false}});
  add_tree(&info, "PLAIN", {{"_Znot*", C::LANGUAGE_C, false}});
  info.finalize();
  // ns::f(int), ns::g(char const*), ns::h().
  EXPECT_EQ(answer(info, "_ZN2ns1fEi"), "CXX global");
  EXPECT_EQ(answer(info, "_ZN2ns1gEPKc"), "CXX global");
  EXPECT_EQ(answer(info, "_ZN2ns1hEv"), "none untouched");
  // A name that does not demangle meets only the C table and C patterns.
  EXPECT_EQ(answer(info, "ns::f(int)"), "none untouched");
  // The _Z prefix alone does not make a C++ name: demangling fails, and the raw name is still
  // tried against C patterns.
  EXPECT_EQ(answer(info, "_Znotmangled"), "PLAIN global");
  // Java spelling: pkg.Klass.method(int).
  EXPECT_EQ(answer(info, "_ZN3pkg5Klass6methodEi"), "JAVA global");
}

TEST(VersionScriptLookup, NullNameSkipsCTableAndCPatterns) {
  Version_script_info info;
  add_tree(&info, "V1",
           {{"foo", C::LANGUAGE_C, false},
            {"f*", C::LANGUAGE_C, false},
            {"ns::*", C::LANGUAGE_CXX, false}});
  info.finalize();
  EXPECT_EQ(answer(info, nullptr), "none untouched");

  Version_script_info with_default;
  add_tree(&with_default, "V1", {{"foo", C::LANGUAGE_C, false}}, {{"*", C::LANGUAGE_C, false}});
  with_default.finalize();
  // The lone "*" answers even without a name, so it works as a default and not as a C pattern that
  // has to be matched.
  EXPECT_EQ(answer(with_default, nullptr), "V1 local");
}

TEST(VersionScriptLookup, NameInTwoVersionsWarns) {
  // The child publishes a diagnostics record named "bund", which gives the warnings their prefix.
  varn_test::Run_result result = varn_test::run_linked([] {
    Version_script_info info;
    // With two global entries for one name, the version listed first is used and the second only
    // causes a warning.
    add_tree(&info, "V1", {{"dup", C::LANGUAGE_C, false}});
    add_tree(&info, "V2", {{"dup", C::LANGUAGE_C, false}});
    // A global entry stands against a local one of another version.
    add_tree(&info, "V3", {}, {{"both", C::LANGUAGE_C, false}});
    // The global entry wins although the local one in V3 comes first, so listing order does not
    // settle this case.
    add_tree(&info, "V4", {{"both", C::LANGUAGE_C, false}});
    info.finalize();
    std::string dup = answer(info, "dup");
    std::string both = answer(info, "both");
    // Values set in the child do not reach the parent's memory, so the answers travel through
    // standard output.
    printf("%s|%s\n", dup.c_str(), both.c_str());
  });
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "V1 global|V4 global\n");
  EXPECT_EQ(result.err,
            "bund: warning: using 'V1' as version for 'dup' which is also named in version 'V2' "
            "in script\n"
            "bund: warning: using 'V4' as version for 'both' which is also named in version 'V3' "
            "in script\n");
}

// The defined global symbols of a compiled object, as readelf lists them.
std::vector<std::string> defined_globals(const std::string& object) {
  // -W keeps readelf from shortening long names, which would spoil the comparison with the mangled
  // names.
  varn_test::Run_result result = varn_test::run_program({"readelf", "-s", "-W", object});
  EXPECT_EQ(result.status, 0) << result.err;
  std::vector<std::string> names;
  std::istringstream in(result.out);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string number, value, size, type, bind, visibility, index, name;
    // Title, heading and blank lines are split the same way. They leave something other than
    // GLOBAL in bind, so the filter below drops them.
    fields >> number >> value >> size >> type >> bind >> visibility >> index >> name;
    // UND marks symbols that the object only refers to. Local, weak and hidden symbols are left
    // out as well.
    if (bind == "GLOBAL" && visibility == "DEFAULT" && index != "UND") names.push_back(name);
  }
  return names;
}

TEST(VersionScriptLookup, CompiledCxxSymbols) {
  // The declarations of tests/data/version_names.cc with their mangled
  // names (by the C++ ABI's rules) and the versions the script below gives.
  struct Declaration {
    const char* mangled;
    const char* declaration;
    const char* expected;
  } declarations[] = {
      {"_ZN6shapes4areaEii", "int shapes::area(int, int)", "V1 global"},
      {"_ZN6shapes4areaEd", "double shapes::area(double)", "V2 global"},
      {"_ZNK6shapes3Box6volumeEv", "int shapes::Box::volume() const", "V1 global"},
      {"_ZN6shapes3Box4makeEi", "static shapes::Box shapes::Box::make(int)", "V1 global"},
      {"plain_c", "extern \"C\" int plain_c()", "V1 global"},
  };
  std::vector<std::string> names =
      defined_globals(std::string(BUND_TEST_OUT_DIR) + "/symtab/version_names.o");
  std::vector<std::string> expected_names;
  for (const Declaration& d : declarations) expected_names.push_back(d.mangled);
  // Symbol-table order is up to the compiler, so both lists are sorted before they are compared.
  std::sort(names.begin(), names.end());
  std::sort(expected_names.begin(), expected_names.end());
  // An assertion, because the lookups below say nothing about real symbols if the table and the
  // object disagree.
  ASSERT_EQ(names, expected_names);

  // V1 { global: extern "C++" { "shapes::area(int, int)"; shapes::Box::*; };
  //      plain_c; local: *; };
  // V2 { global: extern "C++" { shapes::area*; }; };
  Version_script_info info;
  // shapes::area(int, int) also matches the later pattern shapes::area* of V2, yet V1 is expected:
  // an exact entry goes before any pattern. The double overload has no exact entry and falls to
  // V2.
  add_tree(&info, "V1",
           {{"shapes::area(int, int)", C::LANGUAGE_CXX, true},
            {"shapes::Box::*", C::LANGUAGE_CXX, false},
            {"plain_c", C::LANGUAGE_C, false}},
           {{"*", C::LANGUAGE_C, false}});
  add_tree(&info, "V2", {{"shapes::area*", C::LANGUAGE_CXX, false}});
  info.finalize();
  for (const Declaration& d : declarations)
    EXPECT_EQ(answer(info, d.mangled), d.expected) << d.declaration;
  // This demangles to shapes::volume(), outside Box and not starting with shapes::area, so only
  // the catch-all is left.
  EXPECT_EQ(answer(info, "_ZN6shapes6volumeEv"), "V1 local");
}

TEST(VersionScriptLookupDeathTest, LookupBeforeFinalizing) {
  // The script is empty and the name is ordinary, so the missing finalize is the only cause for
  // the exit. EXPECT_EXIT runs the block in its own process, which keeps the change to
  // invocation_name there.
  EXPECT_EXIT(
      {
        invocation_name = "bund";
        Version_script_info info;
        bool is_global;
        info.get_symbol_version("x", nullptr, &is_global);
      },
      ::testing::ExitedWithCode(1),
      "^bund: internal error in get_symbol_version, at script/script.cc:2279\n$");
  // An unknown language has to stop the run when a name form is chosen for the pattern, rather
  // than let the pattern silently match nothing.
  EXPECT_EXIT(
      {
        invocation_name = "bund";
        Version_script_info info;
        add_tree(&info, "V1", {{"x*", 7, false}});
        info.finalize();
        bool is_global;
        info.get_symbol_version("x", nullptr, &is_global);
      },
      ::testing::ExitedWithCode(1),
      "^bund: internal error in get_name_to_match, at script/script.cc:2226\n$");
}

}  // namespace
}  // namespace varn
