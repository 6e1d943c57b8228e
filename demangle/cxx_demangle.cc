#include "demangle/cxx_demangle.h"

namespace varn {

// Stand-in until the C++ demangler lands: no name is accepted.
char* cxx_demangle_alloc(const char*, int, size_t* allocated) {
  if (allocated != nullptr) *allocated = 0;
  return nullptr;
}

}  // namespace varn
