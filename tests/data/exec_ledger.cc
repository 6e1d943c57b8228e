/*
 * Holds the program's one ledger, built on the first call, and totals item counts by unit.
 */
#include "exec_stock.h"

namespace stock {

Ledger& ledger() {
  static Ledger shelf;
  return shelf;
}

int total(const Ledger& ledger, Unit unit) {
  int sum = 0;
  for (int i = 0; i < ledger.used; ++i)
    if (ledger.items[i].unit == unit) sum += ledger.items[i].count;
  return sum;
}

}  // namespace stock
