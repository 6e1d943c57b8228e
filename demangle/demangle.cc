#include "demangle/demangle.h"

#include <cstddef>
#include <cstring>

#include "demangle/ada_demangle.h"
#include "demangle/cxx_demangle.h"
#include "demangle/d_demangle.h"
#include "demangle/rust_demangle.h"

namespace varn {

// Styles are tried in a fixed order (Rust, C++, Java-flavoured C++, Ada, D),
// and a style named alone never falls through to another.
char* symbol_demangle(const char* mangled, int options) {
  if ((options & DEMANGLE_STYLE_MASK) == 0) options |= DEMANGLE_STYLE_AUTO;

  if ((options & (DEMANGLE_STYLE_RUST | DEMANGLE_STYLE_AUTO)) != 0) {
    // Before C++, since a legacy Rust name is a valid C++ name too.
    if (char* text = demangle_rust_symbol(mangled, options)) return text;
    if ((options & DEMANGLE_STYLE_RUST) != 0) return nullptr;
  }

  size_t allocated = 0;
  if ((options & (DEMANGLE_STYLE_CXX | DEMANGLE_STYLE_AUTO)) != 0) {
    if (char* text = cxx_demangle_alloc(mangled, options, &allocated)) return text;
    if ((options & DEMANGLE_STYLE_CXX) != 0) return nullptr;
  }

  if ((options & DEMANGLE_OPT_JAVA) != 0) {
    constexpr int java_options =
        DEMANGLE_OPT_JAVA | DEMANGLE_OPT_PARAMETERS | DEMANGLE_OPT_RETURN_POSTFIX;
    if (char* text = cxx_demangle_alloc(mangled, java_options, &allocated)) return text;
  }

  if ((options & DEMANGLE_STYLE_ADA) != 0) return demangle_ada_name(mangled);

  if ((options & DEMANGLE_STYLE_D) != 0 && strncmp(mangled, "_D", 2) == 0)
    return demangle_d_symbol(mangled, options);

  return nullptr;
}

}  // namespace varn
