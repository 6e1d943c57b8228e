// A main for the sample types of shapes.cc: with it they link into a small
// program whose skeleton units name both .dwo files.
struct Point {
  int x;
  int y;
};

struct Rectangle {
  Point top_left;
  Point bottom_right;
  const char* label;
};

int area(const Rectangle& r);

int main(int argc, char**) {
  Rectangle r{{0, 0}, {argc, 2 * argc}, "sample"};
  return area(r) > 100 ? 1 : 0;
}
