#include "util/alloc.h"

#include <cstdlib>
#include <cstring>

#include "core/diagnostics.h"

namespace varn {

void exit_with_failure() { exit(1); }

void report_allocation_failure(size_t) {
  // The one report of exhausted memory, which names the program like every
  // other message.  A figure of the heap means nothing under an
  // address-space limit, and the size of the request that failed last
  // tells the user nothing more.
  write_out_of_memory_report();
  exit_with_failure();
}

void* alloc_or_die(size_t size) {
  if (size == 0) size = 1;
  void* block = malloc(size);
  if (block == nullptr) report_allocation_failure(size);
  return block;
}

void* realloc_or_die(void* block, size_t size) {
  if (size == 0) size = 1;
  void* result = block == nullptr ? malloc(size) : realloc(block, size);
  if (result == nullptr) report_allocation_failure(size);
  return result;
}

char* strdup_or_die(const char* text) {
  size_t length = strlen(text);
  char* copy = static_cast<char*>(alloc_or_die(length + 1));
  memcpy(copy, text, length + 1);
  return copy;
}

}  // namespace varn
