/*
 * Checks how Ada external names become readable text, first against a fixed table and then against
 * symbols of real binaries. The table calls demangle_ada_name through a small wrapper, while the
 * corpus tests go through demangle_to with the Ada style. Both routes depend on one signal for a
 * name that cannot be read: the name itself in angle brackets, not a null result. One corpus test
 * walks the installed GNAT libraries and the other compiles a sample package, and each skips
 * itself when what it needs is not installed.
 */
#include "demangle/ada_demangle.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "demangle/demangle.h"
#include "rust_corpus_helper.h"
#include "support/run.h"

namespace varn {
namespace {

// The copy needs a non-null result, and the table expects text even for unreadable names: "9abc"
// comes back as "<9abc>".
std::string ada(const std::string& name) {
  char* text = demangle_ada_name(name.c_str());
  std::string result = text;
  free(text);
  return result;
}

// The "_ada_" prefix goes before the rest is judged, so "_ada_Main" gives "<Main>" and not
// "<_ada_Main>". A name already in brackets gains no second pair. A further part after an
// overloading number spoils the name: "pkg__f__2" reads as "pkg.f", but "pkg__f__2__g" is refused
// whole.
TEST(AdaNames, Cases) {
  struct Case {
    const char* mangled;
    const char* expected;
  } cases[] = {
      {"pkg__sub", "pkg.sub"},
      {"_ada_main", "main"},
      {"system__pack_09__get_09", "system.pack_09.get_09"},
      {"pkg__a_b", "pkg.a_b"},
      {"pkg__a_", "<pkg__a_>"},
      {"pkg____x", "<pkg____x>"},
      // Operators, with an overloading number dropped.
      {"pkg__Oadd", "pkg.\"+\""},
      {"pkg__Osubtract__2", "pkg.\"-\""},
      {"pkg__Oabs", "pkg.\"abs\""},
      {"pkg__Oand", "pkg.\"and\""},
      {"pkg__Omod", "pkg.\"mod\""},
      {"pkg__Onot", "pkg.\"not\""},
      {"pkg__Oor", "pkg.\"or\""},
      {"pkg__Orem", "pkg.\"rem\""},
      {"pkg__Oxor", "pkg.\"xor\""},
      {"pkg__Oeq", "pkg.\"=\""},
      {"pkg__One", "pkg.\"/=\""},
      {"pkg__Olt", "pkg.\"<\""},
      {"pkg__Ole", "pkg.\"<=\""},
      {"pkg__Ogt", "pkg.\">\""},
      {"pkg__Oge", "pkg.\">=\""},
      {"pkg__Oconcat", "pkg.\"&\""},
      {"pkg__Omultiply", "pkg.\"*\""},
      {"pkg__Odivide", "pkg.\"/\""},
      {"pkg__Oexpon", "pkg.\"**\""},
      {"pkg__Oxyz", "<pkg__Oxyz>"},
      // Overloading numbers and the suffixes after them.
      {"pkg__f__2", "pkg.f"},
      {"pkg__f__2_3", "pkg.f"},
      {"pkg__f__12Xnb", "pkg.f"},
      {"pkg__f__2.5", "pkg.f"},
      {"pkg__f__2__g", "<pkg__f__2__g>"},
      // Special suffixes.
      {"pkg__t___elabb", "pkg.t'Elab_Body"},
      {"pkg___elabs", "pkg'Elab_Spec"},
      {"pkg__t___size", "pkg.t'Size"},
      {"pkg__t___alignment", "pkg.t'Alignment"},
      {"pkg__rec___assign", "pkg.rec.\":=\""},
      {"pkg__t___other", "<pkg__t___other>"},
      // Stream attributes, deep adjust and finalize.
      {"pkg__objSR", "pkg.obj'Read"},
      {"pkg__objSW", "pkg.obj'Write"},
      {"pkg__objSI", "pkg.obj'Input"},
      {"pkg__objSO", "pkg.obj'Output"},
      {"pkg__objSR__inner", "pkg.obj'Read.inner"},
      {"pkg__objSX", "<pkg__objSX>"},
      {"pkg__objS", "<pkg__objS>"},
      {"pkg__objDA", "pkg.obj.Adjust"},
      {"pkg__objDF", "pkg.obj.Finalize"},
      {"pkg__objDAxyz", "pkg.obj.Adjust"},
      {"pkg__objDX", "<pkg__objDX>"},
      // Task bodies, protected subprograms, entry bodies and barriers.
      {"pkg__taskTKB", "pkg.task"},
      {"pkg__taskTK__inner", "pkg.task.inner"},
      {"pkg__taskTKX", "<pkg__taskTKX>"},
      {"pkg__fP", "pkg.f"},
      {"pkg__fN", "pkg.f"},
      {"pkg__fPx", "<pkg__fPx>"},
      {"pkg__fX", "pkg.f"},
      {"pkg__fXnb", "pkg.f"},
      {"pkg__p_B12s", "pkg.p"},
      {"pkg__p_E7s", "pkg.p"},
      {"pkg__p_B12", "<pkg__p_B12>"},
      {"pkg__p_B12sx", "<pkg__p_B12sx>"},
      // Nested subprograms.
      {"pkg__f.3", "pkg.f"},
      {"pkg__f.x", "<pkg__f.x>"},
      // Names that are not read.
      {"pkg__fE", "<pkg__fE>"},
      {"Pkg__sub", "<Pkg__sub>"},
      {"<already>", "<already>"},
      {"_ada_Main", "<Main>"},
      {"_ada_<x>", "<x>"},
      {"9abc", "<9abc>"},
      {"", "<>"},
      {"_ada_", "<>"},
  };
  for (const Case& c : cases) EXPECT_EQ(ada(c.mangled), c.expected) << c.mangled;
}

TEST(AdaNames, OutputGrowsPastTheFirstAllocation) {
  // Each "__objSR" of 7 bytes reads as ".obj'Read" of 9.
  std::string mangled = "pkg", expected = "pkg";
  // After 1000 rounds the input has 7003 characters and the expected text 9003, so a buffer sized
  // from the input alone would be too small.
  for (int i = 0; i < 1000; ++i) {
    mangled += "__objSR";
    expected += ".obj'Read";
  }
  EXPECT_EQ(ada(mangled), expected);
  // Short names grow too: 6 characters become 8 here, and 11 become 19 on the next line.
  EXPECT_EQ(ada("a__bSR"), "a.b'Read");
  EXPECT_EQ(ada("a__bSO__cSO"), "a.b'Output.c'Output");
}

// The shared libraries of the GNAT runtime (each once, through symbolic links).
std::vector<std::string> gnat_runtime_libraries() {
  std::set<std::string> seen;
  std::vector<std::string> libraries;
  for (const char* directory :
       {"/usr/lib/x86_64-linux-gnu", "/usr/lib64", "/usr/lib", "/usr/local/lib"}) {
    // With an error code passed in, a directory that does not exist gives an empty range instead
    // of an exception.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
      std::string name = entry.path().filename().string();
      if (name.compare(0, 7, "libgnat") != 0 && name.compare(0, 8, "libgnarl") != 0) continue;
      // Matching ".so" anywhere keeps versioned names such as "libgnat.so.1" and leaves out static
      // archives.
      if (name.find(".so") == std::string::npos) continue;
      std::string real = std::filesystem::weakly_canonical(entry.path(), error).string();
      // The resolved path is the key, so a link and its target count once. The error test comes
      // first, which keeps a path that failed to resolve out of the set.
      if (!error && seen.insert(real).second) libraries.push_back(real);
    }
  }
  return libraries;
}

TEST(AdaCorpus, GnatRuntimeLibraries) {
  std::vector<std::string> libraries = gnat_runtime_libraries();
  if (libraries.empty()) GTEST_SKIP() << "no GNAT runtime library on this machine (install gnat)";
  size_t total = 0, accepted = 0;
  for (const std::string& library : libraries) {
    std::vector<varn_test::Listed_symbol> symbols;
    std::string why;
    ASSERT_TRUE(varn_test::list_symbols(library, true, &symbols, &why)) << why;
    for (const varn_test::Listed_symbol& symbol : symbols) {
      // Ada external names start with a lower-case unit name; the runtime's
      // C parts ("__gnat_...") do not.
      if (symbol.name.empty() || symbol.name[0] < 'a' || symbol.name[0] > 'z') continue;
      // Counted after the filter, so the share reported below is one of Ada-looking names and not
      // of the whole symbol table.
      ++total;
      std::string text;
      ASSERT_TRUE(varn_test::demangle_to(symbol.name, DEMANGLE_STYLE_ADA, &text));
      // The bracketed echo marks a refusal. Comparing with the full name works because the filter
      // lets through only names starting with a lower-case letter, which cannot carry the "_ada_"
      // prefix that would be cut off.
      if (text == "<" + symbol.name + ">") continue;
      ++accepted;
      // Every "__" of an accepted name becomes a dot.
      EXPECT_EQ(text.find("__"), std::string::npos) << symbol.name << " -> " << text;
    }
  }
  varn_test::report_share("GNAT runtime libraries, Ada names", accepted, total);
  // The floor keeps a nearly empty symbol list from passing on a handful of names. With 1001
  // names, the next check needs at least 501 accepted.
  EXPECT_GT(total, 1000u);
  EXPECT_GT(accepted, total / 2);
}

// Compiles tests/data/ada_sample.adb and checks that its exported names read
// as the entities the package declares.
TEST(AdaCorpus, SamplePackage) {
  std::string gnatmake = varn_test::find_program("gnatmake", {});
  if (gnatmake.empty()) GTEST_SKIP() << "no Ada compiler on this machine (install gnat)";
  std::string directory = std::string(BUND_TEST_OUT_DIR) + "/ada_sample";
  std::filesystem::create_directories(directory);
  // The -f switch recompiles even if an object from an earlier run is still there, so the symbols
  // read below match the current source. With -c and -u the build stops after this one unit,
  // without binding or linking.
  varn_test::Run_result built = varn_test::run_program(
      {gnatmake, "-c", "-u", "-f", "-q", std::string(BUND_TEST_DATA_DIR) + "/ada_sample.adb"},
      directory);
  ASSERT_EQ(built.status, 0) << built.out << built.err;
  std::vector<varn_test::Listed_symbol> symbols;
  std::string why;
  ASSERT_TRUE(varn_test::list_symbols(directory + "/ada_sample.o", false, &symbols, &why)) << why;

  std::map<std::string, int> read_as;  // text -> how many names give it
  size_t own = 0, accepted = 0;
  for (const varn_test::Listed_symbol& symbol : symbols) {
    // Symbols from outside the package, such as runtime routines it refers to, would distort the
    // share, so only names beginning with the 10 characters of the package name count.
    if (symbol.name.compare(0, 10, "ada_sample") != 0) continue;
    ++own;
    std::string text;
    ASSERT_TRUE(varn_test::demangle_to(symbol.name, DEMANGLE_STYLE_ADA, &text));
    if (text[0] != '<') ++accepted;
    // Overloads differ only in the number that the text drops, so they meet under one key and
    // raise its count.
    ++read_as[text];
  }
  varn_test::report_share("Ada sample package", accepted, own);

  const char* declared[] = {
      "ada_sample.\"+\"",
      "ada_sample.\"-\"",
      "ada_sample.\"*\"",
      "ada_sample.\"/\"",
      "ada_sample.\"mod\"",
      "ada_sample.\"rem\"",
      "ada_sample.\"**\"",
      "ada_sample.\"&\"",
      "ada_sample.\"and\"",
      "ada_sample.\"or\"",
      "ada_sample.\"xor\"",
      "ada_sample.\"not\"",
      "ada_sample.\"abs\"",
      "ada_sample.\"=\"",
      "ada_sample.\"<\"",
      "ada_sample.\"<=\"",
      "ada_sample.\">\"",
      "ada_sample.\">=\"",
      "ada_sample.adjust",
      "ada_sample.finalize",
      "ada_sample.read_vec",
      "ada_sample.outer",
      "ada_sample.outer.inner",
      "ada_sample.guard.open",
      "ada_sample.guard.wait",
      // What the compiler adds for the declarations: the controlled type's
      // deep adjust and finalize and stream attributes, Vec's Read attribute,
      // and the elaboration of the package declaration.
      "ada_sample.counter.Adjust",
      "ada_sample.counter.Finalize",
      "ada_sample.counter'Read",
      "ada_sample.counter'Write",
      "ada_sample.counter'Input",
      "ada_sample.counter'Output",
      "ada_sample.vec'Read",
      "ada_sample'Elab_Spec",
  };
  // On a map, count gives 0 or 1, so this proves that the text is present, not that a single
  // symbol reads that way.
  for (const char* text : declared)
    EXPECT_EQ(read_as.count(text), 1u) << "no name reads as " << text;
  // Indexing adds a missing key with 0, so if no symbol read as Put this would fail with 0 against
  // 3.
  EXPECT_EQ(read_as["ada_sample.put"], 3) << "the three overloads of Put";
}

}  // namespace
}  // namespace varn
