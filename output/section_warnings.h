// Warnings about the contents of one output section.  A new layout pass
// works through the same contents again; what an earlier pass reported is
// not reported again, so the user hears of each fault once.
#pragma once

#include <set>
#include <string>

namespace varn {

class Section_warnings {
 public:
  // Reports TEXT (a message, not a format) unless an earlier pass did.
  void warn(const char* text);
  // Ends a pass (at the placement reset): what it reported has been said.
  void end_pass();

 private:
  std::set<std::string> earlier_passes_;
  std::set<std::string> this_pass_;
};

}  // namespace varn
