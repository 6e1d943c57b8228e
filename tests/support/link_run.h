// Runs a piece of a linker-side test in a forked child with the run's
// records published: diagnostics under the name "bund", an option record
// that the test may set up first, and the target
// TARGET when one is given.  The parent never publishes anything.
#pragma once

#include <functional>

#include "core/diagnostics.h"
#include "core/parameters.h"
#include "options/child.h"
#include "options/options.h"
#include "core/target.h"

namespace varn_test {

using Option_setup = std::function<void(varn::General_options&)>;

// BODY runs in the child after SETUP has filled the options; the result
// holds the child's exit status and what it printed.
inline Run_result run_linked(const Option_setup& setup, const std::function<void()>& body,
                             varn::Target* target = nullptr) {
  return run_in_child([&] {
    varn::invocation_name = "bund";
    static varn::Diagnostics diagnostics("bund");
    varn::Run_context::set_errors(&diagnostics);
    static varn::General_options options;
    if (setup) setup(options);
    varn::Run_context::set_options(&options);
    if (target != nullptr) varn::Run_context::set_target(target);
    body();
  });
}

inline Run_result run_linked(const std::function<void()>& body, varn::Target* target = nullptr) {
  return run_linked(Option_setup(), body, target);
}

}  // namespace varn_test
