// The C++ demangler's expressions, literals and special names.
#include "demangle/cxx_tree.h"

namespace varn {

// Not read yet: a name that needs them is not demangled.
cxx_component* cxx_parse_expression(cxx_parse_state*) { return nullptr; }
cxx_component* cxx_parse_primary_expression(cxx_parse_state*) { return nullptr; }
cxx_component* cxx_parse_special_name(cxx_parse_state*) { return nullptr; }

}  // namespace varn
