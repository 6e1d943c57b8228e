// libFuzzer target: symbol_demangle under every style the entry takes and
// every option bit the demanglers read.  The first input byte picks the
// option word; the rest is the name.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "demangle/demangle.h"

namespace {

// The styles: none named (the entry then tries the automatic order), the
// automatic order named, C++ alone, C++ followed by the Java-flavoured
// attempt, the Java-flavoured attempt alone (as the version-script matcher
// asks for Java names), Rust, D and Ada.
constexpr int styles[8] = {
    0,
    varn::DEMANGLE_STYLE_AUTO,
    varn::DEMANGLE_STYLE_CXX,
    varn::DEMANGLE_STYLE_CXX | varn::DEMANGLE_OPT_JAVA,
    varn::DEMANGLE_OPT_JAVA,
    varn::DEMANGLE_STYLE_RUST,
    varn::DEMANGLE_STYLE_D,
    varn::DEMANGLE_STYLE_ADA,
};

// The two top bits: plain, the return type after the signature or dropped,
// or the depth and length limits lifted.
constexpr int extras[4] = {
    0,
    varn::DEMANGLE_OPT_RETURN_POSTFIX,
    varn::DEMANGLE_OPT_RETURN_DROP,
    varn::DEMANGLE_OPT_NO_RECURSION_LIMIT,
};

// Bits 0-2 the style, bit 3 the parameter lists (with the qualifier bit the
// callers pass along), bit 4 bare types, bit 5 the verbose forms, bits 6-7
// the extras.  The selector is taken XOR 0x38 so that the seeds' selector
// digits "0" to "7" give each style with parameter lists.
int option_word(uint8_t selector) {
  unsigned bits = selector ^ 0x38u;
  int options = styles[bits & 7] | extras[bits >> 6];
  if ((bits & 0x08) != 0) options |= varn::DEMANGLE_OPT_PARAMETERS | varn::DEMANGLE_OPT_QUALIFIERS;
  if ((bits & 0x10) != 0) options |= varn::DEMANGLE_OPT_TYPES;
  if ((bits & 0x20) != 0) options |= varn::DEMANGLE_OPT_VERBOSE;
  return options;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  int options = option_word(data[0]);
  // The entry takes a zero-terminated name.
  std::string name(reinterpret_cast<const char*>(data + 1), size - 1);
  char* text = varn::symbol_demangle(name.c_str(), options);
  if (text != nullptr) {
    // The text must be readable to its end.
    volatile size_t length = std::strlen(text);
    (void)length;
    std::free(text);
  }
  return 0;
}
