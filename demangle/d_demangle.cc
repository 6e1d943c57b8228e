#include "demangle/d_demangle.h"

namespace varn {

// Stand-in until the D demangler lands: no name is accepted.
char* demangle_d_symbol(const char*) { return nullptr; }

}  // namespace varn
