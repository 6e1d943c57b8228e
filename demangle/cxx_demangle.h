// The C++ demangler's entries: mangled names of the Itanium C++ ABI (with a
// Java-flavoured mode) in, readable text out.
#pragma once

#include <cstddef>

namespace varn {

// Receives the output in pieces of at most 255 bytes (a zero follows each
// piece in the buffer but is not counted); returns false when it can take
// no more, which fails the run.
using Cxx_sink = bool (*)(const char* bytes, size_t count, void* sink_arg);

// 1 when MANGLED was demangled and all of it delivered to SINK, else 0.
// The sink may have been called even when the result is 0.
int cxx_demangle_sink(const char* mangled, int options, Cxx_sink sink, void* sink_arg);

// The demangled text (release it with free) or null; *allocated receives the
// bytes allocated, 1 after a failed allocation, 0 on failure.
char* cxx_demangle_alloc(const char* mangled, int options, size_t* allocated);

// The sink record of cxx_demangle_alloc: a text grown by doubling.
struct cxx_growing_text {
  char* text;
  size_t length;
  size_t allocated;
  bool allocation_failed;
};

bool cxx_growing_text_append(const char* bytes, size_t count, void* record);

}  // namespace varn
