// The program-wide objects that exist before main, defined in one place so
// that they are built in this order (and destroyed in the reverse order).
#include "core/descriptors.h"
#include "core/fileread.h"
#include "core/parameters.h"
#include "options/options.h"
#include "script/script.h"

namespace varn {

Descriptors descriptors;

// The script lexer's keyword tables.
Keyword_table script_keyword_table{script_keyword_rows, 81};
Keyword_table version_script_keyword_table{version_script_keyword_rows, 3};
Keyword_table dynamic_list_keyword_table{dynamic_list_keyword_rows, 1};

namespace {

struct Run_context_initializer {
  Set_parameters_target_once target_once;
  Run_context_initializer() { Run_context::set_target_once(&target_once); }
};

Run_context_initializer run_context_initializer;

}  // namespace

General_options default_option_set;

// Built after the defaults: registration is closed while they are built.
std::vector<options::One_option*> options::option_help_order;

Lock_handle* file_counts_lock = nullptr;
Initialize_lock file_counts_initialize_lock(&file_counts_lock);
std::vector<std::string> files_read_list;

}  // namespace varn
