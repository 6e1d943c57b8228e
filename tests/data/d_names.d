// Declarations whose mangled names the demangler tests read, and a main
// that prints each one's mangled name beside its readable text: the fully
// qualified name (from reflection where the language gives it) and, for a
// function, its parameter list and the modifiers of its 'this'.
module dsample.names;

import core.stdc.stdio : printf;
import std.traits : fullyQualifiedName, isFunction, Parameters, Variadic, variadicFunctionStyle;

struct Point { int x, y; }
enum Colour { red, green }
union Bits { int i; float f; }
interface Drawable { void draw(); }

class Shape : Drawable {
  int sides;
  this(int n) { sides = n; }
  ~this() {}
  void draw() {}
  int area() const { return 0; }
  static Shape make() { return null; }
}

struct Counter {
  int value;
  this(this) {}
  int get() shared const { return 0; }
  int peek() inout { return 0; }
  int fixed() immutable { return 0; }
  ref int at(size_t i) return { return value; }
}

int counter;
__gshared const(char)* label;
__gshared int[long] table;

int add(int a, int b) { return a + b; }
void basics(bool, byte, ubyte, short, ushort, int, uint, long, ulong, float, double, real, char,
            wchar, dchar) {}
void pointers(int*, const(char)*, immutable(int)[], shared(int)*, int[4], int[][], Point*, Colour,
              Shape, Drawable, Bits) {}
void storage(ref int a, out int b, lazy int c, scope int* d) {}
void cstyle(int, ...) {}
void typesafe(int[] values...) {}
void lookup(int[long] map, const(int)[] keys) {}
void readonly(in int a) {}

T twice(T)(T x) { return x; }
struct Pair(A, B) { A first; B second; void swap() {} }
void scaled(int n)() {}
void negative(int n)() {}
void tagged(string s)() {}
void wide(wstring s)() {}
void letter(char c)() {}
void flag(bool b)() {}
void big(long n)() {}
void huge(ulong n)() {}
void small(ubyte n)() {}
void ratio(double d)() {}
void wideLetter(wchar c)() {}
void anyLetter(dchar c)() {}
void list(int[] values)() {}
void at(Point p)() {}
void shade(Colour c)() {}
void call(alias f)() {}
void many(T...)(T args) {}

void outer() {
  static int inner(int x) { return x; }
  show(inner.mangleof, "dsample.names.outer().inner(int)");
}

void show(string mangled, string text) {
  printf("%.*s\t%.*s\n", cast(int) mangled.length, mangled.ptr, cast(int) text.length, text.ptr);
}

// The text a symbol demangles to, made from reflection.
string readable(alias symbol)() {
  string text = fullyQualifiedName!symbol;
  static if (isFunction!symbol) {
    alias P = Parameters!symbol;
    text ~= "(";
    static foreach (i; 0 .. P.length) {
      if (i != 0) text ~= ", ";
      static foreach (storage; __traits(getParameterStorageClasses, symbol, i))
        text ~= storage ~ " ";
      text ~= fullyQualifiedName!(P[i]);
    }
    static if (variadicFunctionStyle!symbol == Variadic.typesafe)
      text ~= "...";
    else static if (variadicFunctionStyle!symbol != Variadic.no)
      text ~= P.length == 0 ? "..." : ", ...";
    text ~= ")";
    static foreach (attribute; ["shared", "inout", "const", "immutable"])
      static foreach (a; __traits(getFunctionAttributes, symbol))
        static if (a == attribute) text ~= " " ~ attribute;
  }
  return text;
}

void row(alias symbol)() { show(symbol.mangleof, readable!symbol); }

void main() {
  // Qualified names and parameter lists from reflection.
  row!counter;
  row!label;
  row!table;
  row!add;
  row!basics;
  row!pointers;
  row!storage;
  row!cstyle;
  row!typesafe;
  row!lookup;
  row!(Shape.draw);
  row!(Shape.area);
  row!(Shape.make);
  row!(Counter.get);
  row!(Counter.peek);
  row!(Counter.fixed);
  row!(Counter.at);

  // Names that reflection prints in another form (special members, template
  // instances, nested functions), written out.
  show(Shape.__ctor.mangleof, "dsample.names.Shape.this(int)");
  show(Shape.__dtor.mangleof, "dsample.names.Shape.~this()");
  show(Counter.__postblit.mangleof, "dsample.names.Counter.this(this)");
  show(twice!int.mangleof, "dsample.names.twice!(int).twice(int)");
  show(Pair!(int, double).swap.mangleof, "dsample.names.Pair!(int, double).Pair.swap()");
  show(scaled!5.mangleof, "dsample.names.scaled!(5).scaled()");
  show(negative!(-7).mangleof, "dsample.names.negative!(-7).negative()");
  show(tagged!"a\tb\"c".mangleof, `dsample.names.tagged!("a\tb"c").tagged()`);
  show(wide!"hi"w.mangleof, `dsample.names.wide!("hi"w).wide()`);
  show(letter!'q'.mangleof, "dsample.names.letter!('q').letter()");
  show(letter!'\n'.mangleof, `dsample.names.letter!('\x0a').letter()`);
  show(flag!true.mangleof, "dsample.names.flag!(true).flag()");
  show(big!(-5L).mangleof, "dsample.names.big!(-5L).big()");
  show(huge!(10_000_000_000UL).mangleof, "dsample.names.huge!(10000000000uL).huge()");
  // The compiler writes ulong.max as the negative number -1.
  show(huge!(ulong.max).mangleof, "dsample.names.huge!(-1uL).huge()");
  show(small!200.mangleof, "dsample.names.small!(200u).small()");
  // 1.5 is written as 0x0.C times 2 to the 1.
  show(ratio!1.5.mangleof, "dsample.names.ratio!(0x0.Cp1).ratio()");
  show(ratio!(double.nan).mangleof, "dsample.names.ratio!(NaN).ratio()");
  show(ratio!(-double.infinity).mangleof, "dsample.names.ratio!(-Inf).ratio()");
  show(wideLetter!'A'.mangleof, `dsample.names.wideLetter!('\u0041').wideLetter()`);
  show(anyLetter!'\U0001F600'.mangleof, `dsample.names.anyLetter!('\U0001f600').anyLetter()`);
  show(readonly.mangleof, "dsample.names.readonly(in int)");
  show(list!([1, 2, 3]).mangleof, "dsample.names.list!([1, 2, 3]).list()");
  show(at!(Point(3, 4)).mangleof, "dsample.names.at!(dsample.names.Point(3, 4)).at()");
  show(shade!(Colour.green).mangleof, "dsample.names.shade!(1).shade()");
  show(call!add.mangleof, "dsample.names.call!(dsample.names.add(int, int)).call()");
  show(many!(int, string).mangleof,
       "dsample.names.many!(int, immutable(char)[]).many(int, immutable(char)[])");
  outer();
}
