// The C++ demangler's entry for callers that want one allocated text.
#pragma once

#include <cstddef>

namespace varn {

// The demangled text (release it with free) or null; *allocated receives the
// bytes allocated, 1 after a failed allocation, 0 on failure.
char* cxx_demangle_alloc(const char* mangled, int options, size_t* allocated);

}  // namespace varn
