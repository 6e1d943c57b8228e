/*
 * Registers two polygons, then prints a description of each shape in the registry, entry by entry.
 */
#include <cstdio>

#include "pkg_shapes.h"

namespace {

struct Counter {
  long calls = 0;
  long shapes = 0;
};

Counter counter;

}  // namespace

int main(int argc, char** argv) {
  pkg::Polygon square("square", {{0, 0}, {0, 2}, {2, 2}, {2, 0}});
  pkg::Polygon triangle("triangle", {{0, 0}, {4, 0}, {0, 3}});
  // The registry hands back pointers to shapes, so both locals must stay alive until the loop
  // below has read them.
  pkg::register_shape(&square);
  pkg::register_shape(&triangle);
  std::vector<std::string> names(argv, argv + argc);
  for (const auto& entry : pkg::registry()) {
    counter.shapes += static_cast<long>(entry.second.size());
    for (const pkg::Shape* shape : entry.second) std::puts(pkg::describe(*shape).c_str());
  }
  ++counter.calls;
  return pkg::count_names(names) > 1000 ? 1 : 0;
}
