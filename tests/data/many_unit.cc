// One of the many units of the program for the tests under a memory limit,
// compiled once for each UNIT number: records of its own, and templates that
// every unit shares, so that type units repeat across the objects as they
// do in a real program.
#include "many_shared.h"

#define MANY_PASTE2(a, b) a##b
#define MANY_PASTE(a, b) MANY_PASTE2(a, b)
#define MANY_UNIT_NAME(name) MANY_PASTE(name, UNIT)

namespace MANY_UNIT_NAME(unit_) {

struct Reading {
  int sensor;
  double value;
  const char* label;
  many::Box<long> total;
  many::Point where;
};

struct Log {
  Reading readings[4];
  many::Box<Reading> last;
  many::Pair<Reading, many::Point> marked;
};

}  // namespace MANY_UNIT_NAME(unit_)

int MANY_UNIT_NAME(unit_function_)(int seed) {
  MANY_UNIT_NAME(unit_)::Log log{};
  log.last.value.sensor = seed;
  log.marked.second = many::Point{seed, UNIT};
  many::Box<many::Point> at{{seed, UNIT}};
  return log.last.get().sensor + at.get().x + log.marked.second.y;
}
