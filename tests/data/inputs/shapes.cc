// Sample source for the input-object tests: several class types, so that
// type units are made, and enough names for a sizeable string table.
struct Point {
  int x;
  int y;
};

struct Rectangle {
  Point top_left;
  Point bottom_right;
  const char* label;
};

template <typename T>
struct Holder {
  T value;
  T get() const { return value; }
};

enum class Colour { red, green, blue, cyan, magenta, yellow, black, white };

struct Palette {
  Colour colours[8];
  unsigned count;
  double weights[8];
};

int area(const Rectangle& r) {
  return (r.bottom_right.x - r.top_left.x) * (r.bottom_right.y - r.top_left.y);
}

int sum(const Holder<int>& a, const Holder<long>& b, const Holder<char>& c) {
  return a.get() + static_cast<int>(b.get()) + c.get();
}

unsigned count_colours(const Palette& p, Colour wanted) {
  unsigned n = 0;
  for (unsigned i = 0; i < p.count && i < 8; ++i)
    if (p.colours[i] == wanted) ++n;
  return n;
}
