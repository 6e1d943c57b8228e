// Helpers of the C++ demangler tests: a table of cases and the text one
// name demangles to.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <initializer_list>
#include <string>

#include "demangle/cxx_demangle.h"

namespace varn_test {

struct Cxx_case {
  const char* mangled;
  int options;
  const char* expected;  // null: the name is refused
};

// The text, or "<none>" when the name is refused.
inline std::string demangled(const char* mangled, int options) {
  size_t allocated = 0;
  char* text = varn::cxx_demangle_alloc(mangled, options, &allocated);
  if (text == nullptr) return "<none>";
  std::string result(text);
  std::free(text);
  return result;
}

inline void expect_cases(std::initializer_list<Cxx_case> cases) {
  for (const Cxx_case& c : cases) {
    EXPECT_EQ(demangled(c.mangled, c.options), c.expected != nullptr ? c.expected : "<none>")
        << "input " << c.mangled << " options 0x" << std::hex << c.options;
  }
}

}  // namespace varn_test
