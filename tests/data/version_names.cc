// Functions whose symbols the version-script tests look up by their
// demangled names.
namespace shapes {

int area(int width, int height) { return width * height; }
double area(double radius) { return 3 * radius * radius; }

struct Box {
  int side;
  int volume() const;
  static Box make(int side);
};

int Box::volume() const { return side * side * side; }
Box Box::make(int side) { return Box{side}; }

}  // namespace shapes

extern "C" int plain_c(void) { return 1; }
