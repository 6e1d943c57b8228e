// Symbol-name demangling: one entry for C++ (with a Java-flavoured mode),
// Rust, D and Ada names.
#pragma once

namespace varn {

enum : int {
  DEMANGLE_OPT_PARAMETERS = 0x1,
  DEMANGLE_OPT_QUALIFIERS = 0x2,
  DEMANGLE_OPT_JAVA = 0x4,
  DEMANGLE_OPT_VERBOSE = 0x8,
  DEMANGLE_OPT_TYPES = 0x10,
  DEMANGLE_OPT_RETURN_POSTFIX = 0x20,
  DEMANGLE_OPT_RETURN_DROP = 0x40,
  DEMANGLE_STYLE_AUTO = 0x100,
  DEMANGLE_STYLE_CXX = 0x4000,
  DEMANGLE_STYLE_ADA = 0x8000,
  DEMANGLE_STYLE_D = 0x10000,
  DEMANGLE_STYLE_RUST = 0x20000,
  DEMANGLE_OPT_NO_RECURSION_LIMIT = 0x40000,
  DEMANGLE_STYLE_MASK = DEMANGLE_STYLE_AUTO | DEMANGLE_STYLE_CXX | DEMANGLE_OPT_JAVA |
                        DEMANGLE_STYLE_ADA | DEMANGLE_STYLE_D | DEMANGLE_STYLE_RUST,
};

// The readable form of MANGLED as a new text (release it with free), or null
// when no selected style accepts the name.
char* symbol_demangle(const char* mangled, int options);

}  // namespace varn
