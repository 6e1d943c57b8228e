// Until the script reader is built, every script text is refused.
#include "script/script.h"

#include "core/diagnostics.h"
#include "script/expression.h"

namespace varn {

Script_state::Script_state() = default;

Script_state::~Script_state() {
  for (Script_assignment* assignment : assignments_) delete assignment;
  for (Script_assertion* assertion : assertions_) delete assertion;
  for (Expression* e : expressions_) Expression::release(e);
}

bool read_script_file(const char*, Link_command_line*, Script_state*, int, Lex::Mode) {
  return false;
}

void defsym_option_handler(const char*, const char*, Link_command_line*) {
  report_fatal(_("unable to parse script file %s"), "command line");
}

}  // namespace varn
