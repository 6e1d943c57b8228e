// Templates and records that every unit of the many-unit program uses.
#pragma once

namespace many {

template <typename T>
struct Box {
  T value;
  T get() const { return value; }
};

template <typename A, typename B>
struct Pair {
  A first;
  B second;
};

struct Point {
  int x;
  int y;
};

}  // namespace many
