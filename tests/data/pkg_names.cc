/*
 * Builds a line of text about a shape, and adds up the lengths of distinct names.
 */
#include <set>

#include "pkg_shapes.h"

namespace pkg {

std::string describe(const Shape& shape) {
  std::string text = shape.name();
  text += " of area ";
  text += std::to_string(shape.area());
  return text;
}

int count_names(const std::vector<std::string>& names) {
  // The set drops repeats: "ab", "ab", "c" total 3.
  std::set<std::string> distinct(names.begin(), names.end());
  int total = 0;
  for (const std::string& name : distinct) total += static_cast<int>(name.size());
  return total;
}

}  // namespace pkg
