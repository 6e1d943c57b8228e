// The program-wide objects that exist before main, defined in one place so
// that they are built in this order (and destroyed in the reverse order).
#include "core/parameters.h"
#include "options/options.h"

namespace varn {

namespace {

struct Run_context_initializer {
  Set_parameters_target_once target_once;
  Run_context_initializer() { Run_context::set_target_once(&target_once); }
};

Run_context_initializer run_context_initializer;

}  // namespace

General_options default_option_set;

}  // namespace varn
