/*
 * Fills the shared ledger and prints one total per unit: with no arguments, pieces 0, boxes 12 and
 * pallets 2.
 */
#include <cstdio>

#include "exec_stock.h"

int main(int argc, char**) {
  stock::Ledger& ledger = stock::ledger();
  ledger.add({"bolts", stock::Unit::box, 12 * argc});
  ledger.add({"crates", stock::Unit::pallet, 2});
  const stock::Unit units[] = {stock::Unit::piece, stock::Unit::box, stock::Unit::pallet};
  for (stock::Unit unit : units)
    std::printf("%s: %d\n", stock::unit_name(unit), stock::total(ledger, unit));
  return 0;
}
