// Cases of the C++ demangler for operators, expressions, literals, special
// names and Java resources, grouped by construct.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "demangle/demangle.h"
#include "tests/demangle/cxx_cases.h"
#include "tests/support/hang_guard.h"

namespace {

using varn_test::demangled;
using varn_test::expect_cases;

// Nearly all rows run with this option set, which prints parameter lists and qualifiers such as
// the closing const of a member function. It asks for no return type, yet "void f<3>()" shows one,
// because a template function's encoding carries its return type and a plain function's does not.
constexpr int PQ = varn::DEMANGLE_OPT_PARAMETERS | varn::DEMANGLE_OPT_QUALIFIERS;
// The postfix option moves the return type behind the parameter list with no blank between them,
// as in "java.lang.Math.max(int, int)int". The qualifiers bit is left out here.
constexpr int JAVA =
    varn::DEMANGLE_OPT_JAVA | varn::DEMANGLE_OPT_PARAMETERS | varn::DEMANGLE_OPT_RETURN_POSTFIX;

// Accepted spellings stand next to near misses, and nullptr marks a name that must give no text.
// Thunk offsets are read for their syntax and then dropped, so n8 never shows in the output; what
// counts is the "_" closing each number. "_ZThn8_N1B1fEv" is accepted and "_ZThn8N1B1fEv" is not,
// and a virtual thunk needs two closed numbers, as in v0_n12_.
TEST(CxxExpressions, SpecialNames) {
  // In "_ZTC1B0_1A" the enclosing class comes first, then the offset, then the base, so the text
  // "A-in-B" reverses the mangled order. After a thunk's offset comes an encoding without a second
  // "_Z": "TV1A" is read there, while in "_ZThn8_ZTv0_n12_N1B1fEv" the Z would open a local name
  // that no E closes.
  expect_cases({
      {"_ZTV1A", PQ, "vtable for A"},
      {"_ZTI1A", PQ, "typeinfo for A"},
      {"_ZTS1A", PQ, "typeinfo name for A"},
      {"_ZTT1A", PQ, "VTT for A"},
      {"_ZTF1A", PQ, "typeinfo fn for A"},
      {"_ZTJ1A", PQ, "java Class for A"},
      {"_ZTIPKc", PQ, "typeinfo for char const*"},
      {"_ZThn8_N1B1fEv", PQ, "non-virtual thunk to B::f()"},
      {"_ZTv0_n12_N1B1fEv", PQ, "virtual thunk to B::f()"},
      {"_ZTch0_h4_N1B1fEv", PQ, "covariant return thunk to B::f()"},
      {"_ZTcv0_n12_h4_N1B1fEv", PQ, "covariant return thunk to B::f()"},
      {"_ZThn8_N1B1fEv", 0, "non-virtual thunk to B::f()"},
      {"_ZThn8N1B1fEv", PQ, nullptr},
      {"_ZTv0n12_N1B1fEv", PQ, nullptr},
      {"_ZTx1A", PQ, nullptr},
      {"_ZT", PQ, nullptr},
      {"_ZTC1B0_1A", PQ, "construction vtable for A-in-B"},
      {"_ZTC1B8_1A", PQ, "construction vtable for A-in-B"},
      {"_ZTC1Bn8_1A", PQ, nullptr},
      {"_ZTC1B0", PQ, nullptr},
      {"_ZGVZ1fvE1x", PQ, "guard variable for f()::x"},
      {"_ZGVN1A1xE", PQ, "guard variable for A::x"},
      {"_ZTH1x", PQ, "TLS init function for x"},
      {"_ZTW1x", PQ, "TLS wrapper function for x"},
      {"_ZTWN1A1xE", PQ, "TLS wrapper function for A::x"},
      {"_ZGA1fv", PQ, "hidden alias for f()"},
      {"_ZGTt1fv", PQ, "transaction clone for f()"},
      {"_ZGTn1fv", PQ, "non-transaction clone for f()"},
      {"_ZGT", PQ, nullptr},
      {"_ZGTt", PQ, nullptr},
      {"_ZTA1A", PQ, "template parameter object for A"},
      {"_ZTAXtl1ALi1EEE", PQ, "template parameter object for A{1}"},
      {"_ZGIW3mod", PQ, "initializer for module mod"},
      {"_ZGIW3modW3sub", PQ, "initializer for module mod.sub"},
      {"_ZGI1x", PQ, nullptr},
      {"_ZGx1x", PQ, nullptr},
      {"_ZThn8_ZTv0_n12_N1B1fEv", PQ, nullptr},
      {"_ZThn8_TV1A", PQ, "non-virtual thunk to vtable for A"},
      {"_GLOBAL__I__ZTV1A", PQ, "global constructors keyed to vtable for A"},
  });
}

// The same digits mean different temporaries depending on the closing "_": "_ZGR1x0" is #0 but
// "_ZGR1x0_" is #1. In base 36, "10" is 1*36+0 = 36, and one more for the bare "_" form gives #37.
// Digits above 9 are upper-case letters and belong to the closed form only, so "a_" and an
// unclosed "A" are both refused.
TEST(CxxExpressions, ReferenceTemporaries) {
  // For local names the order of reading decides the number. In "r__12_0_" the discriminator takes
  // "__12_" and leaves "0_", which is #1; in "r_0_" it takes "_0" and leaves "_", which is #0.
  // Taking "_" as the end of the number first would leave digits over and lose these names.
  expect_cases({
      // The older form: a plain number, or none.
      {"_ZGR1x0", PQ, "reference temporary #0 for x"},
      {"_ZGR1x", PQ, "reference temporary #0 for x"},
      {"_ZGR1x5", PQ, "reference temporary #5 for x"},
      // The current form: "_" is the name's first temporary, a <seq-id>
      // before it counts on from there in base 36.
      {"_ZGR1x_", PQ, "reference temporary #0 for x"},
      {"_ZGR1x0_", PQ, "reference temporary #1 for x"},
      {"_ZGR1x9_", PQ, "reference temporary #10 for x"},
      {"_ZGR1xA_", PQ, "reference temporary #11 for x"},
      {"_ZGR1x10_", PQ, "reference temporary #37 for x"},
      {"_ZGR7ref_tmp_", PQ, "reference temporary #0 for ref_tmp"},
      {"_ZGR7ref_tmp0_", PQ, "reference temporary #1 for ref_tmp"},
      {"_ZGRN4grpc6Status2OKE_", PQ, "reference temporary #0 for grpc::Status::OK"},
      {"_ZGRL12internal_ref_", PQ, "reference temporary #0 for internal_ref"},
      // Local names: a discriminator is "_" and one digit, or "__" number
      // "_"; a "_" that starts none closes the temporary's number.
      {"_ZGRZ9use_localvE1r_", PQ, "reference temporary #0 for use_local()::r"},
      {"_ZGRZ9use_localvE1r0_", PQ, "reference temporary #1 for use_local()::r"},
      {"_ZGRZ1fvE1r_0_", PQ, "reference temporary #0 for f()::r"},
      {"_ZGRZ1fvE1r_00_", PQ, "reference temporary #1 for f()::r"},
      {"_ZGRZ1fvE1r__12_0_", PQ, "reference temporary #1 for f()::r"},
      {"_ZGRZN1A1fEvE12CodeSequence_0_", PQ, "reference temporary #0 for A::f()::CodeSequence"},
      {"_ZGR1x_0", PQ, nullptr},
      {"_ZGR1xa_", PQ, nullptr},
      {"_ZGR1xA", PQ, nullptr},
      // Outside reference temporaries the discriminator keeps its older
      // readings.
      {"_ZZ1fvE1x_", PQ, "f()::x"},
      {"_ZZ1fvE1x_12", PQ, "f()::x"},
  });
}

// The length counts the "_" after it as well as the text, so "5_abcd" is one underscore and four
// characters. A length of 1 therefore leaves no text and is refused, as are a length running past
// the end and a missing "_".
TEST(CxxExpressions, JavaResources) {
  // Escapes take two characters of the counted length and print one: $S is a slash, $_ a dot and
  // $$ a dollar sign. "8_a$Sb$_c" is eight counted characters and prints the five of "a/b.c". An
  // unknown escape, or a "$" with nothing after it inside the count, refuses the whole name.
  expect_cases({
      {"_ZGr5_abcd", PQ, "java resource abcd"},
      {"_ZGr8_a$Sb$_c", PQ, "java resource a/b.c"},
      {"_ZGr6_a$$bc", PQ, "java resource a$bc"},
      {"_ZGr3_ab", PQ, "java resource ab"},
      {"_ZGr7_a$xbcd", PQ, nullptr},
      {"_ZGr1_", PQ, nullptr},
      {"_ZGr9_abc", PQ, nullptr},
      {"_ZGr5abcd", PQ, nullptr},
      {"_ZGr3_a$", PQ, nullptr},
  });
}

// The type decides how a value is printed. Int is bare, the unsigned and long types get a suffix,
// and other types get a cast in front. Bool prints as a word only for 0 and 1, so 2 falls back to
// "(bool)2". A leading n is the minus sign, and the digits of a floating literal are copied into
// brackets without conversion.
TEST(CxxExpressions, Literals) {
  // Decltype(nullptr) may stand without a value, but int may not: "LDnE" is read and "LiE" is
  // refused. For an external name, L takes the encoding with or without "_" before its Z, but a
  // "_" followed by something other than Z is refused.
  expect_cases({
      {"_Z1fILi3EEvv", PQ, "void f<3>()"},
      {"_Z1fILin3EEvv", PQ, "void f<-3>()"},
      {"_Z1fILj7EEvv", PQ, "void f<7u>()"},
      {"_Z1fILl5EEvv", PQ, "void f<5l>()"},
      {"_Z1fILm5EEvv", PQ, "void f<5ul>()"},
      {"_Z1fILx5EEvv", PQ, "void f<5ll>()"},
      {"_Z1fILy5EEvv", PQ, "void f<5ull>()"},
      {"_Z1fILxn5EEvv", PQ, "void f<-5ll>()"},
      {"_Z1fILb1EEvv", PQ, "void f<true>()"},
      {"_Z1fILb0EEvv", PQ, "void f<false>()"},
      {"_Z1fILb2EEvv", PQ, "void f<(bool)2>()"},
      {"_Z1fILbn1EEvv", PQ, "void f<(bool)-1>()"},
      {"_Z1fILc65EEvv", PQ, "void f<(char)65>()"},
      {"_Z1fILs5EEvv", PQ, "void f<(short)5>()"},
      {"_Z1fILh255EEvv", PQ, "void f<(unsigned char)255>()"},
      {"_Z1fILw65EEvv", PQ, "void f<(wchar_t)65>()"},
      {"_Z1fILd4000000000000000EEvv", PQ, "void f<(double)[4000000000000000]>()"},
      {"_Z1fILf3f800000EEvv", PQ, "void f<(float)[3f800000]>()"},
      {"_Z1fIL1E3EEvv", PQ, "void f<(E)3>()"},
      {"_Z1fIL1En3EEvv", PQ, "void f<(E)-3>()"},
      {"_Z1fILDnEEvv", PQ, "void f<decltype(nullptr)>()"},
      {"_Z1fILDn0EEvv", PQ, "void f<(decltype(nullptr))0>()"},
      {"_Z1fIXadL_ZN1A1gEvEEEvv", PQ, "void f<&A::g>()"},
      // The address of a function names it; the signature in the mangled
      // name only picks the overload, qualified name or not.
      {"_Z1fIXadL_Z1gvEEEvv", PQ, "void f<&g>()"},
      {"_Z5takesIXadL_ZN1N1hEvEEEvv", PQ, "void takes<&N::h>()"},
      {"_Z2mcIXadL_ZNK1A1fEvEEEvv", PQ, "void mc<&A::f>()"},
      {"_Z5takesIXadL_Z2tgIiEvvEEEvv", PQ, "void takes<&(tg<int>)>()"},
      {"_Z2mhIXadL_ZN1A2tmIiEEvvEEEvv", PQ, "void mh<&(A::tm<int>)>()"},
      // The address of a call's result keeps the call.
      {"_Z1fIXadclL_Z1gvEEEEvv", PQ, "void f<&(g())>()"},
      {"_Z1fILZ1gvEEvv", PQ, "void f<g()>()"},
      {"_Z1fIL_Z1xEEvv", PQ, "void f<x>()"},
      {"_Z1fIXadL_Z1xEEEvv", PQ, "void f<&x>()"},
      {"_Z1fILi3", PQ, nullptr},
      {"_Z1fILiEEvv", PQ, nullptr},
      {"_Z1fILEEvv", PQ, nullptr},
      {"_Z1fIL_1xEEvv", PQ, nullptr},
      {"_Z1fIL1AEvv", PQ, nullptr},
  });
}

// Literal operands of an operator are parenthesised while function parameters stay bare, hence
// "{parm#1}+=(2)". A "greater than" expression gets a further pair of parentheses so that its ">"
// cannot be taken for the end of the template argument list.
TEST(CxxExpressions, Operators) {
  // Case matters in operator codes: pl is "+" and pL is "+=". A "_" after pp or mm selects the
  // prefix form. Operand counts are fixed, so qu with two operands is refused. Parameter numbers
  // start one behind: fp_ is #1 and fp0_ is #2, so the printed number is the encoded one plus 2;
  // 2147483646 would give 2147483648, one more than a 32-bit int holds, and is refused.
  expect_cases({
      {"_Z1fIXplLi1ELi2EEEvv", PQ, "void f<(1)+(2)>()"},
      {"_Z1fIXmiLi1ELi2EEEvv", PQ, "void f<(1)-(2)>()"},
      {"_Z1fIXmlLi1ELi2EEEvv", PQ, "void f<(1)*(2)>()"},
      {"_Z1fIXdvLi1ELi2EEEvv", PQ, "void f<(1)/(2)>()"},
      {"_Z1fIXrmLi1ELi2EEEvv", PQ, "void f<(1)%(2)>()"},
      {"_Z1fIXanLi1ELi2EEEvv", PQ, "void f<(1)&(2)>()"},
      {"_Z1fIXorLi1ELi2EEEvv", PQ, "void f<(1)|(2)>()"},
      {"_Z1fIXeoLi1ELi2EEEvv", PQ, "void f<(1)^(2)>()"},
      {"_Z1fIXlsLi1ELi2EEEvv", PQ, "void f<(1)<<(2)>()"},
      {"_Z1fIXrsLi1ELi2EEEvv", PQ, "void f<(1)>>(2)>()"},
      {"_Z1fIXaaLi1ELi2EEEvv", PQ, "void f<(1)&&(2)>()"},
      {"_Z1fIXooLi1ELi2EEEvv", PQ, "void f<(1)||(2)>()"},
      {"_Z1fIXeqLi1ELi2EEEvv", PQ, "void f<(1)==(2)>()"},
      {"_Z1fIXneLi1ELi2EEEvv", PQ, "void f<(1)!=(2)>()"},
      {"_Z1fIXltLi1ELi2EEEvv", PQ, "void f<(1)<(2)>()"},
      {"_Z1fIXgtLi1ELi2EEEvv", PQ, "void f<((1)>(2))>()"},
      {"_Z1fIXleLi1ELi2EEEvv", PQ, "void f<(1)<=(2)>()"},
      {"_Z1fIXgeLi1ELi2EEEvv", PQ, "void f<(1)>=(2)>()"},
      {"_Z1fIXssLi1ELi2EEEvv", PQ, "void f<(1)<=>(2)>()"},
      {"_Z1fIXcmLi1ELi2EEEvv", PQ, "void f<(1),(2)>()"},
      {"_Z1fIXaSfp_Li2EEEvv", PQ, "void f<{parm#1}=(2)>()"},
      {"_Z1fIXpLfp_Li2EEEvv", PQ, "void f<{parm#1}+=(2)>()"},
      {"_Z1fIXrSfp_Li2EEEvv", PQ, "void f<{parm#1}>>=(2)>()"},
      {"_Z1fIXngLi1EEEvv", PQ, "void f<-(1)>()"},
      {"_Z1fIXpsLi1EEEvv", PQ, "void f<+(1)>()"},
      {"_Z1fIXntLi1EEEvv", PQ, "void f<!(1)>()"},
      {"_Z1fIXcoLi1EEEvv", PQ, "void f<~(1)>()"},
      {"_Z1fIXdefp_EEvv", PQ, "void f<*{parm#1}>()"},
      {"_Z1fIXadfp_EEvv", PQ, "void f<&{parm#1}>()"},
      {"_Z1fIXppfp_EEvv", PQ, "void f<{parm#1}++>()"},
      {"_Z1fIXpp_fp_EEvv", PQ, "void f<++{parm#1}>()"},
      {"_Z1fIXmmfp_EEvv", PQ, "void f<{parm#1}-->()"},
      {"_Z1fIXmm_fp_EEvv", PQ, "void f<--{parm#1}>()"},
      {"_Z1fIXquLb1ELi1ELi2EEEvv", PQ, "void f<(true)?(1) : (2)>()"},
      {"_Z1fIXquLb1ELi1EEEvv", PQ, nullptr},
      {"_Z1fIXxxLi1EEEvv", PQ, nullptr},
      {"_Z1fIXLi1EEEvv", PQ, "void f<1>()"},
      {"_Z1fIXLi1EEvv", PQ, nullptr},
      {"_Z1fIXtrEEvv", PQ, "void f<throw>()"},
      {"_Z1fIXtwLi1EEEvv", PQ, "void f<throw (1)>()"},
      {"_Z1fIXv03fooEEvv", PQ, "void f<operator foo>()"},
      {"_Z1fIXv13fooLi1EEEvv", PQ, "void f<operator foo(1)>()"},
      {"_Z1fIXv23fooLi1ELi2EEEvv", PQ, nullptr},
      {"_Z1fIXgsdlfp_EEvv", PQ, "void f<::delete {parm#1}>()"},
      {"_Z1fIXdafp_EEvv", PQ, "void f<delete[] {parm#1}>()"},
      {"_Z1fIXawfp_EEvv", PQ, "void f<co_await {parm#1}>()"},
      {"_Z1fIiEDTdsfp_fp0_Ev", PQ, "decltype ({parm#1}.*{parm#2}) f<int>()"},
      {"_Z1fIiEDTpmfp_fp0_Ev", PQ, "decltype ({parm#1}->*{parm#2}) f<int>()"},
      {"_Z1fIiEDTixfp_Li0EEv", PQ, "decltype ({parm#1}[0]) f<int>()"},
      {"_Z1fIiEDTdtfp_1xEv", PQ, "decltype ({parm#1}.x) f<int>()"},
      {"_Z1fIiEDTptfp_1xEv", PQ, "decltype ({parm#1}->x) f<int>()"},
      {"_Z1fIiEDTdtfp_1gIiEEv", PQ, "decltype ({parm#1}.(g<int>)) f<int>()"},
      {"_Z1fIiEDTdtfp_srT_1xEv", PQ, "decltype ({parm#1}.int::x) f<int>()"},
      {"_Z1fIiEDTfpTEv", PQ, "decltype (this) f<int>()"},
      {"_Z1fIiEDTfp0_Ev", PQ, "decltype ({parm#2}) f<int>()"},
      {"_Z1fIiEDTfpn1_Ev", PQ, nullptr},
      {"_Z1fIiEDTfp2147483646_Ev", PQ, nullptr},
  });
}

// The level after fL is required but does not change the number printed: fL0p_ and fL1p_ are both
// {parm#1}, and fL0p0_ is {parm#2}. Qualifiers are read and not printed. The p after the level is
// what marks a parameter, so "fL0_" is refused.
TEST(CxxExpressions, FunctionParameters) {
  // The number is not checked against the function's parameter list: "_Z1fIiEDtfprVK0_ET_" prints
  // {parm#2} for a function with one int parameter. A digit after fL leads to a parameter and an
  // operator code to a fold, so the two forms must be told apart before either is read.
  expect_cases({
      // fL: a parameter of a declarator enclosing the innermost one; it
      // prints as the innermost level's parameters do.
      {"_Z6sfinaeI1SEvT_PDtdtfL0p_1mE", PQ, "void sfinae<S>(S, decltype ({parm#1}.m)*)"},
      {"_Z1fIiEvT_PDTclfL0p_EE", PQ, "void f<int>(int, decltype ({parm#1}())*)"},
      {"_Z1fIiEvT_S0_PDtfL0p0_E", PQ, "void f<int>(int, int, decltype ({parm#2})*)"},
      {"_Z1fIiEvT_PDtfL1p_E", PQ, "void f<int>(int, decltype ({parm#1})*)"},
      // Top-level qualifiers of the parameter, in the order r V K.
      {"_Z8cv_paramIiEvT_PDtfL0pK_E", PQ, "void cv_param<int>(int, decltype ({parm#1})*)"},
      {"_Z3cvpIiEDtfpK_ET_", PQ, "decltype ({parm#1}) cvp<int>(int)"},
      {"_Z1fIiEDtfprVK0_ET_", PQ, "decltype ({parm#2}) f<int>(int)"},
      {"_Z1fIiEDtfpKV_ET_", PQ, nullptr},
      {"_Z1fIiEvT_PDtfLp_E", PQ, nullptr},
      {"_Z1fIiEvT_PDtfL0_E", PQ, nullptr},
      {"_Z1fIiEvT_PDtfL0pT_E", PQ, nullptr},
      // fL followed by an operator is still a fold.
      {"_Z1fIJiEEDTfLplLi0Efp_Ev", PQ, "decltype (((0)+...+{parm#1})) f<int>()"},
  });
}

// The member's encoding is complete, with parameters and perhaps a const, but only its qualified
// name is printed: "L_ZNK1A1gEvE" after "dtfp_" becomes "{parm#1}.A::g". The call's own argument
// list then supplies the parentheses that follow.
TEST(CxxExpressions, ExternalNamesAsMembers) {
  // In the N::f row S0_ is N::f itself, which is why N::L becomes S1_ and the closing PS1_ prints
  // "N::L*". If the inner encoding kept a substitution table of its own, that last reference would
  // find nothing or the wrong entry.
  expect_cases({
      // A member function the compiler resolved: its name, as a callee's.
      {"_Z11call_memberI6GetterEDTcldtfp_3getclptfp0_L_ZN8Listener6streamEvEEEET_PS1_", PQ,
       "decltype (({parm#1}.get)(({parm#2}->Listener::stream)())) "
       "call_member<Getter>(Getter, Listener*)"},
      // The inner encoding uses the outer substitutions and adds to them:
      // S_ is N, S1_ the prefix N::L read inside it.
      {"_ZN1N1fIiEEDTclptfp_L_ZNS_1L1sEvEEEPS1_", PQ,
       "decltype (({parm#1}->N::L::s)()) N::f<int>(N::L*)"},
      {"_Z1fI1AEDTcldtfp_L_ZN1A1gEvEEET_", PQ, "decltype (({parm#1}.A::g)()) f<A>(A)"},
      {"_Z1fI1AEDTcldtfp_L_ZNK1A1gEvEEET_", PQ, "decltype (({parm#1}.A::g)()) f<A>(A)"},
      // A name of internal linkage is still a member name.
      {"_Z1fIiEDTdtfp_L1xEv", PQ, "decltype ({parm#1}.x) f<int>()"},
  });
}

// An operator named by "on" is a name and takes no operands itself. In "onplfp_fp_" the two
// parameters are left over and the name is refused; inside cl and its E the same two become the
// call's arguments.
TEST(CxxExpressions, OperatorNamesInExpressions) {
  // A callee that is a plain name prints bare, as in "g({parm#1})", while an operator name or a
  // name with template arguments is parenthesised, as in "(g<int>)({parm#1})". A callee given as a
  // full encoding loses its signature, so "L_Z1giE" is just g. A literal operator needs a source
  // name after li.
  expect_cases({
      {"_ZN1AIiEplIiEEvT_", PQ, "void A<int>::operator+<int>(int)"},
      {"_Zli2_xPKc", PQ, "operator\"\" _x(char const*)"},
      {"_Zli2_xy", PQ, "operator\"\" _x(unsigned long long)"},
      {"_Zli", PQ, nullptr},
      {"_Z1fIiEDTonplfp_fp_Ev", PQ, nullptr},
      {"_Z1fIiEDTclonplfp_fp_EEv", PQ, "decltype ((operator+)({parm#1}, {parm#1})) f<int>()"},
      {"_Z1fIiEDTcl1gfp_EEv", PQ, "decltype (g({parm#1})) f<int>()"},
      {"_Z1fIiEDTcl1gEEv", PQ, "decltype (g()) f<int>()"},
      {"_Z1fIiEDTclL_Z1giEfp_EEv", PQ, "decltype (g({parm#1})) f<int>()"},
      {"_Z1fIiEDTcl1gIT_Efp_EEv", PQ, "decltype ((g<int>)({parm#1})) f<int>()"},
  });
}

// The cv conversion has two shapes. Followed directly by an expression it takes exactly one
// operand; followed by "_" it takes a list up to E, which may be empty. In "cvT__E" the first
// underscore belongs to T_ and the second opens the list.
TEST(CxxExpressions, Casts) {
  // Elements of a conversion list print bare, as in "(int)(1, 2)", whereas the single operand
  // follows the operator rule: "(int)(1)" for a literal and "(int){parm#1}" for a parameter.
  expect_cases({
      {"_Z1fIXsciLi1EEEvv", PQ, "void f<static_cast<int>(1)>()"},
      {"_Z1fIXdcPiLi0EEEvv", PQ, "void f<dynamic_cast<int*>(0)>()"},
      {"_Z1fIXccPiLi0EEEvv", PQ, "void f<const_cast<int*>(0)>()"},
      {"_Z1fIXrcPiLi0EEEvv", PQ, "void f<reinterpret_cast<int*>(0)>()"},
      {"_Z1fIXcviLi1EEEvv", PQ, "void f<(int)(1)>()"},
      {"_Z1fIiEDTcvT__EEv", PQ, "decltype ((int)()) f<int>()"},
      {"_Z1fIiEDTcvT__Li1ELi2EEEv", PQ, "decltype ((int)(1, 2)) f<int>()"},
      {"_Z1fIiEDTcvT_fp_Ev", PQ, "decltype ((int){parm#1}) f<int>()"},
  });
}

// A type operand prints in parentheses and an expression operand without them: "sizeof (int)" but
// "sizeof {parm#1}". Pack sizes are worked out instead of printed as expressions, so the argument
// list has to be known by then.
TEST(CxxExpressions, SizeofAndAlignof) {
  // With the pack holding int and char, sZT_ gives 2; sP counts the arguments listed up to its E,
  // so "sPiDpT_E" is one int plus the two expanded elements, which gives 3. Empty packs and empty
  // lists count as 0. In the al and sz rows the function's name is S_ and IntC is S0_, which
  // leaves S1_ for T_.
  expect_cases({
      {"_Z1fIiEvRAstT__i", PQ, "void f<int>(int (&) [sizeof (int)])"},
      {"_Z1fIiEvRAszfp__i", PQ, "void f<int>(int (&) [sizeof {parm#1}])"},
      {"_Z1fIiEDTatT_Ev", PQ, "decltype (alignof (int)) f<int>()"},
      {"_Z1fIiEDTazfp_Ev", PQ, "decltype (alignof {parm#1}) f<int>()"},
      // The operand of alignof, as of sizeof, is a type and so a
      // substitution candidate: S1_ is T_, S0_ the class A.
      {"_Z2alIdE4IntCIXatT_EES1_", PQ, "IntC<alignof (double)> al<double>(double)"},
      {"_Z2szIdE4IntCIXstT_EES1_", PQ, "IntC<sizeof (double)> sz<double>(double)"},
      {"_Z1fIiEDTat1AES0_", PQ, "decltype (alignof (A)) f<int>(A)"},
      {"_Z1fIiEDTst1AES0_", PQ, "decltype (sizeof (A)) f<int>(A)"},
      {"_Z1fIJicEEvAsZT__i", PQ, "void f<int, char>(int [2])"},
      {"_Z1fIJEEvAsZT__i", PQ, "void f<>(int [0])"},
      {"_Z1fIJicEEvAsPDpT_E_i", PQ, "void f<int, char>(int [2])"},
      {"_Z1fIJicEEvAsPiDpT_E_i", PQ, "void f<int, char>(int [3])"},
      {"_Z1fIiEvAsPE_i", PQ, "void f<int>(int [0])"},
  });
}

// Lower-case fl and fr take one operand, upper-case fL and fR take two. The operands print in
// mangled order around the dots, so fL puts the initial value first and fR puts it last. A binary
// fold with only one operand is refused.
TEST(CxxExpressions, Folds) {
  // The inner parentheses belong to the fold and the outer ones to decltype, so "flplfp_" inside
  // DT gives "decltype ((...+{parm#1}))".
  expect_cases({
      {"_Z1fIJiiEEvDTflplfp_E", PQ, "void f<int, int>(decltype ((...+{parm#1})))"},
      {"_Z1fIJiEEDTfrplfp_Ev", PQ, "decltype (({parm#1}+...)) f<int>()"},
      {"_Z1fIJiEEDTfLplLi0Efp_Ev", PQ, "decltype (((0)+...+{parm#1})) f<int>()"},
      {"_Z1fIJiEEDTfRplfp_Li0EEv", PQ, "decltype (({parm#1}+...+(0))) f<int>()"},
      {"_Z1fIJiEEDTfLplLi0EEv", PQ, nullptr},
      {"_Z1fIJiiEEvDTflaaLb1EE", PQ, "void f<int, int>(decltype ((...&&(true))))"},
  });
}

// A designator whose value is another designator chains without "=": "di1adx" with index 2 and
// value 1 prints ".a[2]=(1)", so the "=" appears only before the final value. For dX the operands
// are first index, last index and value, giving "[0 ... 3]=(1)".
TEST(CxxExpressions, DesignatedInitializersAndBracedLists) {
  // List elements print bare, as in "int{1}", but a designated value inside the same list is
  // parenthesised, as in "int{.a=(1)}". Lists may be empty yet need their E: in "DTilE" the only E
  // closes the list, which leaves the decltype open, so the name is refused.
  expect_cases({
      {"_Z1fIiEDTdi1aLi1EEv", PQ, "decltype (.a=(1)) f<int>()"},
      {"_Z1fIiEDTdxLi0ELi1EEv", PQ, "decltype ([0]=(1)) f<int>()"},
      {"_Z1fIiEDTdXLi0ELi3ELi1EEv", PQ, "decltype ([0 ... 3]=(1)) f<int>()"},
      {"_Z1fIiEDTdi1adi1bLi1EEv", PQ, "decltype (.a.b=(1)) f<int>()"},
      {"_Z1fIiEDTdi1adxLi2ELi1EEv", PQ, "decltype (.a[2]=(1)) f<int>()"},
      {"_Z1fIiEDTtlT_Li1EEEv", PQ, "decltype (int{1}) f<int>()"},
      {"_Z1fIiEDTtlT_EEv", PQ, "decltype (int{}) f<int>()"},
      {"_Z1fIiEDTilLi1ELi2EEEv", PQ, "decltype ({1, 2}) f<int>()"},
      {"_Z1fIiEDTilEEv", PQ, "decltype ({}) f<int>()"},
      {"_Z1fIiEDTtlT_di1aLi1EEEv", PQ, "decltype (int{.a=(1)}) f<int>()"},
      {"_Z1fIXtl1ALi1EEEEvv", PQ, "void f<A{1}>()"},
      {"_Z1fIXtl1AEEEvv", PQ, "void f<A{}>()"},
      {"_Z1fIiEDTil", PQ, nullptr},
      {"_Z1fIiEDTilE", PQ, nullptr},
  });
}

// The "_" after nw ends the placement arguments and is present even when there are none. In
// "nwfp__T_E" the first underscore ends the parameter, the second ends the placement list, and T_
// is the type.
TEST(CxxExpressions, NewAndDelete) {
  // After the type comes a bare E, pi with arguments, or il with a braced list; another character
  // there is refused. An empty pi still prints "()", which keeps "new int()" apart from "new int".
  // A gs prefix adds "::" in front.
  expect_cases({
      {"_Z1fIiEDTnw_T_EEv", PQ, "decltype (new int) f<int>()"},
      {"_Z1fIiEDTnw_T_piEEv", PQ, "decltype (new int()) f<int>()"},
      {"_Z1fIiEDTnw_T_piLi1EEEv", PQ, "decltype (new int(1)) f<int>()"},
      {"_Z1fIiEDTnw_T_ilLi1EEEv", PQ, "decltype (new int{1}) f<int>()"},
      {"_Z1fIiEDTna_T_EEv", PQ, "decltype (new int) f<int>()"},
      {"_Z1fIiEDTnwfp__T_EEv", PQ, "decltype (new ({parm#1}) int) f<int>()"},
      {"_Z1fIiEDTgsnw_T_EEv", PQ, "decltype (::new int) f<int>()"},
      {"_Z1fIiEDTnw_T_xEv", PQ, nullptr},
      {"_Z1fIiEDTdlfp_Ev", PQ, "decltype (delete {parm#1}) f<int>()"},
  });
}

// A Dp expansion repeats the whole pattern for each element, so "Dp1AIT_E" over int and char gives
// "A<int>, A<char>". In an expression, a function parameter under sp keeps its "..." because it
// has no per-element text, while spT_ is replaced by the pack's types.
TEST(CxxExpressions, DecltypeAndPackExpansions) {
  // DT and Dt print alike. "_Z1fIiEDTfp_E" is refused although its decltype is complete: for a
  // template function that type is the return type, and the parameters are still to come.
  expect_cases({
      {"_Z1fIiEDTfp_ET_", PQ, "decltype ({parm#1}) f<int>(int)"},
      {"_Z1fIiEvDtfp_E", PQ, "void f<int>(decltype ({parm#1}))"},
      {"_Z1fIiEDTfp_E", PQ, nullptr},
      {"_Z1fIiEDTfp_", PQ, nullptr},
      {"_Z1fIJicEEvDpT_", PQ, "void f<int, char>(int, char)"},
      {"_Z1fIJicEEvDpRKT_", PQ, "void f<int, char>(int const&, char const&)"},
      {"_Z1fIJicEEvDp1AIT_E", PQ, "void f<int, char>(A<int>, A<char>)"},
      {"_Z1fIJEEvDTspfp_E", PQ, "void f<>(decltype ({parm#1}...))"},
      {"_Z1fIJiEEvDTcl1gspfp_EE", PQ, "void f<int>(decltype (g({parm#1}...)))"},
      {"_Z1fIJiEEvDTcl1gspT_EE", PQ, "void f<int>(decltype (g(int)))"},
      {"_Z1fIiEDTu6__trivT_EEv", PQ, "decltype (__triv(int)) f<int>()"},
      {"_Z1fIiEDTu6__trivEEv", PQ, "decltype (__triv()) f<int>()"},
      {"_Z1fIiEvDv_Li4E_f", PQ, "void f<int>(float __vector(4))"},
      {"_Z1fIiEvRAplLi1ELi2E_i", PQ, "void f<int>(int (&) [(1)+(2)])"},
      {"_Z1fPDOLb1EEFvvE", PQ, "f(void (*)() noexcept(true))"},
      {"_Z1fIiEvPDOfp_EFvvE", PQ, "void f<int>(void (*)() noexcept({parm#1}))"},
  });
}

// Closure numbers start one behind: "UlvE_" is #1 and "UlvE0_" is #2. An M after a data member's
// name makes that member the closure's scope, so "1xM" prints as "A::x::".
TEST(CxxExpressions, LambdasAndClosures) {
  // T_ depends on where it is read. In a generic lambda's own signature it prints as "auto:1",
  // while the S_ that refers back to it in the parameters of operator()<int> prints as int. Text
  // from the first dot on is appended as a clone note, after the const.
  expect_cases({
      {"_ZZ4mainENKUlvE_clEv", PQ, "main::{lambda()#1}::operator()() const"},
      {"_ZZ4mainENKUliiE_clEii", PQ, "main::{lambda(int, int)#1}::operator()(int, int) const"},
      {"_ZZ4mainENKUlT_E_clIiEEDaS_", PQ,
       "auto main::{lambda(auto:1)#1}::operator()<int>(int) const"},
      {"_ZZ4mainENKUlT_T0_E_clIicEEDaS_S0_", PQ,
       "auto main::{lambda(auto:1, auto:2)#1}::operator()<int, char>(int, char) const"},
      {"_ZNK1AUlvE_clEv", PQ, "A::{lambda()#1}::operator()() const"},
      // A constructor names the last source name read.
      {"_ZN1AUlvE0_C1Ev", PQ, "A::{lambda()#2}::A()"},
      {"_ZZ4mainENKUlvE_cvPFvvEEv", PQ, "main::{lambda()#1}::operator void (*)()() const"},
      {"_Z1fIZ4mainEUlvE_EvT_", PQ, "void f<main::{lambda()#1}>(main::{lambda()#1})"},
      {"_ZN1A1xMUlvE_clEv", PQ, "A::x::{lambda()#1}::operator()()"},
      {"_ZZ4mainENKUlvE_clEv.cold", PQ, "main::{lambda()#1}::operator()() const [clone .cold]"},
  });
}

// In "sr1A1xEv" the newer grammar takes both A and x as scope and E as its end, then finds v where
// a name should start. The older reading takes A as the scope and x as the name, which leaves E to
// close the decltype. The newer one has to be tried first, and a name that both reject gives no
// text.
TEST(CxxExpressions, UnresolvedNamesAndTheRetry) {
  expect_cases({
      // The newer grammar ends the scope with E.
      {"_Z1gIiEDTsr1AE1xEv", PQ, "decltype (A::x) g<int>()"},
      {"_Z1gIiEDTsrN1A1BE1xEv", PQ, "decltype (A::B::x) g<int>()"},
      {"_Z1gIiEDTsr1A1BE1xEv", PQ, "decltype (A::B::x) g<int>()"},
      // The older one does not: the first pass fails, the retry reads it.
      {"_Z1gIiEDTsr1A1xEv", PQ, "decltype (A::x) g<int>()"},
      {"_Z1gIiEDTsr1A1xIiEEv", PQ, "decltype (A::x<int>) g<int>()"},
      {"_Z1gIiEDTsrT_1xEv", PQ, "decltype (int::x) g<int>()"},
      {"_Z1gIiEDTsrT_1xIiEEv", PQ, "decltype (int::x<int>) g<int>()"},
      {"_Z1gIiEDTsr", PQ, nullptr},
  });
}

// The output must match character by character, blanks included. An empty pack in first place
// prints nothing and the separator behind it stays, hence "f<, int>"; the take-back applies only
// when the empty pack comes after a separator.
TEST(CxxExpressions, EmptyTrailingPackKeepsTheClosingBlank) {
  expect_cases({
      // The separator before an empty pack is taken back with the character
      // it followed, so two closing lists still print "> >".
      {"_Z1fI1AIiEJEEvv", PQ, "void f<A<int> >()"},
      {"_Z1fI1AI1BIiEJEEEvv", PQ, "void f<A<B<int> > >()"},
      {"_Z1fI1AI1BIiEJEEJEEvv", PQ, "void f<A<B<int> > >()"},
      {"_Z1fIiJEEvv", PQ, "void f<int>()"},
      // Only an empty pack after the separator takes it back.
      {"_Z1fIJEiEvv", PQ, "void f<, int>()"},
      {"_Z1fI1AIJEEEvv", PQ, "void f<A<> >()"},
  });
}

// A J after the function's name announces a return type, which is then the first type read:
// "maxEJiii" is an int result and two int parameters. Without J there is none to print, as in the
// clone row.
TEST(CxxExpressions, JavaMode) {
  // Pointers to classes print as the bare class name, and JArray<T> prints as T[]. In the format
  // row java is S_, java.lang S0_ and String S1_, so PS1_ is String both as result and as
  // parameter. Builtin codes take their Java names: x is long, b boolean and w char.
  expect_cases({
      {"_ZN4java4lang6String6formatEJPS1_PS1_P6JArrayIPNS0_6ObjectEE", JAVA,
       "java.lang.String.format(java.lang.String, java.lang.Object[])java.lang.String"},
      {"_ZN4java4lang4Math3maxEJiii", JAVA, "java.lang.Math.max(int, int)int"},
      {"_ZN4java4lang6Object8hashCodeEJiv", JAVA, "java.lang.Object.hashCode()int"},
      {"_ZN4java4lang6Object5clone$Ev", JAVA, "java.lang.Object.clone()"},
      {"_ZTVN4java4lang6ObjectE", JAVA, "vtable for java.lang.Object"},
      {"_ZN4java4lang6Object6class$E", JAVA, "java.lang.Object.class$"},
      {"_ZN1A1fEJbx", JAVA, "A.f(long)boolean"},
      {"_ZN1A1fEJvw", JAVA, "A.f(char)void"},
  });
}

// Two depths of one name shape are compared: the shallow one must demangle, and the deep one must
// be refused, and quickly. Doubling over 100 levels would mean about 2^100 readings, so without a
// budget the call would not return in practice.
TEST(CxxExpressions, RereadingIsBounded) {
  // Nested conversion-operator templates: each level reads its arguments
  // twice (once in case they belong to the parameter), so the work doubles
  // with every level unless a budget stops it.
  auto nested = [](int depth) {
    std::string type = "i";
    // Each turn wraps the type in ten more characters: one level gives "N1AcvT_IiEE" and two give
    // "N1AcvT_IN1AcvT_IiEEEE".
    for (int i = 0; i < depth; ++i) type = "N1AcvT_I" + type + "EE";
    return "_Z1f" + type;
  };
  // This proves the shape itself is valid, so the refusal below comes from the depth and not from
  // a malformed name.
  EXPECT_NE(demangled(nested(2).c_str(), PQ), "<none>");
  std::string deep = nested(100);
  // The deep name has 4 + 1 + 100 * 10 = 1005 characters. It must stay below the length limit of
  // 1024, or it could be refused for its length and the budget would go untested; raising the
  // depth to 102 would already break this.
  ASSERT_LT(deep.size(), 1024u);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(demangled(deep.c_str(), PQ), "<none>");
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // count() drops the unit, so this comparison with seconds holds only while hang_guard is kept in
  // seconds.
  EXPECT_LT(seconds, varn_test::hang_guard.count());
}

}  // namespace
