// The D demangler.
#pragma once

namespace varn {

// The demangled text of a "_D" name (release it with free), or null.
char* demangle_d_symbol(const char* mangled);

}  // namespace varn
