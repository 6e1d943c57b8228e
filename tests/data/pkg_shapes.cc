/*
 * Computes polygon areas and keeps one process-wide table of shapes by name.
 */
#include "pkg_shapes.h"

namespace pkg {

double Polygon::area() const {
  double twice = 0;
  for (size_t i = 0; i < points_.size(); ++i) {
    const Point& a = points_[i];
    // The modulo joins the last point back to the first, closing the outline.
    const Point& b = points_[(i + 1) % points_.size()];
    twice += static_cast<double>(a.x) * b.y - static_cast<double>(b.x) * a.y;
  }
  return twice < 0 ? -twice / 2 : twice / 2;
}

Registry& registry() {
  static Registry shapes;
  return shapes;
}

void register_shape(const Shape* shape) { registry()[shape->name()].push_back(shape); }

}  // namespace pkg
