// Warnings of an output section, once for the run.
#include "output/section_warnings.h"

#include "core/diagnostics.h"

namespace varn {

void Section_warnings::warn(const char* text) {
  if (earlier_passes_.count(text) != 0) return;
  // Within one pass every occurrence is reported, as it is met.
  this_pass_.insert(text);
  report_warning("%s", text);
}

void Section_warnings::end_pass() {
  earlier_passes_.merge(this_pass_);
  this_pass_.clear();
}

}  // namespace varn
