// Sample program for the executable tests: a small stock ledger whose types
// are shared by every unit, so that the same type units appear in each
// object.
#pragma once

namespace stock {

enum class Unit { piece, box, pallet };

struct Item {
  const char* name;
  Unit unit;
  int count;
};

template <typename T, int N>
struct Shelf {
  T items[N];
  int used = 0;
  bool add(const T& item) {
    if (used == N) return false;
    items[used++] = item;
    return true;
  }
};

using Ledger = Shelf<Item, 8>;

Ledger& ledger();
int total(const Ledger& ledger, Unit unit);
const char* unit_name(Unit unit);

}  // namespace stock
