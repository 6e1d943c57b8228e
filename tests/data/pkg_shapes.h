// Sample program for the package tests: types shared by several units, so
// that the same type units appear in more than one object.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace pkg {

struct Point {
  int x;
  int y;
};

class Shape {
 public:
  explicit Shape(std::string name) : name_(std::move(name)) {}
  virtual ~Shape() = default;
  virtual double area() const = 0;
  const std::string& name() const { return name_; }

 private:
  std::string name_;
};

class Polygon : public Shape {
 public:
  Polygon(std::string name, std::vector<Point> points)
      : Shape(std::move(name)), points_(std::move(points)) {}
  double area() const override;

 private:
  std::vector<Point> points_;
};

using Registry = std::map<std::string, std::vector<const Shape*>>;

Registry& registry();
void register_shape(const Shape* shape);
std::string describe(const Shape& shape);
int count_names(const std::vector<std::string>& names);

}  // namespace pkg
