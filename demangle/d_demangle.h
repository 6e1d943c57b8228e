// The D demangler.
#pragma once

namespace varn {

// The demangled text of a "_D" name (release it with free), or null.  The
// nesting of the name's parts is limited to 1024 levels unless OPTIONS holds
// DEMANGLE_OPT_NO_RECURSION_LIMIT, and then by the stack it may use; a name
// too deep, or one whose reading would produce too much text, gives null.
char* demangle_d_symbol(const char* mangled, int options = 0);

}  // namespace varn
