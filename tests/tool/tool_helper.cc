/*
 * Fills the global run state for tests; both records are static so the published pointers stay
 * valid after the return.
 */
#include "tool/tool_helper.h"

#include "core/diagnostics.h"
#include "core/parameters.h"
#include "options/options.h"

namespace varn_test {

void publish_tool_run() {
  varn::invocation_name = "bund";
  static varn::Diagnostics diagnostics("bund");
  varn::Run_context::set_errors(&diagnostics);
  static varn::General_options options;
  varn::Run_context::set_options(&options);
}

}  // namespace varn_test
