/* Sample program for the macro tests: the second unit, with a definition
   of its own. */
#include "macro_shared.h"

#define HELPER_OFFSET 40

int macro_helper(const struct shared_pair *pair) {
  return pair->first + pair->second + HELPER_OFFSET;
}
