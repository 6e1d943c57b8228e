// Reading linker scripts, version scripts, dynamic lists and defsym texts:
// the script state that their definitions go to, the per-parse context that
// the lexer, the grammar actions and the script commands share, the lexer
// with its token codes and keyword tables, and the readers that the option
// handlers call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "options/inputs.h"
#include "script/script-sections.h"
#include "script/version_script.h"

namespace varn {

class Expression;
class Input_file_handle;
class Link_command_line;

// The start tokens that select the sub-language of a text; the lexer hands
// one out before the text.  The other token codes are in script_tokens.h.
enum Script_start_token : int {
  PARSING_LINKER_SCRIPT = 355,
  PARSING_VERSION_SCRIPT = 356,
  PARSING_DEFSYM = 357,
  PARSING_DYNAMIC_LIST = 358,
  PARSING_SECTIONS_BLOCK = 359,
  PARSING_SECTION_COMMANDS = 360,
  PARSING_MEMORY_DEF = 361,
};

// The lexer's modes: which characters make up names.
enum Lex_mode : int {
  LEX_MODE_SCRIPT = 0,
  LEX_MODE_EXPRESSION = 1,
  LEX_MODE_VERSION = 2,
  LEX_MODE_DYNAMIC_LIST = 3,
};

// One row of a keyword table, and a table: rows sorted in ascending byte
// order.
struct Keyword_to_parsecode {
  const char* keyword;
  int parsecode;
};

struct Keyword_table {
  const Keyword_to_parsecode* rows;
  int count;
};

extern const Keyword_to_parsecode script_keyword_rows[81];
extern const Keyword_to_parsecode version_script_keyword_rows[3];
extern const Keyword_to_parsecode dynamic_list_keyword_rows[1];

// The three keyword tables, set up before main (core/startup.cc).
extern Keyword_table script_keyword_table;
extern Keyword_table version_script_keyword_table;
extern Keyword_table dynamic_list_keyword_table;

// The token code of the keyword TEXT (LENGTH bytes), or 0.
int lookup_keyword(const Keyword_to_parsecode* rows, int count, const char* text, size_t length);

// The token most recently read.
class Script_token {
 public:
  enum Classification {
    TOKEN_INVALID = 0,
    TOKEN_EOF = 1,
    TOKEN_STRING = 2,
    TOKEN_QUOTED_STRING = 3,
    TOKEN_OPERATOR = 4,
    TOKEN_INTEGER = 5,
  };

  Classification classification() const { return classification_; }
  // The text of a name, quoted string or integer (not NUL-terminated).
  const char* text() const { return text_; }
  size_t length() const { return length_; }
  int opcode() const { return opcode_; }
  int lineno() const { return lineno_; }
  int charpos() const { return charpos_; }
  // The value of an integer token, with its K or M suffix.
  uint64_t integer_value() const;

  void set(Classification classification, const char* text, size_t length, int opcode, int lineno,
           int charpos) {
    classification_ = classification;
    text_ = text;
    length_ = length;
    opcode_ = opcode;
    lineno_ = lineno;
    charpos_ = charpos;
  }

 private:
  Classification classification_ = TOKEN_INVALID;
  const char* text_ = nullptr;
  size_t length_ = 0;
  int opcode_ = 0;
  int lineno_ = 0;
  int charpos_ = 0;
};

// The lexer over one text; the text (NUL-terminated) outlives it.
class Lex {
 public:
  using Mode = Lex_mode;

  // FIRST_TOKEN is handed out before any text.
  Lex(const char* text, size_t length, int first_token)
      : text_(text),
        length_(length),
        current_(text),
        first_token_(first_token),
        line_start_(text) {}
  Lex(const Lex&) = delete;
  Lex& operator=(const Lex&) = delete;

  Mode mode() const { return mode_; }
  void set_mode(Mode mode) { mode_ = mode; }
  // The pending first token, cleared once taken; 0 when none.
  int take_first_token() {
    int token = first_token_;
    first_token_ = 0;
    return token;
  }
  // Reads the next token, skipping blanks and comments.
  const Script_token* next_token();

 private:
  const char* text_;
  size_t length_;
  const char* current_;
  Mode mode_ = LEX_MODE_SCRIPT;
  int first_token_;
  Script_token token_;
  int lineno_ = 1;
  const char* line_start_;
};

// Where the definitions of the scripts read go: one in each command-line
// record, one for dynamic lists.  It owns what its parses made.
class Script_state {
 public:
  Script_state();
  ~Script_state();
  Script_state(const Script_state&) = delete;
  Script_state& operator=(const Script_state&) = delete;

  // Symbol assignments outside any SECTIONS clause.
  std::vector<Script_assignment*>& assignments() { return assignments_; }
  // Names assigned without PROVIDE, and names referenced and not defined.
  std::unordered_set<std::string>& defined_names() { return defined_names_; }
  std::unordered_set<std::string>& referenced_names() { return referenced_names_; }
  // ASSERTs outside any SECTIONS clause.
  std::vector<Script_assertion*>& assertions() { return assertions_; }
  Version_script_info& version_script_info() { return version_script_info_; }
  const Version_script_info& version_script_info() const { return version_script_info_; }
  Sections_clause& sections_clause() { return sections_clause_; }
  const Sections_clause& sections_clause() const { return sections_clause_; }

  // Keeps the tree E (a statement holds it) until the state goes.
  void keep_expression(Expression* e) { expressions_.push_back(e); }

 private:
  std::vector<Script_assignment*> assignments_;
  std::unordered_set<std::string> defined_names_;
  std::unordered_set<std::string> referenced_names_;
  std::vector<Script_assertion*> assertions_;
  Version_script_info version_script_info_;
  Sections_clause sections_clause_;
  std::vector<Expression*> expressions_;
};

// The context of one parse, on the reader's stack: where messages point,
// which settings new inputs get, where definitions go, and the stacks that
// steer the lexer and the version-script language.
struct Script_parse_context {
  Script_parse_context(const char* file_name, const Input_file_settings& settings)
      : filename(file_name), input_settings(settings) {}

  std::string filename;  // "command line" for defsym
  Input_file_settings input_settings;
  bool parsing_defsym = false;
  bool in_group = false;
  bool is_in_sysroot = false;
  bool skip_on_incompatible_target = false;
  bool found_incompatible_target = false;
  Link_command_line* command_line = nullptr;  // null for defsym
  Script_state* script_state = nullptr;
  Version_script_info* version_script_info = nullptr;
  Lex* lex = nullptr;
  // Position of the last token read.
  int lineno = 0;
  int charpos = 0;
  std::vector<Lex::Mode> lex_mode_stack;
  std::vector<int> language_stack;  // Version_script_info::Language
  Input_argument_list* inputs = nullptr;
  Script_info* script_info = nullptr;
};

// Reads the script FILENAME into STATE; true when the file was opened and its
// text accepted.
bool read_script_file(const char* filename, Link_command_line* command_line, Script_state* state,
                      int first_token, Lex::Mode lex_mode);

// The whole text of an opened input file.
void read_script_contents(Input_file_handle* input_file, std::string* contents);

// INCLUDE: reads the named file with FIRST_TOKEN into the command line's
// script state; the including parse goes on whatever the result.
void script_include_file(int first_token, Script_parse_context* context, const char* name,
                         size_t length);

// The handler of the defsym option: parses "SYMBOL=EXPRESSION".
void defsym_option_handler(const char* option, const char* argument,
                           Link_command_line* command_line);

// Runs the grammar over the context's lexer: 0 accepted, 1 aborted, 2
// memory exhausted.
int script_grammar_parse(Script_parse_context* context);

// The lexer-mode stack of a parse.
void push_expression_lex_mode(Script_parse_context* context);
void push_version_lex_mode(Script_parse_context* context);
void pop_lex_mode(Script_parse_context* context);

// The first region of REGIONS (may be null) named exactly NAME (LENGTH bytes).
Memory_region* memory_region_by_name(const std::vector<Memory_region*>* regions, const char* name,
                                     size_t length);

}  // namespace varn
