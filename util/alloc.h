// Allocation that ends the process when memory runs out.
#pragma once

#include <cstddef>

namespace varn {

// A request of 0 bytes asks for 1, so the result is always a usable block.
void* alloc_or_die(size_t size);
void* realloc_or_die(void* block, size_t size);
char* strdup_or_die(const char* text);

[[noreturn]] void report_allocation_failure(size_t size);
[[noreturn]] void exit_with_failure();

}  // namespace varn
