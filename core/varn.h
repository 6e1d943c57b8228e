// Declarations every part of the library uses: message translation, the
// invocation name and the inline consistency checks.
#pragma once

#include <libintl.h>

#include <cstddef>
#include <cstdint>

// Messages pass through the catalogue of text domain "varn".
#define _(msgid) gettext(msgid)

namespace varn {

// The name the program was invoked by; set first thing in main.
extern const char* invocation_name;

// The tool suite's version text and the address its usage texts name for bugs.
extern const char suite_version[];
extern const char bug_report_address[];

[[noreturn]] void report_internal_error(const char* file, int line, const char* function);

// The identity of one consistency check: where it stands and in which function.
struct Check_site {
  const char* file;
  int line;
  const char* function;
};

// The out-of-line failure path of one check site: one instantiation per site.
template <const Check_site& site>
[[noreturn, gnu::noinline, gnu::cold]] void check_failed() {
  report_internal_error(site.file, site.line, site.function);
}

// VARN_CHECK(condition, site): an internal error at SITE unless the condition holds.
#define VARN_CHECK(condition, site)                                      \
  do {                                                                   \
    if (__builtin_expect(!(condition), 0)) ::varn::check_failed<site>(); \
  } while (0)

}  // namespace varn
