// libFuzzer target: symbol_demangle under every option word its callers use,
// plus the C++ demangler's own modes.  The first input byte picks the
// option word; the rest is the name.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "demangle/demangle.h"

namespace {

constexpr int option_words[] = {
    // The symbol printer and the version-script matcher (C++ and Java).
    0x3,
    0x7,
    // The styles and modes the C++ demangler reads.
    0,
    varn::DEMANGLE_STYLE_CXX | 0x3,
    varn::DEMANGLE_STYLE_CXX | varn::DEMANGLE_OPT_TYPES | 0x3,
    varn::DEMANGLE_STYLE_CXX | varn::DEMANGLE_OPT_VERBOSE | 0x3,
    varn::DEMANGLE_STYLE_CXX | varn::DEMANGLE_OPT_RETURN_POSTFIX | 0x1,
    varn::DEMANGLE_STYLE_CXX | varn::DEMANGLE_OPT_RETURN_DROP | 0x1,
    varn::DEMANGLE_STYLE_CXX | varn::DEMANGLE_OPT_NO_RECURSION_LIMIT | 0x3,
    varn::DEMANGLE_STYLE_CXX,
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  int options = option_words[data[0] % (sizeof option_words / sizeof option_words[0])];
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
