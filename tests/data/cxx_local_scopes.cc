// Locals of function templates used as template arguments: the names of
// the functions they are passed to repeat the enclosing function's
// parameter types, so the compilers write substitutions for them.
namespace scopes {

// A local class, the enclosing function's parameter an rvalue reference to
// a template parameter bound to an lvalue reference.
template <class D, class B>
void wcs(B&&) {}
template <class R, class A>
R e6(A&&) {
  struct C {};
  wcs<C, int>(0);
  return R();
}

// Packs of different lengths in the two scopes.
template <class D, class... B>
void wcr(B&&...) {}
template <class R, class... A>
R e1(A&&... a) {
  struct C {};
  wcr<C, int, A...>(0, a...);
  return R();
}

// Packs of the same length.
template <class D, class... B>
void weq(B&&...) {}
template <class R, class... A>
R e3(A&&...) {
  struct K {};
  weq<K>(1, 'c');
  return R();
}

// A lambda passed on by reference.
template <class F>
void call(F&&) {}
template <class T>
void host(T&&) {
  auto l = [] {};
  call(l);
}

// Three functions deep: the innermost one's parameter type is the
// substitution all three write.
template <class F>
void f3(F&&) {}
template <class F>
void f2(F&&) {
  auto l = [] {};
  f3(l);
}
template <class T>
void f1(T&&) {
  auto l = [] {};
  f2(l);
}

}  // namespace scopes

int main() {
  int i = 0;
  double d = 0;
  scopes::e6<int>(i);
  scopes::e1<int>(i, d);
  scopes::e3<int>(i, d);
  scopes::host(i);
  scopes::f1(i);
  return 0;
}
