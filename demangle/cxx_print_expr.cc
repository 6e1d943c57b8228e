// The C++ demangler's printing of expressions and literals.
#include "demangle/cxx_print.h"

namespace varn {

// Not printed yet: a name that holds one is not demangled.
void cxx_print_expression_kind(cxx_print_state* ps, int, cxx_component*) { ps->failed = 1; }

}  // namespace varn
