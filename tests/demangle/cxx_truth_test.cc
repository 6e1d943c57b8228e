// Source truth for the C++ demangler: the sample program of
// tests/data/cxx_sample.cc, built by g++ and by clang++, is read back.  Its
// symbols (listed by nm without any demangling option) must give exactly the
// texts written here for its declarations, and the typeid names it prints
// must give the types as written, in the printer's spelling.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "demangle/demangle.h"
#include "tests/demangle/cxx_cases.h"
#include "tests/support/run.h"

namespace {

constexpr int PQ = varn::DEMANGLE_OPT_PARAMETERS | varn::DEMANGLE_OPT_QUALIFIERS;

// The texts of every definition in namespace truth, as declared.
const char* const common_symbols[] = {
    "truth::S::S()",
    "truth::S::~S()",
    "truth::S::m() const",
    "truth::S::r() &&",
    "truth::S::count",
    "truth::global_array",
    "truth::(anonymous namespace)::hidden(int)",
    "truth::plain()",
    "truth::ints(int, unsigned int, long, unsigned long long)",
    "truth::chars(char, signed char, unsigned char, wchar_t, char16_t, char32_t, char8_t)",
    "truth::floats(float, double, long double)",
    "truth::pointers(char const*, int* const*, int volatile&, int&&)",
    "truth::function_pointer(int (*)(double))",
    "truth::nested_function_pointer(void (*(*)(int))(char))",
    "truth::array_ref(int (&) [10])",
    "truth::array_pointer(int (*) [3][4])",
    "truth::member_pointers(int truth::S::*, void (truth::S::*)() const)",
    "truth::cv(int const volatile*)",
    "truth::varargs(int, ...)",
    "truth::takes_noexcept(void (*)() noexcept)",
    "truth::colors(truth::Color)",
    "truth::wide(__int128, unsigned __int128)",
    "truth::null(decltype(nullptr))",
    "truth::vec(float __vector(4))",
    "truth::complex_arg(double _Complex)",
    "truth::strings(std::__cxx11::basic_string<char, std::char_traits<char>, "
    "std::allocator<char> > const&)",
    "truth::vectors(std::vector<int, std::allocator<int> >&)",
    "truth::pairs(truth::Pair<int, truth::Pair<char, bool> >)",
    "truth::repeated(truth::Pair<truth::S, truth::S>*, truth::Pair<truth::S, truth::S>*, "
    "truth::S&)",
    "truth::make_string[abi:cxx11]()",
    "truth::use_hidden(int)",
    "truth::counter()",
    "truth::counter()::c",
    "truth::use_lambda()",
    "truth::local_class()",
    "truth::local_class()::L::f()",
    "int truth::identity<int>(int)",
    "truth::Pair<int, long> truth::identity<truth::Pair<int, long> >(truth::Pair<int, long>)",
    "void truth::pack<int, char>(int, char)",
    "void truth::pack<>()",
    "void truth::forward<int&>(int&)",
    // Classes with virtual functions and virtual bases.
    "truth::Base::~Base()",
    "truth::Base::v()",
    "truth::Other::~Other()",
    "truth::Other::w()",
    "truth::Multi::~Multi()",
    "truth::Multi::w()",
    "truth::Virt::~Virt()",
    "truth::Virt::v()",
    "truth::Most::~Most()",
    "truth::Most::v()",
    "vtable for truth::Base",
    "vtable for truth::Other",
    "vtable for truth::Multi",
    "vtable for truth::Virt",
    "vtable for truth::Most",
    "VTT for truth::Virt",
    "VTT for truth::Most",
    "construction vtable for truth::Virt-in-truth::Most",
    "typeinfo for truth::Base",
    "typeinfo for truth::Other",
    "typeinfo for truth::Multi",
    "typeinfo for truth::Virt",
    "typeinfo for truth::Most",
    "typeinfo name for truth::Base",
    "typeinfo name for truth::Other",
    "typeinfo name for truth::Multi",
    "typeinfo name for truth::Virt",
    "typeinfo name for truth::Most",
    "non-virtual thunk to truth::Multi::w()",
    "non-virtual thunk to truth::Multi::~Multi()",
    "virtual thunk to truth::Virt::v()",
    "virtual thunk to truth::Virt::~Virt()",
    "virtual thunk to truth::Most::v()",
    "virtual thunk to truth::Most::~Most()",
    // Type information that main's typeid calls ask for.
    "typeinfo for truth::S",
    "typeinfo for truth::Color",
    "typeinfo for truth::Pair<int, long>",
    "typeinfo for truth::Pair<truth::Pair<int, int>, truth::Pair<int, int> >",
    "typeinfo for int truth::S::*",
    "typeinfo for void (truth::S::*)() const",
    "typeinfo name for truth::S",
    "typeinfo name for truth::Color",
    "typeinfo name for truth::Pair<int, long>",
    "typeinfo name for truth::Pair<truth::Pair<int, int>, truth::Pair<int, int> >",
    "typeinfo name for int truth::S::*",
    "typeinfo name for void (truth::S::*)() const",
    // Guard variables and thread-local variables.
    "truth::next_value()",
    "truth::guarded()",
    "truth::guarded()::g",
    "guard variable for truth::guarded()::g",
    "truth::tls_value",
    "TLS init function for truth::tls_value",
    "TLS wrapper function for truth::tls_value",
    "truth::read_tls()",
    // Literals and expressions.
    "int truth::lit<3>()",
    "int truth::lit<-2>()",
    "void truth::flag<true>()",
    "void truth::chr<(char)65>()",
    "void truth::uns<7u>()",
    "truth::target",
    "void truth::ptr<&truth::target>()",
    "decltype ({parm#1}+{parm#1}) truth::twice<int>(int)",
    "void truth::sized<int>(char (*) [sizeof (int)])",
    "truth::Lit const* truth::object<truth::Lit{4}>()",
    "template parameter object for truth::Lit{4}",
    // Parameters of an enclosing declarator, with and without const.
    "void truth::sfinae<truth::Member>(truth::Member, decltype ({parm#1}.m)*)",
    "void truth::const_param<int>(int, decltype ({parm#1})*)",
    "decltype ({parm#1}) truth::const_result<int>(int)",
    // The type of alignof is the substitution S2_ names.
    "truth::IntC<alignof (double)> truth::align_of<double>(double)",
    "truth::IntC<sizeof (double)> truth::size_of<double>(double)",
    // Reference temporaries and the names they belong to.
    "truth::ref_one",
    "reference temporary #0 for truth::ref_one",
    "truth::refs",
    "reference temporary #0 for truth::refs",
    "reference temporary #1 for truth::refs",
    "truth::local_refs()",
    "truth::local_refs()::r",
    "reference temporary #0 for truth::local_refs()::r",
    "reference temporary #0 for truth::internal_ref",
    "truth::internal_ref_address()",
    // Member calls inside decltype.
    "truth::Listener::stream()",
    "truth::Getter::get(int)",
    // Conversion operator templates.
    "truth::Convert::operator std::__cxx11::basic_string<char, std::char_traits<char>, "
    "std::allocator<char> ><std::allocator<char> >() const",
    "truth::Convert::operator truth::Pair<int, char><int, char>() const",
    // Addresses of functions: the name alone, qualified or not.
    "void truth::fn_ptr<&truth_global>()",
    "void truth::fn_ptr<&truth::plain>()",
    "void truth::fn_ptr<&(truth::fn_template<int>)>()",
    "void truth::mem_ptr<&truth::S::m>()",
};

// The lambda's closure type: the compilers name it apart.  g++ names the
// member function it resolved in call_member's decltype, where clang++
// leaves the member unresolved; only g++ keeps the internal reference and
// knows _Float16 here.
const char* const gxx_symbols[] = {
    "truth::use_lambda()::{lambda(int)#1}::operator()(int) const",
    "decltype (({parm#1}.get)(({parm#2}->truth::Listener::stream)())) "
    "truth::call_member<truth::Getter>(truth::Getter, truth::Listener*)",
    "truth::internal_ref",
    "truth::float16(_Float16)",
};
const char* const clangxx_symbols[] = {
    "truth::use_lambda()::$_0::operator()(int) const",
    "decltype (({parm#1}.get)(({parm#2}->stream)())) "
    "truth::call_member<truth::Getter>(truth::Getter, truth::Listener*)",
};

// The types whose typeid names the sample prints, in its order.
const char* const type_names[] = {
    "int",
    "char const*",
    "unsigned long long",
    "truth::Pair<int, long>",
    "int (*)(double)",
    "int [3]",
    "int truth::S::*",
    "void (truth::S::*)() const",
    "truth::Color",
    "std::vector<int, std::allocator<int> >",
    "void (*)(...)",
    "char const* const*",
    "truth::Pair<truth::Pair<int, int>, truth::Pair<int, int> >",
    "int (& (*)()) [2]",
};

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Mangled names of a sample's own definitions, those in the namespace that
// MARKER names in its mangled form (nm: value, type, name).
std::vector<std::string> sample_symbols(const std::string& program,
                                        const std::string& marker = "5truth") {
  varn_test::Run_result listed = varn_test::run_program({"nm", "--defined-only", program});
  EXPECT_EQ(listed.status, 0) << listed.err;
  std::vector<std::string> names;
  for (const std::string& line : lines_of(listed.out)) {
    std::string name = line.substr(line.rfind(' ') + 1);
    if (name.compare(0, 2, "_Z") != 0 || name.find(marker) == std::string::npos) continue;
    names.push_back(name);
  }
  return names;
}

// The texts of the sample's symbols in MARKER's namespace are exactly
// EXPECTED.
void expect_symbol_texts(const std::string& program, const std::string& marker,
                         const std::set<std::string>& expected) {
  std::set<std::string> found;
  for (const std::string& name : sample_symbols(program, marker)) {
    std::string text = varn_test::demangled(name.c_str(), PQ);
    EXPECT_NE(text, "<none>") << name;
    found.insert(text);
  }
  for (const std::string& text : expected) EXPECT_EQ(found.count(text), 1u) << "missing " << text;
  for (const std::string& text : found)
    EXPECT_EQ(expected.count(text), 1u) << "unexpected " << text;
}

void check_sample(const std::string& tag, const char* const* extra, size_t extra_count) {
  std::string program = std::string(BUND_TEST_OUT_DIR) + "/cxx_sample_" + tag;
  std::set<std::string> expected(std::begin(common_symbols), std::end(common_symbols));
  expected.insert(extra, extra + extra_count);
  expect_symbol_texts(program, "5truth", expected);

  varn_test::Run_result run = varn_test::run_program({program});
  ASSERT_EQ(run.status, 0);
  std::vector<std::string> printed = lines_of(run.out);
  ASSERT_EQ(printed.size(), std::size(type_names));
  for (size_t i = 0; i < printed.size(); ++i) {
    EXPECT_EQ(varn_test::demangled(printed[i].c_str(), varn::DEMANGLE_OPT_TYPES | PQ),
              type_names[i])
        << printed[i];
  }
}

TEST(CxxTruth, GxxSample) { check_sample("gxx", gxx_symbols, std::size(gxx_symbols)); }

TEST(CxxTruth, ClangxxSample) {
  check_sample("clangxx", clangxx_symbols, std::size(clangxx_symbols));
}

// Locals of function templates passed on as template arguments
// (tests/data/cxx_local_scopes.cc).  The names repeat parameter types of
// the function the local belongs to through substitutions, which mean the
// template parameters of the function whose name uses them: "B&&" with
// B = int is "int&&" although the local's function made the substitution
// for its own "A&&" with A = int&.  Both compilers name them alike.
const char* const local_scope_symbols[] = {
    "int scopes::e6<int, int&>(int&)",
    "void scopes::wcs<scopes::e6<int, int&>(int&)::C, int>(int&&)",
    // Packs of different lengths, then of the same length.
    "int scopes::e1<int, int&, double&>(int&, double&)",
    "void scopes::wcr<scopes::e1<int, int&, double&>(int&, double&)::C, int, int&, double&>"
    "(int&&, int&, double&)",
    "int scopes::e3<int, int&, double&>(int&, double&)",
    "void scopes::weq<scopes::e3<int, int&, double&>(int&, double&)::K, int, char>"
    "(int&&, char&&)",
    // A lambda, an lvalue: "F&&" collapses to "F".
    "void scopes::host<int&>(int&)",
    "void scopes::call<scopes::host<int&>(int&)::{lambda()#1}&>"
    "(scopes::host<int&>(int&)::{lambda()#1}&)",
    // One substitution printed in three scopes, one inside the other.
    "void scopes::f1<int&>(int&)",
    "void scopes::f2<scopes::f1<int&>(int&)::{lambda()#1}&>"
    "(scopes::f1<int&>(int&)::{lambda()#1}&)",
    "void scopes::f3<scopes::f2<scopes::f1<int&>(int&)::{lambda()#1}&>"
    "(scopes::f1<int&>(int&)::{lambda()#1}&)::{lambda()#1}&>"
    "(scopes::f2<scopes::f1<int&>(int&)::{lambda()#1}&>"
    "(scopes::f1<int&>(int&)::{lambda()#1}&)::{lambda()#1}&)",
};

TEST(CxxTruth, SubstitutionsFromALocalsFunction) {
  std::set<std::string> expected(std::begin(local_scope_symbols), std::end(local_scope_symbols));
  for (const char* tag : {"gxx", "clangxx"}) {
    SCOPED_TRACE(tag);
    expect_symbol_texts(std::string(BUND_TEST_OUT_DIR) + "/cxx_local_scopes_" + tag, "6scopes",
                        expected);
  }
}

// Link-time optimisation moves the sample's static variable out of its unit
// under a clone suffix; every clone prints as its name and the suffix.
TEST(CxxTruth, ClonesOfAVariable) {
  std::vector<std::string> names =
      sample_symbols(std::string(BUND_TEST_OUT_DIR) + "/cxx_clones_gxx");
  bool variable = false;
  for (const std::string& name : names) {
    size_t dot = name.find('.');
    if (dot == std::string::npos) {
      EXPECT_NE(varn_test::demangled(name.c_str(), PQ), "<none>") << name;
      continue;
    }
    if (name.compare(0, dot, "_ZN5truthL5argv0E") == 0) {
      variable = true;
      EXPECT_EQ(varn_test::demangled(name.c_str(), PQ),
                "truth::argv0 [clone " + name.substr(dot) + "]");
    } else {
      // Functions the optimiser specialised; their suffixes vary.
      std::string base = varn_test::demangled(name.substr(0, dot).c_str(), PQ);
      EXPECT_EQ(
          varn_test::demangled(name.c_str(), PQ).compare(0, base.size() + 8, base + " [clone "), 0)
          << name;
    }
  }
  EXPECT_TRUE(variable) << "no clone of the sample's variable among its names";
}

// The test binary's own compiler names these types.
TEST(CxxTruth, TypeidOfThisProgram) {
  const std::pair<const char*, const char*> types[] = {
      {typeid(long).name(), "long"},
      {typeid(const char*).name(), "char const*"},
      {typeid(std::string).name(),
       "std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> >"},
      {typeid(std::vector<std::vector<int> >).name(),
       "std::vector<std::vector<int, std::allocator<int> >, std::allocator<std::vector<int, "
       "std::allocator<int> > > >"},
      {typeid(void (*)(int, ...)).name(), "void (*)(int, ...)"},
      {typeid(int(&)[4]).name(), "int [4]"},
      {typeid(double[2][3]).name(), "double [2][3]"},
      {typeid(bool (*[5])(char)).name(), "bool (* [5])(char)"},
  };
  for (const auto& [name, text] : types) {
    EXPECT_EQ(varn_test::demangled(name, varn::DEMANGLE_OPT_TYPES | PQ), text) << name;
  }
}

}  // namespace
