// Reading linker scripts, version scripts, dynamic lists and defsym texts:
// the script state that their definitions go to, the per-parse context that
// the lexer, the grammar actions and the script commands share, the lexer
// with its token codes and keyword tables, and the readers that the option
// handlers call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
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
class Link_symbol_table;
class Output_layout;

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
  // The value of an integer token, with its K or M suffix.  *IS_VALID, when
  // given, tells whether the digits were a number in their base.
  uint64_t integer_value(bool* is_valid = nullptr) const;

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

  // The last pass over what the scripts define, once addresses are set: the
  // SECTIONS elements in order from dot 0 (assignments, dot moves and every
  // assertion inside the clause, each with the dot where it stands), then
  // the assertions outside any clause, which have no dot.
  void finalize_symbols(Link_symbol_table* symtab, const Output_layout* layout);

  // Keeps the tree E (a statement holds it) until the state goes.
  void keep_expression(Expression* e) { expressions_.push_back(e); }
  // Keeps TEXT (from malloc), which option values may point into, until the
  // state goes.
  void keep_text(char* text) { texts_.push_back(text); }

 private:
  std::vector<Script_assignment*> assignments_;
  std::unordered_set<std::string> defined_names_;
  std::unordered_set<std::string> referenced_names_;
  std::vector<Script_assertion*> assertions_;
  Version_script_info version_script_info_;
  Sections_clause sections_clause_;
  std::vector<Expression*> expressions_;
  std::vector<char*> texts_;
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
  // The files the script names, made by the first that it adds.
  std::unique_ptr<Input_argument_list> inputs;
  Script_info* script_info = nullptr;
};

// Reads the script FILENAME into STATE; true when the file was opened and its
// text accepted without any error (an invalid character, a failed INCLUDE
// and every other error reported while reading make it false).  A failed
// read leaves no SECTIONS clause or output section open that it opened.
bool read_script_file(const char* filename, Link_command_line* command_line, Script_state* state,
                      int first_token, Lex::Mode lex_mode);

// The whole text of an opened input file.
void read_script_contents(Input_file_handle* input_file, std::string* contents);

// INCLUDE: reads the named file with FIRST_TOKEN into the command line's
// script state; false, reported, when it could not be read or parsed, and
// the including read then fails too.
bool script_include_file(int first_token, Script_parse_context* context, const char* name,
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

// The commands that the grammar's actions hand their results to.  Texts are
// {pointer, length} pairs into the script text; whoever keeps one copies it.
// Every finished expression tree passed here is kept by the script state.

// INPUT and GROUP files, and "-lNAME" library elements.
void script_add_file(Script_parse_context* context, const char* name, size_t length);
void script_add_library(Script_parse_context* context, const char* name, size_t length);
// GROUP's brackets, and AS_NEEDED's.
void script_start_group(Script_parse_context* context);
void script_end_group(Script_parse_context* context);
void script_start_as_needed(Script_parse_context* context);
void script_end_as_needed(Script_parse_context* context);
// One option word, processed as a one-word command line; always 0.
int script_parse_option(Script_parse_context* context, const char* option, size_t length);
void script_set_entry(Script_parse_context* context, const char* name, size_t length);
void script_add_search_dir(Script_parse_context* context, const char* directory, size_t length);
// TARGET: the input format of the files named after it.
void script_set_target(Script_parse_context* context, const char* name, size_t length);
// 0 when the parse is to be aborted for an incompatible target.
int check_output_format(Script_parse_context* context, const char* name, size_t length);

// Symbol assignments ("." is the location counter), references and
// assertions.
void add_symbol_assignment(Script_state* state, const char* name, size_t length, bool is_defsym,
                           Expression* value, bool provide, bool hidden);
void script_add_symbol_reference(Script_state* state, const char* name, size_t length);
void script_add_assertion(Script_parse_context* context, Expression* check, const char* message,
                          size_t length);

// The SECTIONS clause and its output-section statements.
void script_start_sections(Script_parse_context* context);
void script_finish_sections(Script_parse_context* context);
void script_start_output_section(Script_parse_context* context, const char* name, size_t length,
                                 const Section_header_info& header);
// Frees the trailer's program-header list.
void script_finish_output_section(Script_parse_context* context,
                                  const Section_trailer_info& trailer);
// DATA_TOKEN is the token of BYTE, SHORT, LONG, QUAD or SQUAD.
void script_add_data(Script_parse_context* context, int data_token, Expression* value);
void script_add_fill(Script_parse_context* context, Expression* value);
// Frees the description's lists.
void add_input_section(Script_parse_context* context, const Input_section_desc& desc, bool keep);
// A section type other than NOLOAD is reported as unsupported.
int script_section_type(Script_parse_context* context, int section_type);
// The sort kind of SORT_BY_NAME (SORT_BY_NAME_TOKEN true) or
// SORT_BY_ALIGNMENT around a pattern of sort kind INNER.
int script_wrap_sort(Script_parse_context* context, bool sort_by_name_token, int inner);
// "> REGION" (SET_ADDRESS) and "AT> REGION" of the last output section.
void set_memory_region(Script_parse_context* context, const char* name, size_t length,
                       bool set_address);

// MEMORY and PHDRS.
void script_add_memory_region(Script_parse_context* context, const char* name, size_t length,
                              int attributes, Expression* origin, Expression* region_length);
int script_parse_memory_attr(Script_parse_context* context, const char* attributes, size_t length,
                             bool negated);
void script_add_phdr(Script_parse_context* context, const char* name, size_t length, uint32_t type,
                     const Phdr_info& info);
uint32_t script_phdr_string_to_type(Script_parse_context* context, const char* name, size_t length);
// A PHDRS word before INNER: "FILEHDR", or "FLAGS" with (HAS_FLAGS) FLAGS.
Phdr_info script_phdr_word(Script_parse_context* context, const char* word, size_t length,
                           bool has_flags, uint32_t flags, const Phdr_info& inner);

// Lists of the grammar; the grammar frees them.
std::vector<Wildcard_section>* new_section_pattern_list(const Wildcard_section& section);
std::vector<std::string>* new_string_list(const char* text, size_t length);
std::vector<std::string>* string_list_append(std::vector<std::string>* list, const char* text,
                                             size_t length);

// The expressions that are rewrites into ordinary nodes, or that look at
// the script state.
Expression* script_exp_origin(Script_parse_context* context, const char* name, size_t length);
Expression* script_exp_length(Script_parse_context* context, const char* name, size_t length);
Expression* script_exp_constant(const char* name, size_t length);
Expression* script_exp_data_segment_align(Script_parse_context* context, Expression* maxpagesize,
                                          Expression* commonpagesize);
Expression* script_exp_data_segment_relro_end(Script_parse_context* context, Expression* offset,
                                              Expression* value);
Expression* script_exp_segment_start(Script_parse_context* context, const char* name, size_t length,
                                     Expression* default_value);
// A name in an expression: a reference (unless ".") and its node.
Expression* script_exp_name(Script_parse_context* context, const char* name, size_t length);
// NODE, an operator node an action has just made, when its tree is no
// deeper than max_expression_depth and its walk no longer than
// max_expression_nodes; otherwise the error with the context's position,
// NODE (with its operands) freed, and null: the parse must stop.
Expression* script_exp_bounded(Script_parse_context* context, Expression* node);

// Version scripts and dynamic lists, over the context's version-script
// information.
Version_tree* new_version_tree(Script_parse_context* context, const Version_expression_list* global,
                               const Version_expression_list* local);
Version_expression_list* add_version_expression(Script_parse_context* context,
                                                Version_expression_list* list, const char* pattern,
                                                size_t length, bool exact_match);
// Moves the patterns of INNER (an extern block) to the end of OUTER.
Version_expression_list* merge_version_expressions(Version_expression_list* outer,
                                                   Version_expression_list* inner);
Version_dependency_list* add_version_dependency(Script_parse_context* context,
                                                Version_dependency_list* list, const char* name,
                                                size_t length);
void push_version_language(Script_parse_context* context, const char* name, size_t length);
void pop_language(Script_parse_context* context);
// TAG may be null: the anonymous version.
void script_register_vers_node(Script_parse_context* context, const char* tag, size_t length,
                               Version_tree* tree, const Version_dependency_list* dependencies);
// The start of a VERSION clause of a linker script.
void script_start_version(Script_parse_context* context);

// The name of the token CODE in the parser's messages.
const char* script_token_name(int code);

// A positioned error at the context's last token: "FILE:LINE:COLUMN: TEXT".
void report_script_error(const Script_parse_context* context, const char* text);

}  // namespace varn
