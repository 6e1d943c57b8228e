// Reading linker scripts, version scripts and dynamic lists.  The script
// reader is not built yet; what stands here is what the option side needs.
#pragma once

namespace varn {

// The script-side state of a command-line record or of a dynamic list: where
// the definitions of the scripts read go.
class Script_state {
 public:
  Script_state() = default;
  Script_state(const Script_state&) = delete;
  Script_state& operator=(const Script_state&) = delete;
};

}  // namespace varn
