/*
 * Finds a unit's plural label by searching a small table, with "?" for a value the table lacks.
 */
#include "exec_stock.h"

namespace stock {

namespace {

struct Unit_label {
  Unit unit;
  const char* label;
};

const Unit_label labels[] = {
    {Unit::piece, "pieces"}, {Unit::box, "boxes"}, {Unit::pallet, "pallets"}};

}  // namespace

const char* unit_name(Unit unit) {
  for (const Unit_label& l : labels)
    if (l.unit == unit) return l.label;
  return "?";
}

}  // namespace stock
