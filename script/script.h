// Reading linker scripts, version scripts and dynamic lists.  The script
// reader is not built yet; what stands here is what the option side calls.
#pragma once

namespace varn {

class Link_command_line;

// The script-side state of a command-line record or of a dynamic list: where
// the definitions of the scripts read go.
class Script_state {
 public:
  Script_state() = default;
  Script_state(const Script_state&) = delete;
  Script_state& operator=(const Script_state&) = delete;
};

// The start tokens that select the grammar of a text.
constexpr int PARSING_LINKER_SCRIPT = 355;
constexpr int PARSING_VERSION_SCRIPT = 356;
constexpr int PARSING_DEFSYM = 357;
constexpr int PARSING_DYNAMIC_LIST = 358;

// The lexer's modes.
constexpr int LEX_MODE_SCRIPT = 0;
constexpr int LEX_MODE_EXPRESSION = 1;
constexpr int LEX_MODE_VERSION = 2;
constexpr int LEX_MODE_DYNAMIC_LIST = 3;

// Reads the script FILENAME into STATE; true when the file was opened and its
// text accepted.
bool read_script_file(const char* filename, Link_command_line* command_line, Script_state* state,
                      int first_token, int lex_mode);

// The handler of the defsym option: parses "SYMBOL=EXPRESSION".
void defsym_option_handler(const char* option, const char* argument,
                           Link_command_line* command_line);

}  // namespace varn
