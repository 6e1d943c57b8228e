/* Sample program for the macro tests: the unit's own definitions, one of
   them undefined again further down. */
#include "macro_shared.h"

#define MAIN_GREETING "hello"
#define MAIN_SCALE(x) ((x) * 3)

int main(void) {
  struct shared_pair pair = {MAIN_SCALE(1), SHARED_LIMIT};
  return macro_helper(&pair) == SHARED_TWICE(pair.second) + 3 ? 0 : 1;
}

#undef MAIN_GREETING
