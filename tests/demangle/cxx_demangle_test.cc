// Cases of the C++ demangler, grouped by construct: input, option bits and
// the expected text (none when the name is refused).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "demangle/cxx_demangle.h"
#include "demangle/demangle.h"
#include "tests/demangle/cxx_cases.h"

namespace {

using varn::cxx_demangle_alloc;
using varn_test::Cxx_case;
using varn_test::demangled;
using varn_test::expect_cases;

// Adds the parameter list: "_Z1fv" gives "f()" with this bit and "f" without it. It also makes the
// whole input count, so trailing text is no longer ignored.
constexpr int P = varn::DEMANGLE_OPT_PARAMETERS;
constexpr int Q = varn::DEMANGLE_OPT_QUALIFIERS;
// Joins scopes with dots, drops pointer marks and uses Java type names, so "b" reads as "boolean"
// instead of "bool".
constexpr int J = varn::DEMANGLE_OPT_JAVA;
// Spells out the standard abbreviations: "Ss" prints as the full basic_string instance instead of
// "std::string".
constexpr int V = varn::DEMANGLE_OPT_VERBOSE;
// Lets a bare type stand as the input: "i" reads as "int" with this bit and is refused without it.
constexpr int T = varn::DEMANGLE_OPT_TYPES;
// Puts the return type behind the parameters, as in "f<int>(int)void", where the usual form is
// "void f<int>(int)".
constexpr int POSTFIX = varn::DEMANGLE_OPT_RETURN_POSTFIX;
// Leaves the return type out, so the same name prints as "f<int>(int)".
constexpr int DROP = varn::DEMANGLE_OPT_RETURN_DROP;
// Lifts the cap of 1024 input characters. Other bounds stay in force, as the LengthLimit cases
// show.
constexpr int UNLIMITED = varn::DEMANGLE_OPT_NO_RECURSION_LIMIT;
// Under this pair "_ZNK1A1fEv" prints as "A::f() const"; under 0 it is just "A::f".
constexpr int PQ = P | Q;

// The digits before an identifier decide where it ends: "_Z3abcv" takes "abc" and leaves "v" as an
// empty parameter list, while "_Z4abcv" takes all four letters and has no list. A length of zero
// is refused. "_Z1fvX" passes without parameters, because reading stops after the name, and fails
// with them, because "X" is left over.
TEST(CxxDemangle, Recognition) {
  expect_cases({
      {"_Z1fv", P, "f()"},
      {"_Z1fv", 0, "f"},
      {"_Z1fvX", 0, "f"},
      {"_Z1fvX", P, nullptr},
      {"_GLOBAL__I_foo", P, "global constructors keyed to foo"},
      {"_GLOBAL__D__Z1fv", P, "global destructors keyed to f()"},
      {"_GLOBAL_.I_foo", P, "global constructors keyed to foo"},
      {"_GLOBAL_$D_bar", P, "global destructors keyed to bar"},
      {"_GLOBAL_xI_foo", P, nullptr},
      {"_GLOBAL__I_", P, nullptr},
      {"i", P, nullptr},
      {"i", T, "int"},
      {"", P, nullptr},
      {"", T, nullptr},
      {"_", P, nullptr},
      {"_Z", P, nullptr},
      {"foo", P, nullptr},
      {"_Z1f", PQ, "f"},
      {"_Z1fi", PQ, "f(int)"},
      {"_Z3abcv", PQ, "abc()"},
      {"_Z4abcv", PQ, "abcv"},
      {"_Z0v", PQ, nullptr},
  });
}

// Constructors and destructors print the last scope's name again, so "_ZC1v", which has no scope,
// is refused. Numbers of lambdas, unnamed types and default arguments start at a missing number
// for #1, then 0 for #2. A discriminator such as "_0" or "__12_" is read but not printed, and
// "__12" without its closing underscore is refused. The enclosing function keeps its parameters
// even with no option bits: "f(int)::L::g".
TEST(CxxDemangle, NestedAndLocalNames) {
  expect_cases({
      {"_ZN1A1BE", PQ, "A::B"},
      {"_ZN1A1B1CE", PQ, "A::B::C"},
      {"_ZN1AC1Ev", PQ, "A::A()"},
      {"_ZN1AC2Ev", PQ, "A::A()"},
      {"_ZN1AD0Ev", PQ, "A::~A()"},
      {"_ZN1AD1Ev", PQ, "A::~A()"},
      {"_ZN1AD2Ev", PQ, "A::~A()"},
      {"_ZN1AD3Ev", PQ, nullptr},
      {"_ZN1AC6Ev", PQ, nullptr},
      {"_ZN1ACI7Ev", PQ, nullptr},
      {"_ZN1BCI11AEi", PQ, "B::A(int)"},
      {"_ZC1v", PQ, nullptr},
      {"_ZN12_GLOBAL__N_11fEv", PQ, "(anonymous namespace)::f()"},
      {"_ZN12_GLOBAL__N_11fEv", P | J, "(anonymous namespace).f()"},
      {"_ZN1N1fEv", P | J, "N.f()"},
      {"_ZNSt6vectorIiSaIiEE9push_backERKi", PQ,
       "std::vector<int, std::allocator<int> >::push_back(int const&)"},
      {"_ZSt4cout", PQ, "std::cout"},
      {"_ZNSt3foo3barEv", PQ, "std::foo::bar()"},
      {"_ZZ1fvE1x", PQ, "f()::x"},
      {"_ZZ1fvE1x_0", PQ, "f()::x"},
      {"_ZZ1fvE1x__12_", PQ, "f()::x"},
      {"_ZZ1fvE1x__12", PQ, nullptr},
      {"_ZZ1fvE1x__1", PQ, "f()::x"},
      {"_ZZ1fvEs", PQ, "f()::string literal"},
      {"_ZZ1fvEs_1", PQ, "f()::string literal"},
      {"_ZZ1fvEd_1x", PQ, "f()::{default arg#1}::x"},
      {"_ZZ1fvEd0_1x", PQ, "f()::{default arg#2}::x"},
      {"_ZZ1fiEN1L1gEv", PQ, "f(int)::L::g()"},
      {"_ZZ1fiENK1L1gEv", PQ, "f(int)::L::g() const"},
      {"_ZZ1fiENK1L1gEv", 0, "f(int)::L::g"},
      {"_ZZ1fIiEvvE1x", PQ, "f<int>()::x"},
      {"_ZZ4mainENKUlvE_clEv", PQ, "main::{lambda()#1}::operator()() const"},
      {"_ZZ4mainENKUliE0_clEi", PQ, "main::{lambda(int)#2}::operator()(int) const"},
      {"_ZZ1fvENUt_1gEv", PQ, "f()::{unnamed type#1}::g()"},
      {"_ZN1AUt0_E", PQ, "A::{unnamed type#2}"},
      {"_ZN1A1gIiEEvv", PQ, "void A::g<int>()"},
      {"_ZN1A1BMUlvE_E", PQ, "A::B::{lambda()#1}"},
      {"_ZDC1a1bE", PQ, "[a, b]"},
      {"_ZN1nDC1a1b1cEE", PQ, "n::[a, b, c]"},
      {"_ZL1xv", PQ, "x()"},
      {"_ZL1x_1", PQ, "x"},
      {"_ZN1AL1xE", PQ, "A::x"},
  });
}

TEST(CxxDemangle, Modules) {
  expect_cases({
      {"_ZW3mod1fv", PQ, "f@mod()"},
      {"_ZW3modW3sub1fv", PQ, "f@mod.sub()"},
      {"_ZW3modWP4part1fv", PQ, "f@mod:part()"},
      {"_ZN1nW3mod1fEv", PQ, "n::f@mod()"},
      {"_ZW3mod1fS_", PQ, nullptr},
  });
}

// Tags print in input order, but a constructor repeats the class name without them:
// "A[abi:tag]::A()". A clone suffix takes its word and the number after it as one group, so
// ".constprop.0.isra.1" gives two groups. A suffix starting with a capital, or a lone dot, fails
// the name when parameters are on; with no options it is simply left unread.
TEST(CxxDemangle, AbiTagsAndClones) {
  expect_cases({
      {"_ZZ1fvE1xB3abi", PQ, "f()::x[abi:abi]"},
      {"_Z1fB5cxx11v", PQ, "f[abi:cxx11]()"},
      {"_Z1fB1aB1bv", PQ, "f[abi:a][abi:b]()"},
      {"_ZN1AB3tagC1Ev", PQ, "A[abi:tag]::A()"},
      {"_ZNSaB3tagIcE1fEv", PQ, "std::allocator[abi:tag]<char>::f()"},
      {"_Z3foov.cold", PQ, "foo() [clone .cold]"},
      {"_Z3foov.123", PQ, "foo() [clone .123]"},
      {"_Z3foov.constprop.0", PQ, "foo() [clone .constprop.0]"},
      {"_Z3foov.constprop.0.isra.1", PQ, "foo() [clone .constprop.0] [clone .isra.1]"},
      {"_Z3foov.isra.0.cold", PQ, "foo() [clone .isra.0] [clone .cold]"},
      {"_Z3foov._omp_fn.2", PQ, "foo() [clone ._omp_fn.2]"},
      {"_Z3foov.Foo", PQ, nullptr},
      {"_Z3foov.Foo", 0, "foo"},
      {"_Z3foov.", PQ, nullptr},
      // Clones of variables: no function type before the suffix.
      {"_ZL3foov.0", PQ, "foo() [clone .0]"},
      {"_ZL5Argv0.0", PQ, "Argv0 [clone .0]"},
      {"_ZL5Argv0.0", 0, "Argv0"},
      {"_ZN5truthL5argv0E.lto_priv.0", PQ, "truth::argv0 [clone .lto_priv.0]"},
      {"_ZZ1fvE1x.0", PQ, "f()::x [clone .0]"},
      {"_ZL5Argv0.Foo", PQ, nullptr},
  });
}

// "S_" is the first recorded entry, "S0_" the second, and so on. In "_Z1fN1A1BES_S0_" the prefix A
// is recorded before A::B, so the list reads "A::B, A, A::B". Neither the plain function name nor
// a builtin type is recorded, which is why "_Z1fS_" is refused and why "S_" after "Pi" means the
// pointer. Constructors and destructors of an abbreviated class print it in full even without the
// verbose bit, while "_ZNSs4sizeEv" keeps "std::string".
TEST(CxxDemangle, Substitutions) {
  expect_cases({
      {"_Z1fS_", PQ, nullptr},
      {"_Z1f1AS_", PQ, "f(A, A)"},
      {"_Z1fN1A1BES_S0_", PQ, "f(A::B, A, A::B)"},
      {"_Z1fPiS_", PQ, "f(int*, int*)"},
      {"_Z1fPKiS_S0_", PQ, "f(int const*, int const, int const*)"},
      {"_Z1fRKSsS0_", PQ, "f(std::string const&, std::string const&)"},
      {"_Z1fN1A1BE1CS1_", PQ, "f(A::B, C, C)"},
      {"_Z1fN1A1BE1CS2_", PQ, nullptr},
      {"_Z1f1AS0_", PQ, nullptr},
      {"_Z1fSt6vectorIiSaIiEES0_", PQ,
       "f(std::vector<int, std::allocator<int> >, std::allocator<int>)"},
      {"_Z1fSt6vectorIiSaIiEES1_", PQ,
       "f(std::vector<int, std::allocator<int> >, std::vector<int, std::allocator<int> >)"},
      {"_Z1fSaIiES_", PQ, "f(std::allocator<int>, std::allocator<int>)"},
      {"_Z1fSaIiESa", PQ, "f(std::allocator<int>, std::allocator)"},
      {"_Z1fSs", PQ, "f(std::string)"},
      {"_Z1fSs", PQ | V,
       "f(std::basic_string<char, std::char_traits<char>, std::allocator<char> >)"},
      {"_Z1fSi", PQ, "f(std::istream)"},
      {"_Z1fSo", PQ, "f(std::ostream)"},
      {"_Z1fSd", PQ, "f(std::iostream)"},
      {"_Z1fSb", PQ, "f(std::basic_string)"},
      {"_Z1fSx", PQ, nullptr},
      {"_ZNSsC1Ev", PQ,
       "std::basic_string<char, std::char_traits<char>, std::allocator<char> >::basic_string()"},
      {"_ZNSsD1Ev", PQ,
       "std::basic_string<char, std::char_traits<char>, std::allocator<char> >::~basic_string()"},
      {"_ZNSoC2Ev", PQ, "std::basic_ostream<char, std::char_traits<char> >::basic_ostream()"},
      {"_ZNSs4sizeEv", PQ, "std::string::size()"},
      {"_ZNSaIcEC1Ev", PQ, "std::allocator<char>::allocator()"},
      {"_ZNKSt6vectorIiSaIiEE4sizeEv", PQ, "std::vector<int, std::allocator<int> >::size() const"},
      // Ids in base 36: S9_ is entry 10, SA_ entry 11.
      {"_Z1f1a1b1c1d1e1f1g1h1i1j1k1lS9_SA_", PQ, "f(a, b, c, d, e, f, g, h, i, j, k, l, k, l)"},
      {"_Z1fPiSZZZZZZZZZZZZZZ_", PQ, nullptr},
      {"_Z1fPiS", PQ, nullptr},
      {"_Z1fPiS0", PQ, nullptr},
      {"_Z1fPiSa_", PQ, nullptr},
  });
}

// "T_" is the first argument and "T0_" the second, so "T0_" with a single argument is refused.
// References collapse: with int& as the argument "OT_" prints int&, and only int&& keeps "&&"
// there. A pack expansion repeats its whole pattern, so "DpPT_" over char and int gives "char*,
// int*". An empty pack must leave no stray comma, wherever it stands. In "_Z1fIiEvRT_S0_" the
// template f is entry "S_", the parameter "S0_" and the reference to it "S1_".
TEST(CxxDemangle, TemplateArguments) {
  expect_cases({
      {"_Z1fIiEvT_", PQ, "void f<int>(int)"},
      {"_Z1fIiEvT_", P | POSTFIX, "f<int>(int)void"},
      {"_Z1fIiEvT_", P | DROP, "f<int>(int)"},
      {"_Z1fIiEvT_", 0, "f<int>"},
      {"_ZN1AIiEC1Ev", PQ, "A<int>::A()"},
      {"_ZN1AIiED1Ev", PQ, "A<int>::~A()"},
      {"_Z1fI1AIiEEvv", PQ, "void f<A<int> >()"},
      {"_Z1fI1AI1BIiEEEvv", PQ, "void f<A<B<int> > >()"},
      {"_Z1fIJEEvv", PQ, "void f<>()"},
      {"_Z1fIJiiEEvv", PQ, "void f<int, int>()"},
      {"_Z1fIiJEEvv", PQ, "void f<int>()"},
      {"_Z1fI1AIiEJEEvv", PQ, "void f<A<int> >()"},
      {"_Z1fIJiEJEEvv", PQ, "void f<int>()"},
      {"_Z1fIJciEEvDpT_", PQ, "void f<char, int>(char, int)"},
      {"_Z1fIJciEEvDpPT_", PQ, "void f<char, int>(char*, int*)"},
      {"_Z1fIJEEvDpT_", PQ, "void f<>()"},
      {"_Z1fIiS_EvT0_", PQ, "void f<int, f>(f)"},
      {"_Z1fIiEvT0_", PQ, nullptr},
      {"_Z1fIiEvTn_", PQ, nullptr},
      {"_Z1fIiEvT", PQ, nullptr},
      {"_Z1fIiiEvT0_T_", PQ, "void f<int, int>(int, int)"},
      {"_Z1fIicEvT1_", PQ, nullptr},
      {"_Z1fIRiEvOT_", PQ, "void f<int&>(int&)"},
      {"_Z1fIOiEvOT_", PQ, "void f<int&&>(int&&)"},
      {"_Z1fIOiEvRT_", PQ, "void f<int&&>(int&)"},
      {"_Z1fIRiEvRT_", PQ, "void f<int&>(int&)"},
      {"_Z1fIiEvRT_S0_", PQ, "void f<int>(int&, int)"},
      {"_Z1fIiEvRT_S1_", PQ, "void f<int>(int&, int&)"},
      {"_Z1fI1AEvT_IiE", PQ, "void f<A>(A<int>)"},
      {"_ZN1AIiE1fIcEEvT_", PQ, "void A<int>::f<char>(char)"},
      {"_ZN1AIiE1fIcEEvT_S2_", PQ, "void A<int>::f<char>(char, char)"},
      {"_ZZN1AIiE1fEvE1x", PQ, "A<int>::f()::x"},
      {"_ZZ1fIiEvvENKUlT_E_clIcEEDaS0_", PQ,
       "auto f<int>()::{lambda(auto:1)#1}::operator()<char>(char) const"},
      {"_ZZ4mainENKUlT_E_clIiEEDaS_", PQ,
       "auto main::{lambda(auto:1)#1}::operator()<int>(int) const"},
      {"_Z1fIN1A1BEEvv", PQ, "void f<A::B>()"},
      {"_ZN1AIiE1fEv", PQ, "A<int>::f()"},
      {"_Z1fIPFivEEvT_", PQ, "void f<int (*)()>(int (*)())"},
      {"_Z1fIA3_iEvRT_", PQ, "void f<int [3]>(int (&) [3])"},
  });
}

// A local entity of a function template used as a template argument: the
// candidates made inside its function's encoding ("OT0_" for "A&&") mean,
// where the name around it uses them, that name's own template parameters.
// The sources are tests/data/cxx_local_scopes.cc's, outside the namespace;
// the last name is the standard library's call_once.
TEST(CxxDemangle, SubstitutionsFromALocalsFunction) {
  // In the first row the entries are wcs, e6, int&, "T_", "T0_" and "OT0_", so "S4_" is "OT0_".
  // Inside e6 the second argument is int& and the type prints as int&. For wcs the second argument
  // is int, so the same entry prints as int&&. Resolving the entry once, when it is recorded,
  // would give the wrong text in one of the two places.
  expect_cases({
      {"_Z3wcsIZ2e6IiRiET_OT0_E1CiEvS4_", PQ, "void wcs<e6<int, int&>(int&)::C, int>(int&&)"},
      {"_Z3wcrIZ2e1IiJRiRdEET_DpOT0_E1CJiS1_S2_EEvS6_", PQ,
       "void wcr<e1<int, int&, double&>(int&, double&)::C, int, int&, double&>"
       "(int&&, int&, double&)"},
      {"_Z3weqIZ2e3IiJRiRdEET_DpOT0_E1KJicEEvS6_", PQ,
       "void weq<e3<int, int&, double&>(int&, double&)::K, int, char>(int&&, char&&)"},
      {"_Z4callIRZ4hostIRiEvOT_EUlvE_EvS3_", PQ,
       "void call<host<int&>(int&)::{lambda()#1}&>(host<int&>(int&)::{lambda()#1}&)"},
      {"_Z2f3IRZ2f2IRZ2f1IRiEvOT_EUlvE_EvS4_EUlvE_EvS4_", PQ,
       "void f3<f2<f1<int&>(int&)::{lambda()#1}&>(f1<int&>(int&)::{lambda()#1}&)::{lambda()#1}&>"
       "(f2<f1<int&>(int&)::{lambda()#1}&>(f1<int&>(int&)::{lambda()#1}&)::{lambda()#1}&)"},
      {"_ZZNSt9once_flag18_Prepare_executionC1IZSt9call_onceIRFvvEJEEvRS_OT_DpOT0_EUlvE_EERS6_"
       "ENUlvE_8__invokeEv",
       PQ,
       "std::once_flag::_Prepare_execution::_Prepare_execution<std::call_once<void (&)()>"
       "(std::once_flag&, void (&)())::{lambda()#1}>(std::call_once<void (&)()>"
       "(std::once_flag&, void (&)())::{lambda()#1}&)::{lambda()#1}::__invoke()"},
  });
}

// A qualifier follows what it applies to, which tells "PKc" (char const*) from "KPi" (int* const).
// The input order "rVK" comes out reversed, as "const volatile restrict". Member function
// qualifiers go after the parameter list, and so do exception specifications of a function
// pointer: "void (*)() noexcept".
TEST(CxxDemangle, Qualifiers) {
  expect_cases({
      {"_Z1fPKc", PQ, "f(char const*)"},
      {"_Z1fPVKi", PQ, "f(int const volatile*)"},
      {"_Z1fPrVKi", PQ, "f(int const volatile restrict*)"},
      {"_Z1fKPi", PQ, "f(int* const)"},
      {"_Z1fRKi", PQ, "f(int const&)"},
      {"_Z1fOi", PQ, "f(int&&)"},
      {"_ZNK1A1fEv", PQ, "A::f() const"},
      {"_ZNVK1A1fEv", PQ, "A::f() const volatile"},
      {"_ZNrVK1A1fEv", PQ, "A::f() const volatile restrict"},
      {"_ZNKR1A1fEv", PQ, "A::f() const &"},
      {"_ZNR1A1fEv", PQ, "A::f() &"},
      {"_ZNO1A1fEv", PQ, "A::f() &&"},
      {"_ZNK1A1fEv", 0, "A::f"},
      {"_ZNKO1A1fEv", 0, "A::f"},
      {"_Z1fU3fooi", PQ, "f(int foo)"},
      {"_Z1fPU3fooi", PQ, "f(int foo*)"},
      {"_Z1fU3fooIiEi", PQ, "f(int foo<int>)"},
      {"_Z1fPDxFvvE", PQ, "f(void (*)() transaction_safe)"},
      {"_Z1fPDoFvvE", PQ, "f(void (*)() noexcept)"},
      {"_Z1fPDwiEFvvE", PQ, "f(void (*)() throw(int))"},
      {"_Z1fPDwicEFvvE", PQ, "f(void (*)() throw(int, char))"},
      {"_Z1fCd", PQ, "f(double _Complex)"},
      {"_Z1fGd", PQ, "f(double _Imaginary)"},
  });
}

// Unassigned letters such as "k" are refused, and so is "r", a qualifier with no type after it. In
// the fixed-point rows, a digit straight after "DF" selects _Accum and its absence _Fract, while a
// final "s" adds _Sat and "n" adds nothing. The type int is left unsaid: "DF1i0n" is plain
// "_Accum".
TEST(CxxDemangle, BuiltinTypes) {
  expect_cases({
      {"a", T, "signed char"},
      {"b", T, "bool"},
      {"c", T, "char"},
      {"d", T, "double"},
      {"e", T, "long double"},
      {"f", T, "float"},
      {"g", T, "__float128"},
      {"h", T, "unsigned char"},
      {"j", T, "unsigned int"},
      {"k", T, nullptr},
      {"l", T, "long"},
      {"m", T, "unsigned long"},
      {"n", T, "__int128"},
      {"o", T, "unsigned __int128"},
      {"p", T, nullptr},
      {"q", T, nullptr},
      {"r", T, nullptr},
      {"s", T, "short"},
      {"t", T, "unsigned short"},
      {"v", T, "void"},
      {"w", T, "wchar_t"},
      {"x", T, "long long"},
      {"y", T, "unsigned long long"},
      {"z", T, "..."},
      {"Df", T, "decimal32"},
      {"Dd", T, "decimal64"},
      {"De", T, "decimal128"},
      {"Dh", T, "half"},
      {"Du", T, "char8_t"},
      {"Ds", T, "char16_t"},
      {"Di", T, "char32_t"},
      {"Dn", T, "decltype(nullptr)"},
      {"Da", T, "auto"},
      {"Dc", T, "decltype(auto)"},
      {"Dk", T, nullptr},
      {"D", T, nullptr},
      {"u3foo", T, "foo"},
      {"b", T | J, "boolean"},
      {"c", T | J, "byte"},
      {"j", T | J, "unsigned"},
      {"w", T | J, "char"},
      {"x", T | J, "long"},
      {"DFs0s", T, "_Sat short _Fract"},
      {"DF1i0n", T, "_Accum"},
      {"DF1l0n", T, "long _Accum"},
      {"DFi0s", T, "_Sat _Fract"},
      {"DF", T, nullptr},
      // DF <width> _ is _Float<width>, a builtin type: no candidate.
      {"DF16_", T, "_Float16"},
      {"_Z3f16DF16_", PQ, "f16(_Float16)"},
      {"_Z1fDF32_DF64_", PQ, "f(_Float32, _Float64)"},
      {"_Z1fPDF16_S_", PQ, "f(_Float16*, _Float16*)"},
      {"_Z1fDF16_S_", PQ, nullptr},
      {"_ZTIPKDF16_", PQ, "typeinfo for _Float16 const*"},
  });
}

// Declarators are written from the inside out. "PFPFivEcE" is a pointer to a function that takes
// char and returns a pointer to a function returning int, hence "int (*(*)(char))()". Parentheses
// appear only where a pointer or reference meets a function or array. A lone "v" means no
// parameters, but before another type it is printed, as in "f(void, int)". A function type must
// have both a parameter part and its closing "E".
TEST(CxxDemangle, FunctionArrayMemberPointerAndVectorTypes) {
  expect_cases({
      {"PKc", T, "char const*"},
      {"A10_i", T, "int [10]"},
      {"A_i", T, "int []"},
      {"M1AFivE", T, "int (A::*)()"},
      {"M1Ai", T, "int A::*"},
      {"FivE", T, "int ()"},
      {"FivRE", T, "int () &"},
      {"FivOE", T, "int () &&"},
      {"KFivE", T, "int () const"},
      {"KFivRE", T, "int () const &"},
      {"FYivE", T, "int ()"},
      {"FiE", T, nullptr},
      {"Fiv", T, nullptr},
      {"Dv4_f", T, "float __vector(4)"},
      {"PDv4_f", T, "float __vector(4)*"},
      {"T_", T, nullptr},
      {"_Z1fvi", PQ, "f(void, int)"},
      {"_Z1fv", PQ, "f()"},
      {"_Z1fz", PQ, "f(...)"},
      {"_Z1fiz", PQ, "f(int, ...)"},
      {"_Z1fPFivE", PQ, "f(int (*)())"},
      {"_Z1fPFPFivEcE", PQ, "f(int (*(*)(char))())"},
      {"_Z1fRFivE", PQ, "f(int (&)())"},
      {"_Z1fRA10_i", PQ, "f(int (&) [10])"},
      {"_Z1fPA10_i", PQ, "f(int (*) [10])"},
      {"_Z1fA10_A20_i", PQ, "f(int [10][20])"},
      {"_Z1fPA3_A4_i", PQ, "f(int (*) [3][4])"},
      {"_Z1fPA3_PFivE", PQ, "f(int (* (*) [3])())"},
      {"_Z1fA3_PFivE", PQ, "f(int (* [3])())"},
      {"_Z1fRKA3_i", PQ, "f(int const (&) [3])"},
      {"_Z1fKA3_i", PQ, "f(int const [3])"},
      {"_Z1fM1AFivE", PQ, "f(int (A::*)())"},
      {"_Z1fM1AKFivE", PQ, "f(int (A::*)() const)"},
      {"_Z1fM1AKFivRE", PQ, "f(int (A::*)() const &)"},
      {"_Z1fM1Ai", PQ, "f(int A::*)"},
      {"_Z1fPM1Ai", PQ, "f(int A::**)"},
      {"_Z1fPFvvEPFivE", PQ, "f(void (*)(), int (*)())"},
      {"_Z1fPFvPFivEE", PQ, "f(void (*)(int (*)()))"},
      {"_Z1fPKFvvE", PQ, "f(void (*)() const)"},
      {"_Z1fKPFvvE", PQ, "f(void (* const)())"},
      {"_Z1fPi", P | J, "f(int)"},
      {"_Z1fPFivE", P | J, "f(int ()())"},
      {"_ZN1A1fEPFvvE", P | J, "A.f(void ()())"},
  });
}

// After "cv" comes a type, not an operator symbol. In "cvT_IiE" the arguments stand behind the
// type that uses them, so "T_" can be resolved only once "IiE" is known; the text is "operator
// int<int>". A vendor operator is "v", one digit and a name: "v23foo" holds the digit 2 and
// "3foo", and "v2" without a name is refused. The prefix "on" is accepted before a known code
// only.
TEST(CxxDemangle, OperatorNames) {
  expect_cases({
      {"_ZN1AplERKS_", PQ, "A::operator+(A const&)"},
      {"_ZN1AaSERKS_", PQ, "A::operator=(A const&)"},
      {"_ZN1AclEv", PQ, "A::operator()()"},
      {"_ZN1AixEi", PQ, "A::operator[](int)"},
      {"_ZN1AeqERKS_", PQ, "A::operator==(A const&)"},
      {"_ZN1AssERKS_", PQ, "A::operator<=>(A const&)"},
      {"_ZN1AptEv", PQ, "A::operator->()"},
      {"_ZN1AcoEv", PQ, "A::operator~()"},
      {"_ZN1AntEv", PQ, "A::operator!()"},
      {"_ZN1AlsEi", PQ, "A::operator<<(int)"},
      {"_ZN1AppEi", PQ, "A::operator++(int)"},
      {"_ZN1AoREi", PQ, "A::operator|=(int)"},
      {"_ZN1AawEv", PQ, "A::operator co_await()"},
      {"_Znwm", PQ, "operator new(unsigned long)"},
      {"_Znam", PQ, "operator new[](unsigned long)"},
      {"_ZdlPv", PQ, "operator delete(void*)"},
      {"_ZdaPv", PQ, "operator delete[](void*)"},
      {"_ZdlPvm", PQ, "operator delete(void*, unsigned long)"},
      {"_ZN1AcviEv", PQ, "A::operator int()"},
      {"_ZNK1AcvPKcEv", PQ, "A::operator char const*() const"},
      {"_ZN1AcvT_IiEEv", PQ, "A::operator int<int>()"},
      {"_ZN1AcvN1BIiEEEv", PQ, "A::operator B<int>()"},
      // A conversion operator template whose type's arguments name the
      // operator's own parameters.
      {"_ZNK2SVcvNSt7__cxx1112basic_stringIcSt11char_traitsIcET_EEISaIcEEEv", PQ,
       "SV::operator std::__cxx11::basic_string<char, std::char_traits<char>, "
       "std::allocator<char> ><std::allocator<char> >() const"},
      {"_ZNK2SpcvSt4pairIT_T0_EIicEEv", PQ, "Sp::operator std::pair<int, char><int, char>() const"},
      {"_ZNK2Ttcv4ConvIT_T0_EI1WiEEv", PQ, "Tt::operator Conv<W, int><W, int>() const"},
      {"_ZN1Av23fooEv", PQ, "A::operator foo()"},
      {"_ZN1Av2Ev", PQ, nullptr},
      {"_ZN1AxxEv", PQ, nullptr},
      {"_ZN1AonplEv", PQ, "A::operator+()"},
      {"_ZN1AonxxEv", PQ, nullptr},
  });
}

// "__U41_" is a character code in hexadecimal, so 0x41 becomes "A". The escape stays as written
// when its value does not fit one byte (0x100), when the closing underscore is missing, when the
// "u" is small, or outside Java mode. JArray<T> turns into "T[]" and nests: an array of byte
// arrays is "byte[][]". The "J" before a parameter list announces a return type, printed last as
// in "length()int".
TEST(CxxDemangle, JavaMode) {
  constexpr int JAVA = J | P | POSTFIX;
  expect_cases({
      {"_ZN4java4lang6Object8toStringEv", JAVA, "java.lang.Object.toString()"},
      {"_ZN4java4lang6String6lengthEJiv", JAVA, "java.lang.String.length()int"},
      {"_ZN1A1fEPS_", JAVA, "A.f(A)"},
      {"_ZN1A1fEP6JArrayIiE", JAVA, "A.f(int[])"},
      {"_ZN1A1fEP6JArrayIP6JArrayIcEE", JAVA, "A.f(byte[][])"},
      {"_ZN1A1fEb", JAVA, "A.f(boolean)"},
      {"_ZN1A1fE8a__U41_b", JAVA, "A.f(aAb)"},
      {"_ZN1A1fE9a__U100_b", JAVA, "A.f(a__U100_b)"},
      {"_ZN1A1fE6a__U41", JAVA, "A.f(a__U41)"},
      {"_ZN1A1fE8a__U41_b", P, "A::f(a__U41_b)"},
      {"_ZN1A1fE9a__u41_bb", JAVA, "A.f(a__u41_bb)"},
      {"_ZN1A1fE13__U111111111_", JAVA, "A.f(__U111111111_)"},
      {"_ZN1A1fE5__U4_", JAVA, "A.f(\x04)"},
      {"_ZN1A3$_fEv", P | J, "A.$_f()"},
      {"_ZN1A1f$Ev", P | J, "A.f()"},
      {"_ZN1A1f$Ev", P, nullptr},
  });
}

TEST(CxxDemangle, LengthLimit) {
  // The digits take up room themselves, so the length is searched for: a total of 1024 needs 1018
  // letters, since 2 + 4 + 1018 = 1024.
  auto name_of_length = [](size_t total) {
    // "_Z" + digits + identifier, with the identifier filling the rest.
    for (size_t k = 1; k < total; ++k) {
      std::string digits = std::to_string(k);
      if (2 + digits.size() + k == total) return "_Z" + digits + std::string(k, 'a');
    }
    // Some totals have no solution. 9 letters make 12 characters and 10 letters make 14, so 13
    // ends here; the size assertions below would catch such a choice.
    return std::string();
  };
  std::string at_limit = name_of_length(1024);
  std::string over_limit = name_of_length(1025);
  ASSERT_EQ(at_limit.size(), 1024u);
  ASSERT_EQ(over_limit.size(), 1025u);
  EXPECT_EQ(demangled(at_limit.c_str(), PQ), std::string(1018, 'a'));
  EXPECT_EQ(demangled(over_limit.c_str(), PQ), "<none>");
  EXPECT_EQ(demangled(over_limit.c_str(), PQ | UNLIMITED), std::string(1019, 'a'));
  // Long names go to the heap pools only when the limit is lifted.
  std::string huge = "_Z100000" + std::string(100000, 'i');
  EXPECT_EQ(demangled(huge.c_str(), PQ), "<none>");
  EXPECT_EQ(demangled(huge.c_str(), PQ | UNLIMITED), std::string(100000, 'i'));
  // The printer's depth limit holds either way: 100000 parameters nest too deep.
  std::string many = "_Z1f" + std::string(100000, 'i');
  EXPECT_EQ(demangled(many.c_str(), PQ | UNLIMITED), "<none>");
  // Each parameter adds "int, ", 5 characters, except that the last has no separator. With "f("
  // and ")" that makes 3 + 2500 - 2 = 2501.
  EXPECT_EQ(demangled(("_Z1f" + std::string(500, 'i')).c_str(), PQ).size(), 2 + 500 * 5 - 1);
  // Deeply nested function types fail without a crash, limit or not.
  std::string nested = "_Z1f";
  // Each "PF" opens a pointer to function whose return type is the next level. The single "v" is
  // the innermost return type, and each "vE" closes one level with an empty parameter list. The
  // name has 8205 characters, so the length cap alone refuses it; with the cap lifted, the nesting
  // itself has to be refused.
  for (int i = 0; i < 2050; ++i) nested += "PF";
  nested += "v";
  for (int i = 0; i < 2050; ++i) nested += "vE";
  EXPECT_EQ(demangled(nested.c_str(), PQ), "<none>");
  EXPECT_EQ(demangled(nested.c_str(), PQ | UNLIMITED), "<none>");
}

// Collects the pieces the sink receives.
struct Pieces {
  std::vector<std::string> pieces;
  // When set, collect still records the first piece but answers false to it.
  bool refuse_after_first = false;
};

// Sink callback: arg is the Pieces object given to cxx_demangle_sink, and the return value says
// whether to go on.
bool collect(const char* bytes, size_t count, void* arg) {
  auto* p = static_cast<Pieces*>(arg);
  // A piece comes with its length and also ends in a null byte, which is not part of the count.
  EXPECT_EQ(bytes[count], '\0');
  p->pieces.emplace_back(bytes, count);
  // Only the first call is refused. Were the printer to call again, the second piece would be
  // recorded, and the check for exactly one piece would fail.
  return !(p->refuse_after_first && p->pieces.size() == 1);
}

TEST(CxxDemangle, OutputArrivesInPiecesOfTheBuffer) {
  // A name whose text is 3 * 255 + 10 bytes long.
  std::string id(3 * 255 + 10 - 2, 'x');
  // The 773 letters and "()" make 775 characters: three full pieces of 255 and a last one holding
  // 8 letters and the parentheses. The mangled name is 779 characters long and stays under the
  // input cap.
  std::string name = "_Z" + std::to_string(id.size()) + id + "v";
  Pieces p;
  ASSERT_EQ(varn::cxx_demangle_sink(name.c_str(), PQ, collect, &p), 1);
  ASSERT_EQ(p.pieces.size(), 4u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(p.pieces[i].size(), 255u);
  EXPECT_EQ(p.pieces[3], "xxxxxxxx()");
  // A short text arrives in the one final flush.
  Pieces short_text;
  ASSERT_EQ(varn::cxx_demangle_sink("_Z1fv", PQ, collect, &short_text), 1);
  ASSERT_EQ(short_text.pieces.size(), 1u);
  EXPECT_EQ(short_text.pieces[0], "f()");
  // A sink that refuses stops the printing and fails the run.
  Pieces refusing;
  refusing.refuse_after_first = true;
  // The whole run reports 0 although one piece has already been delivered, so a caller must
  // discard what it collected when the result is 0.
  EXPECT_EQ(varn::cxx_demangle_sink(name.c_str(), PQ, collect, &refusing), 0);
  EXPECT_EQ(refusing.pieces.size(), 1u);
  // A refused name never reaches the sink.
  Pieces none;
  EXPECT_EQ(varn::cxx_demangle_sink("_Z1fS_", PQ, collect, &none), 0);
  EXPECT_TRUE(none.pieces.empty());
}

TEST(CxxDemangle, ListSeparatorAtTheBufferEdge) {
  // Parameter lists whose ", " falls on each position around a flush.
  for (int length = 240; length < 260; ++length) {
    std::string id(static_cast<size_t>(length), 'q');
    // With one element in the pack no separator may show up, whichever side of the edge the name
    // ends on.
    std::string text = demangled(("_Z1fIJ" + std::to_string(length) + id + "EEvv").c_str(), PQ);
    EXPECT_EQ(text, "void f<" + id + ">()") << length;
    // The extra "i" is a second element of the same pack, so now exactly one ", " is due.
    text = demangled(("_Z1fIJ" + std::to_string(length) + id + "iEEvv").c_str(), PQ);
    EXPECT_EQ(text, "void f<" + id + ", int>()") << length;
  }
}

TEST(CxxDemangle, AllocatedSizeIsAPowerOfTwo) {
  for (const char* name : {"_Z1fv", "_ZNSt6vectorIiSaIiEE9push_backERKi", "_Z1av"}) {
    size_t allocated = 0;
    char* text = cxx_demangle_alloc(name, PQ, &allocated);
    ASSERT_NE(text, nullptr);
    EXPECT_GE(allocated, 2u);
    // Subtracting 1 flips the lowest set bit and the bits below it, so the result is 0 only for a
    // power of two: 64 & 63 is 0, but 96 & 95 is 64. Zero would pass as well, which the check for
    // at least 2 rules out.
    EXPECT_EQ(allocated & (allocated - 1), 0u) << allocated;
    // Strictly greater, because the terminating null byte needs a place too.
    EXPECT_GT(allocated, std::string(text).size());
    std::free(text);
  }
  // Starting from 99 shows that a refused name really writes 0 and does not just leave the
  // variable alone.
  size_t allocated = 99;
  EXPECT_EQ(cxx_demangle_alloc("_Z1fS_", PQ, &allocated), nullptr);
  EXPECT_EQ(allocated, 0u);
}

TEST(CxxDemangle, GrowingTextKeepsFailing) {
  // Starts with no buffer at all; the last member is the failure flag.
  varn::cxx_growing_text text{nullptr, 0, 0, false};
  EXPECT_TRUE(varn::cxx_growing_text_append("abc", 3, &text));
  // Three characters and the null byte fill 4 bytes exactly.
  EXPECT_EQ(text.allocated, 4u);
  EXPECT_STREQ(text.text, "abc");
  EXPECT_TRUE(varn::cxx_growing_text_append("defgh", 5, &text));
  // Eight characters and the null byte need 9 bytes, and doubling from 4 passes 8 before it
  // reaches 16.
  EXPECT_EQ(text.allocated, 16u);
  EXPECT_STREQ(text.text, "abcdefgh");
  std::free(text.text);
  // With the flag already set, the append must return false without allocating, so nothing has to
  // be freed here. One failure therefore holds for later appends.
  varn::cxx_growing_text failed{nullptr, 0, 0, true};
  EXPECT_FALSE(varn::cxx_growing_text_append("abc", 3, &failed));
  EXPECT_EQ(failed.text, nullptr);
}

TEST(CxxDemangle, PrintingIsBounded) {
  // Each level names the previous one twice through substitutions, so the
  // text doubles with every level; the output cap fails the name quickly.
  auto id = [](int n) {
    if (n == 0) return std::string("S_");
    std::string digits;
    // The test for empty digits makes the loop run once for entry 1, whose numeral is 0; without
    // it the result would be "S_", the reference to entry 0.
    for (int v = n - 1; digits.empty() || v > 0; v /= 36) {
      int d = v % 36;
      digits.insert(digits.begin(), static_cast<char>(d < 10 ? '0' + d : 'A' + d - 10));
    }
    return "S" + digits + "_";
  };
  std::string name = "_Z1f1AIiE";
  int previous = 1;  // S0_ is A<int>; every level adds A and the new instance
  std::string expected_small = "f(A<int>, A<A<int>, A<int> >)";
  // A single level prints normally, which shows that the references point where intended before
  // the long name is built.
  EXPECT_EQ(demangled((name + "1AI" + id(previous) + id(previous) + "E").c_str(), PQ),
            expected_small);
  // A level adds 10 characters, or 12 once the numeral has two digits, so the name ends at 1005.
  // That is below the 1024 cap, and the refusal must come from the size of the output and not from
  // the length of the input.
  while (name.size() < 1000) {
    name += "1AI" + id(previous) + id(previous) + "E";
    previous += 2;
  }
  EXPECT_EQ(demangled(name.c_str(), PQ), "<none>");
}

// A parameter needs arguments to stand for. "T_" as a bare type and "_Z1fT_" have none, while
// "_Z1fIiEvT_" supplies int through "IiE".
TEST(CxxDemangle, TemplateParametersNeedATemplate) {
  expect_cases({
      {"T_", T, nullptr},
      {"_Z1fT_", PQ, nullptr},
      {"_Z1fIiEvT_", PQ, "void f<int>(int)"},
      {"PT_", T, nullptr},
  });
}

}  // namespace

namespace {

// The entry hands C++ names to this demangler under the callers' words:
// 0x3 for C++ symbols, 0x7 for Java names in version scripts.
TEST(CxxDemangle, ThroughTheEntry) {
  // With no option bits a C++ name is still recognized and printed as "A::f", whereas the Rust
  // style refuses the same name.
  const Cxx_case cases[] = {
      {"_ZN1A1fEv", 0x3, "A::f()"},
      {"_ZN1A1fEv", 0x7, "A.f()"},
      {"_ZN1A1fEJiv", 0x7, "A.f()int"},
      {"_ZN1A1fEi", 0, "A::f"},
      {"_ZN1A1fEi", varn::DEMANGLE_STYLE_CXX | P, "A::f(int)"},
      {"_ZN1A1fEi", varn::DEMANGLE_STYLE_RUST, nullptr},
      {"i", varn::DEMANGLE_STYLE_CXX | T, "int"},
      {"_ZTV1A", 0x3, "vtable for A"},
      {"_Z1fS_", 0x3, nullptr},
  };
  for (const Cxx_case& c : cases) {
    // Calls symbol_demangle itself, because expect_cases goes to cxx_demangle_alloc and would
    // bypass the choice of style.
    char* text = varn::symbol_demangle(c.mangled, c.options);
    EXPECT_EQ(text != nullptr ? std::string(text) : "<none>",
              c.expected != nullptr ? c.expected : "<none>")
        << c.mangled << " 0x" << std::hex << c.options;
    // Freeing null does nothing, so refused rows need no branch.
    std::free(text);
  }
}

}  // namespace
