// Declarations whose symbols the C++ demangler tests read back: every
// definition in namespace truth below has its expected text written by hand
// in tests/demangle/cxx_truth_test.cc.  Running the program prints the
// typeid names of the types listed at the end, one per line.
#include <cstddef>
#include <cstdio>
#include <string>
#include <typeinfo>
#include <vector>

// A function outside namespace truth, whose address an argument below takes
// without a qualifier.
void truth_global() {}

namespace truth {

struct S {
  S();
  ~S();
  void m() const;
  void r() &&;
  static int count;
  int field;
};

template <typename T, typename U>
struct Pair {};

enum Color { red };

typedef float v4 __attribute__((vector_size(16)));

S::S() : field(0) {}
S::~S() {}
void S::m() const {}
void S::r() && {}
int S::count;
int global_array[4];

namespace {
int hidden(int x) { return x + 1; }
}  // namespace

void plain() {}
void ints(int, unsigned, long, unsigned long long) {}
void chars(char, signed char, unsigned char, wchar_t, char16_t, char32_t, char8_t) {}
void floats(float, double, long double) {}
void pointers(char const*, int* const*, volatile int&, int&&) {}
void function_pointer(int (*)(double)) {}
void nested_function_pointer(void (*(*)(int))(char)) {}
void array_ref(int (&)[10]) {}
void array_pointer(int (*)[3][4]) {}
void member_pointers(int S::*, void (S::*)() const) {}
void cv(const volatile int*) {}
void varargs(int, ...) {}
void takes_noexcept(void (*)() noexcept) {}
void colors(Color) {}
void wide(__int128, unsigned __int128) {}
void null(std::nullptr_t) {}
void vec(v4) {}
void complex_arg(_Complex double) {}
void strings(std::string const&) {}
void vectors(std::vector<int>&) {}
void pairs(Pair<int, Pair<char, bool> >) {}
void repeated(Pair<S, S>*, Pair<S, S>*, S&) {}
std::string make_string() { return std::string(); }
int use_hidden(int x) { return hidden(x); }

int& counter() {
  static int c;
  return c;
}

int use_lambda() {
  auto f = [](int x) { return x * 2; };
  return f(3);
}

void local_class() {
  struct L {
    void f() {}
  };
  L().f();
}

template <typename T>
T identity(T value) {
  return value;
}
template int identity<int>(int);
template Pair<int, long> identity<Pair<int, long> >(Pair<int, long>);

template <typename... T>
void pack(T...) {}
template void pack<int, char>(int, char);
template void pack<>();

template <typename T>
void forward(T&&) {}
template void forward<int&>(int&);

// Virtual functions: tables, type information, thunks.
struct Base {
  virtual ~Base();
  virtual void v();
};
Base::~Base() {}
void Base::v() {}
struct Other {
  virtual ~Other();
  virtual void w();
};
Other::~Other() {}
void Other::w() {}
struct Multi : Base, Other {
  ~Multi() override;
  void w() override;
};
Multi::~Multi() {}
void Multi::w() {}
struct Virt : virtual Base {
  void v() override;
};
void Virt::v() {}
struct Most : Virt {
  void v() override;
};
void Most::v() {}

// Guard variables and thread-local wrappers.
int next_value();
int next_value() { return 7; }
int& guarded() {
  static int g = next_value();
  return g;
}
thread_local int tls_value = next_value();
int read_tls() { return tls_value; }

// Literals and expressions in template arguments and signatures.
template <int N>
int lit() {
  return N;
}
template int lit<3>();
template int lit<-2>();
template <bool B>
void flag() {}
template void flag<true>();
template <char C>
void chr() {}
template void chr<'A'>();
template <unsigned U>
void uns() {}
template void uns<7u>();
int target;
template <int* P>
void ptr() {}
template void ptr<&target>();
template <typename T>
auto twice(T t) -> decltype(t + t) {
  return t + t;
}
template auto twice<int>(int) -> int;
template <typename T>
void sized(char (*)[sizeof(T)]) {}
template void sized<int>(char (*)[sizeof(int)]);
struct Lit {
  int v;
};
template <Lit L>
const Lit* object() {
  return &L;
}
template const Lit* object<Lit{4}>();

// Parameters named inside a later parameter's type: the compilers mangle
// them as parameters of an enclosing declarator, clang++ with the
// parameter's const too.
struct Member {
  int m;
};
template <typename T>
void sfinae(T t, decltype(t.m)*) {}
template void sfinae<Member>(Member, int*);
template <typename T>
void const_param(const T t, decltype(t)*) {}
template void const_param<int>(int, const int*);
template <typename T>
auto const_result(const T t) -> decltype(t) {
  return t;
}
template auto const_result<int>(const int) -> const int;

// alignof and sizeof of a type: the type is a substitution candidate.
template <int N>
struct IntC {};
template <typename T>
IntC<alignof(T)> align_of(T) {
  return {};
}
template IntC<alignof(double)> align_of<double>(double);
template <typename T>
IntC<sizeof(T)> size_of(T) {
  return {};
}
template IntC<sizeof(double)> size_of<double>(double);

// Reference temporaries: one, two for one name, for a local name with and
// without a discriminator, and for a name of internal linkage.
const int& ref_one = 1;
struct Refs {
  const int& a;
  const int& b;
};
Refs refs = {1, 2};
int local_refs() {
  int sum = 0;
  {
    static const int& r = 5;
    sum += r;
  }
  {
    static const int& r = 6;
    sum += r;
  }
  return sum;
}
static const int& internal_ref = 3;
const int* internal_ref_address() { return &internal_ref; }

// A member call that g++ resolves to the member function inside decltype.
struct Listener {
  int stream();
};
int Listener::stream() { return 0; }
struct Getter {
  int get(int x) { return x; }
};
template <typename T>
auto call_member(T t, Listener* l) -> decltype(t.get(l->stream())) {
  return t.get(l->stream());
}
template auto call_member<Getter>(Getter, Listener*) -> int;

// Conversion operator templates whose type names their own parameters.
struct Convert {
  template <typename A>
  operator std::basic_string<char, std::char_traits<char>, A>() const {
    return {};
  }
  template <typename A, typename B>
  operator Pair<A, B>() const {
    return {};
  }
};
template Convert::operator std::basic_string<char, std::char_traits<char>, std::allocator<char> >()
    const;
template Convert::operator Pair<int, char>() const;

// Addresses of functions as template arguments.
template <void (*F)()>
void fn_ptr() {}
template void fn_ptr<&truth_global>();
template void fn_ptr<&plain>();
template <typename T>
void fn_template() {}
template void fn_ptr<&fn_template<int> >();
template <void (S::*F)() const>
void mem_ptr() {}
template void mem_ptr<&S::m>();

#ifdef __FLT16_MAX__
void float16(_Float16) {}
#endif

}  // namespace truth

int main() {
  const char* names[] = {
      typeid(int).name(),
      typeid(char const*).name(),
      typeid(unsigned long long).name(),
      typeid(truth::Pair<int, long>).name(),
      typeid(int (*)(double)).name(),
      typeid(int[3]).name(),
      typeid(int truth::S::*).name(),
      typeid(void(truth::S::*)() const).name(),
      typeid(truth::Color).name(),
      typeid(std::vector<int>).name(),
      typeid(void (*)(...)).name(),
      typeid(char const* const*).name(),
      typeid(truth::Pair<truth::Pair<int, int>, truth::Pair<int, int> >).name(),
      typeid(int(&(*)())[2]).name(),
  };
  for (const char* name : names) std::printf("%s\n", name);
  return 0;
}
