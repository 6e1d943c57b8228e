// Until the script reader is built, every script text is refused.
#include "script/script.h"

#include "core/diagnostics.h"

namespace varn {

bool read_script_file(const char*, Link_command_line*, Script_state*, int, int) { return false; }

void defsym_option_handler(const char*, const char*, Link_command_line*) {
  report_fatal(_("unable to parse script file %s"), "command line");
}

}  // namespace varn
