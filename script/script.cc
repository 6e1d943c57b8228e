// Reading scripts: the readers of script files and of defsym texts, the
// lexer-mode stack, and the commands that the grammar's actions call.
#include "script/script.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/diagnostics.h"
#include "core/dirsearch.h"
#include "core/parameters.h"
#include "options/options.h"
#include "script/expression.h"
#include "script/script_tokens.h"

namespace varn {

namespace {

// These sites are compile-time constants because check_failed takes its site as a template
// argument, as script_add_data shows; VARN_CHECK gets them as a plain second argument.
constexpr Check_site define_symbol_inputs_site{"script/script.cc", 1198, "define_symbol"};
constexpr Check_site include_command_line_site{"script/script.cc", 1262, "script_include_file"};
constexpr Check_site pop_lex_mode_site{"script/script.cc", 2648, "pop_lex_mode"};
constexpr Check_site add_file_sysroot_site{"script/script.cc", 2730, "script_add_file"};
constexpr Check_site parse_option_copy_site{"script/script.cc", 2812, "script_parse_option"};
constexpr Check_site assignment_defsym_site{"script/script.cc", 2924, "add_symbol_assignment"};
constexpr Check_site add_data_site{"script/script.cc", 3056, "script_add_data"};
constexpr Check_site pop_language_site{"script/script.cc", 3302, "pop_language"};
constexpr Check_site register_vers_node_site{"script/script.cc", 3318, "script_register_vers_node"};
constexpr Check_site set_memory_region_site{"script/script-sections.cc", 3912, "set_memory_region"};

// INCLUDEs open inside INCLUDEs; a file that includes itself would never
// end, so the nesting is bounded.
constexpr int max_include_depth = 32;
// Shared by nested script_include_file calls across their separate parse contexts, since a context
// knows nothing of the reads around it. It is back at zero once the outermost INCLUDE is done.
int include_depth = 0;

std::string text_of(const char* text, size_t length) { return std::string(text, length); }

// Names from the grammar come as pointer and length. Comparing the lengths first keeps memcmp
// inside both texts and rejects mere prefixes: "PT_LO" does not match "PT_LOAD".
bool text_is(const char* text, size_t length, const char* word) {
  return length == strlen(word) && memcmp(text, word, length) == 0;
}

// The path under which NAME is opened: as given when absolute, else the
// first of "./NAME" and DIR/NAME for each library directory that exists.
std::string locate_script_file(const char* name, Link_command_line* command_line) {
  if (name[0] == '/') return name;
  // The current directory goes in first, so a file there wins over one of the same name in a
  // library directory.
  std::vector<std::string> candidates{std::string("./") + name};
  if (command_line != nullptr)
    for (const Search_directory& directory : command_line->options().library_path.value)
      candidates.push_back(directory.name + "/" + name);
  for (const std::string& candidate : candidates) {
    struct stat64 status;
    // stat64 succeeds for a directory too, so a match here may still be unreadable;
    // read_script_file tests for that itself.
    if (stat64(candidate.c_str(), &status) == 0) return candidate;
  }
  // With no candidate found the name goes back as written, and the open in read_script_file is
  // left to fail on it.
  return name;
}

// The list is made on first use, so a script that names no inputs leaves the pointer null. Code
// that looks at the inputs afterwards must test for null before it tests for empty.
Input_argument_list* ensure_inputs(Script_parse_context* context) {
  if (!context->inputs) context->inputs = std::make_unique<Input_argument_list>();
  return context->inputs.get();
}

void add_input_file(Script_parse_context* context, Input_file_spec& spec) {
  Input_argument& argument = ensure_inputs(context)->add_file(spec);
  argument.set_script_info(context->script_info);
}

// Keeps a tree that a statement now holds (nothing for none).
void keep(Script_state* state, Expression* e) {
  // The state takes over one reference here and gives it up in its destructor. Null is let through
  // because optional parts of a statement, such as a section's load address, may be absent.
  if (e != nullptr) state->keep_expression(e);
}

Sections_clause& clause_of(Script_parse_context* context) {
  return context->script_state->sections_clause();
}

}  // namespace

Script_state::Script_state() = default;

// One dot, starting at zero, is handed by address through the elements in script order, so an
// element sees the location its predecessors left. The assertions written outside SECTIONS are
// checked after that walk, when the elements' symbols have been dealt with.
void Script_state::finalize_symbols(Link_symbol_table* symtab, const Output_layout* layout) {
  uint64_t dot = 0;
  if (sections_clause_.elements() != nullptr)
    for (Sections_element* element : *sections_clause_.elements())
      element->finalize_symbols(symtab, layout, &dot);
  for (const Script_assertion* assertion : assertions_)
    assertion->check_at(symtab, layout, false, 0, nullptr);
}

// Expressions are released rather than deleted because their trees may be shared, for example
// between a region and an ORIGIN use. The texts come from strndup and so need free. Statements go
// first, as they point into the expressions.
Script_state::~Script_state() {
  for (Script_assignment* assignment : assignments_) delete assignment;
  for (Script_assertion* assertion : assertions_) delete assertion;
  for (Expression* e : expressions_) Expression::release(e);
  for (char* text : texts_) free(text);
}

// Reading.

bool read_script_file(const char* filename, Link_command_line* command_line, Script_state* state,
                      int first_token, Lex::Mode lex_mode) {
  // Without a command line the default options stand in, so a script can be read on its own.
  Input_file_settings settings =
      command_line != nullptr ? command_line->settings() : Input_file_settings(default_option_set);
  // A script is text whatever format the inputs around it have.
  Input_file_settings open_settings = settings;
  // Changed in the copy alone: the parse context below gets the unchanged settings, so files named
  // by the script keep the format that was in force around it.
  if (open_settings.input_format == 1) open_settings.input_format = 0;
  std::string path = locate_script_file(filename, command_line);
  // A directory opens but cannot be read; that fails the read, not the run.
  struct stat64 status;
  if (stat64(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
    report_error(_("cannot read %s: %s"), path.c_str(), strerror(EISDIR));
    return false;
  }
  Input_file_spec spec(path, 0, "", false, open_settings);
  Input_file_handle handle(&spec);
  Search_path_list search_path;
  int index = 0;
  // Nothing in the state has been touched yet, so this early return needs no undoing.
  if (!handle.open(&search_path, all_ones_task(), &index)) return false;

  std::string contents;
  read_script_contents(&handle, &contents);

  Lex lex(contents.c_str(), contents.size(), first_token);
  lex.set_mode(lex_mode);

  // Every error of this read, its INCLUDEs' included, fails it.
  const int errors_before = errors_so_far();
  Sections_clause& clause = state->sections_clause();
  // A nested read may start inside a clause that the including script opened. Saving this state,
  // instead of assuming a closed one, lets a failed INCLUDE return the outer script to where it
  // was.
  const Sections_clause::Open_state open_before = clause.open_state();

  // The context gets the name as written, not the path found. Messages show that name, and
  // script_add_file takes the script's directory from it.
  Script_parse_context context(filename, settings);
  context.is_in_sysroot = handle.is_in_sysroot();
  context.command_line = command_line;
  context.script_state = state;
  context.version_script_info = &state->version_script_info();
  context.lex = &lex;
  // Both stacks start with one entry. add_version_expression reads the top of the language stack
  // without a check, so the C entry at the bottom must be there before the parse begins.
  context.lex_mode_stack.push_back(lex_mode);
  context.language_stack.push_back(Version_script_info::LANGUAGE_C);

  int result = script_grammar_parse(&context);
  // Done before the result is looked at, so a failed parse gives the file up as well.
  handle.file().unlock(all_ones_task());

  // The link these files were meant for is not what reads the script.
  if (result == 0 && context.inputs && !context.inputs->arguments().empty())
    report_error(_("%s: files named by INPUT, GROUP or a library in this script are not supported"),
                 filename);
  // The parser's result alone is not enough: many actions report an error and let the parse go on,
  // such as an unknown memory attribute, and the grammar can then still end with 0.
  const bool met_error = errors_so_far() != errors_before;
  if (result == 0 && !met_error) return true;
  // What the failed read opened and left half-read is closed again, so
  // that a later read does not build on it.
  clause.restore_open_state(open_before);
  return false;
}

// Copies the file in pieces of at most 8192 bytes: a file of 20000 bytes is read as 8192, 8192 and
// 3616. An empty file skips the loop and leaves the string empty, since any former contents are
// cleared first.
void read_script_contents(Input_file_handle* input_file, std::string* contents) {
  File_read& file = input_file->file();
  uint64_t size = file.filesize();
  contents->clear();
  contents->reserve(size);
  unsigned char buffer[8192];
  for (uint64_t offset = 0; offset < size;) {
    // The smaller of the buffer and what is left, so the last read does not run past the size
    // taken at the start.
    uint64_t chunk = std::min<uint64_t>(sizeof buffer, size - offset);
    file.read_range(offset, chunk, buffer);
    contents->append(reinterpret_cast<const char*>(buffer), chunk);
    offset += chunk;
  }
}

// The included file is read by a full read_script_file call with its own lexer and context, but
// into the command line's Script_state, so its statements join those read before. The caller picks
// the first token and so the grammar rule to start from, while the lexer starts in script mode
// whatever mode the including script is in.
bool script_include_file(int first_token, Script_parse_context* context, const char* name,
                         size_t length) {
  VARN_CHECK(context->command_line != nullptr, include_command_line_site);
  std::string file_name = text_of(name, length);
  // Depths 0 to 31 pass, so 32 INCLUDEs may be open at once and the one after them is refused. The
  // test comes before the count is raised, so a refusal leaves the count as it was.
  if (include_depth >= max_include_depth) {
    report_error(_("%s:%d:%d: INCLUDE of %s nested too deeply"), context->filename.c_str(),
                 context->lineno, context->charpos, file_name.c_str());
    return false;
  }
  // There is no return between the raise and the drop, so a failed read leaves the count balanced
  // too.
  ++include_depth;
  // The opener or the included read has reported what went wrong.
  bool is_read =
      read_script_file(file_name.c_str(), context->command_line,
                       &context->command_line->script_state(), first_token, LEX_MODE_SCRIPT);
  --include_depth;
  return is_read;
}

namespace {

// Parses one definition with the script grammar, without a file: PARSING_DEFSYM as first token
// selects the rule, and the lexer starts in expression mode. The result lands in the command
// line's Script_state beside what scripts define. The text can name no input files, which is
// checked after a successful parse.
void define_symbol(Link_command_line* command_line, const char* definition) {
  Lex lex(definition, strlen(definition), PARSING_DEFSYM);
  lex.set_mode(LEX_MODE_EXPRESSION);

  Script_parse_context context("command line", Input_file_settings(default_option_set));
  context.parsing_defsym = true;
  context.script_state = &command_line->script_state();
  context.version_script_info = &context.script_state->version_script_info();
  context.lex = &lex;
  // Matches the mode set on the lexer, so the stack's bottom entry is the mode the parse began in.
  context.lex_mode_stack.push_back(LEX_MODE_EXPRESSION);
  context.language_stack.push_back(Version_script_info::LANGUAGE_C);

  // The parser has reported whatever went wrong.
  if (script_grammar_parse(&context) == 0)
    VARN_CHECK(!context.inputs || context.inputs->arguments().empty(), define_symbol_inputs_site);
}

}  // namespace

void defsym_option_handler(const char*, const char* argument, Link_command_line* command_line) {
  define_symbol(command_line, argument);
}

// The lexer-mode stack.

void push_expression_lex_mode(Script_parse_context* context) {
  // The mode in force is saved before the switch, so pushes nest: an expression inside a version
  // block returns to version mode. Each push needs one pop_lex_mode from the grammar.
  context->lex_mode_stack.push_back(context->lex->mode());
  context->lex->set_mode(LEX_MODE_EXPRESSION);
}

void push_version_lex_mode(Script_parse_context* context) {
  context->lex_mode_stack.push_back(context->lex->mode());
  context->lex->set_mode(LEX_MODE_VERSION);
}

void pop_lex_mode(Script_parse_context* context) {
  // The stack holds one entry more than the pushes, put there when the context was set up. The
  // check therefore catches a pop without a push only once that entry is gone as well.
  VARN_CHECK(!context->lex_mode_stack.empty(), pop_lex_mode_site);
  context->lex->set_mode(context->lex_mode_stack.back());
  context->lex_mode_stack.pop_back();
}

void report_script_error(const Script_parse_context* context, const char* text) {
  // Reporting does not stop the parse; read_script_file fails the read afterwards through the
  // error count.
  report_error(_("%s:%d:%d: %s"), context->filename.c_str(), context->lineno, context->charpos,
               text);
}

// Input files and options.

void script_add_file(Script_parse_context* context, const char* name, size_t length) {
  std::string file_name = text_of(name, length);
  std::string extra_search_path = ".";
  // An empty name is handled as relative, because reading index 0 of an empty std::string gives a
  // null character.
  if (file_name[0] == '/') {
    // A script inside the sysroot means its absolute names relative to that root: with sysroot
    // "/sr", "/lib/a.o" becomes "/sr/lib/a.o". In a script elsewhere the name stays as it is.
    if (context->is_in_sysroot) {
      const char* sysroot = Run_context::options().sysroot.value;
      VARN_CHECK(sysroot != nullptr && sysroot[0] != '\0', add_file_sysroot_site);
      file_name = sysroot + file_name;
    }
  } else {
    // A relative name is looked for beside the script first.
    size_t slash = context->filename.rfind('/');
    // The slash is kept: "dir/x.ld" gives "dir/". A script name without a slash leaves the path at
    // ".".
    if (slash != std::string::npos) extra_search_path = context->filename.substr(0, slash + 1);
  }
  // The settings are taken as they stand now, so TARGET and AS_NEEDED affect the files named after
  // them and not those before.
  Input_file_spec spec(file_name, 0, extra_search_path, false, context->input_settings);
  add_input_file(context, spec);
}

void script_add_library(Script_parse_context* context, const char* name, size_t length) {
  std::string library = text_of(name, length);
  // The emptiness test must come first, since the second test looks at a character of the name.
  if (library.empty() || library[0] != 'l')
    report_error(_("library name must be prefixed with -l"));
  // The name arrives with its "l" but without the dash, so "lm" is looked up as "m".
  Input_file_spec spec(library.substr(1), 1, "", false, context->input_settings);
  add_input_file(context, spec);
}

void script_start_group(Script_parse_context* context) {
  // Start and end test the same flag, which neither changes, so inside a group both are skipped
  // and open_group stays paired with close_group.
  if (context->in_group) return;
  ensure_inputs(context)->open_group();
}

void script_end_group(Script_parse_context* context) {
  if (context->in_group) return;
  ensure_inputs(context)->close_group();
}

void script_start_as_needed(Script_parse_context* context) {
  // Takes effect through input_settings, which script_add_file and script_add_library pass to the
  // specs they build.
  context->input_settings.as_needed = true;
}

// Not the value before AS_NEEDED: off.
void script_end_as_needed(Script_parse_context* context) {
  context->input_settings.as_needed = false;
}

// Applies one word to the command line's options: it is tried as a long option first and then as a
// run of short ones. The word must carry its own value, as a short option does not look to a
// following word. Both normal ends return 0, the ignored case included.
int script_parse_option(Script_parse_context* context, const char* option, size_t length) {
  Link_command_line* command_line = context->command_line;
  if (command_line == nullptr) {
    report_warning(
        _("%s:%d:%d: ignoring command OPTION; OPTION is only valid for scripts specified via "
          "-T/--script"),
        context->filename.c_str(), context->lineno, context->charpos);
    // Cleared even though the option is ignored: the command has been met, so a later
    // check_output_format no longer asks for the script to be skipped.
    context->skip_on_incompatible_target = false;
    return 0;
  }

  char* copy = strndup(option, length);
  // strndup returns null when memory runs out, and the copy is read right below.
  VARN_CHECK(copy != nullptr, parse_option_copy_site);
  // The option's value may point into the word.
  command_line->script_state().keep_text(copy);
  const char* word = copy;
  General_options* record = &command_line->options();

  if (strcmp(word, "--") == 0) {
    // Nothing to do.
  } else if (word[0] != '-') {
    options::report_option_usage_error("unknown option", word);
  } else {
    const char* argument = nullptr;
    int index = 0;
    options::One_option* found = options::lookup_long_option(&word, 1, false, &argument, &index);
    if (found != nullptr) {
      found->option_object->parse_argument(word, argument, command_line, record);
    } else {
      // A run of short options.
      for (const char* p = word + 1; *p != '\0';) {
        char c = *p++;
        // The rest of the word is looked up as a long option of its own, so "-znow" looks for
        // "now". That uses up the word, hence the break.
        if (c == 'z') {
          if (*p == '\0') options::report_option_usage_error("missing argument", word);
          const char* z_word = p;
          int z_index = 0;
          options::One_option* z_option =
              options::lookup_long_option(&z_word, 1, false, &argument, &z_index);
          if (z_option == nullptr) options::report_option_usage_error("unknown -z option", p);
          z_option->option_object->parse_argument(word, argument, command_line, record);
          break;
        }
        // Bytes above 127 turn negative here, and the test for a positive code keeps them and zero
        // from being used as a table index.
        signed char code = static_cast<signed char>(c);
        options::One_option* short_option = code > 0 ? options::short_option_table[code] : nullptr;
        if (short_option == nullptr) options::report_option_usage_error("unknown option", word);
        bool finished;
        // A help_argument marks an option that takes a value. The rest of the word comes first,
        // then the default text if the value is optional; with neither, it is a usage error.
        if (short_option->help_argument != nullptr) {
          if (*p != '\0')
            argument = p;
          else if (short_option->argument_optional)
            argument = short_option->default_text;
          else
            options::report_option_usage_error("missing argument", word);
          finished = true;
        } else {
          argument = nullptr;
          // Without a value the run goes on until the word is used up.
          finished = *p == '\0';
        }
        short_option->option_object->parse_argument(word, argument, command_line, record);
        if (finished) break;
      }
    }
  }
  context->skip_on_incompatible_target = false;
  return 0;
}

// ENTRY(start) is handled as the option --entry=start. With no command line, script_parse_option
// gives its warning about OPTION and nothing is set.
void script_set_entry(Script_parse_context* context, const char* name, size_t length) {
  std::string option = "--entry=" + text_of(name, length);
  script_parse_option(context, option.c_str(), option.size());
}

void script_add_search_dir(Script_parse_context* context, const char* directory, size_t length) {
  // Tested here although script_parse_option tests it again: the warning should name SEARCH_DIR,
  // and the nostdlib test below needs a command line.
  if (context->command_line == nullptr) {
    report_warning(
        _("%s:%d:%d: ignoring SEARCH_DIR; SEARCH_DIR is only valid for scripts specified via "
          "-T/--script"),
        context->filename.c_str(), context->lineno, context->charpos);
    return;
  }
  // With nostdlib set, directories named by scripts are dropped without a message.
  if (context->command_line->options().nostdlib.value) return;
  std::string option = "-L" + text_of(directory, length);
  script_parse_option(context, option.c_str(), option.size());
}

void script_set_target(Script_parse_context* context, const char* name, size_t length) {
  // Changes the settings for input files named from here on; specs already built keep theirs.
  context->input_settings.input_format = parse_input_format(text_of(name, length).c_str());
}

// Returns 1 to go on and 0 to have the script skipped. A name fits when its target is known and
// either no target has been chosen yet or it is the chosen one. A name that does not fit still
// gives 1 once skip_on_incompatible_target is off, which commands such as SECTIONS, PHDRS, ASSERT
// and OPTION see to.
int check_output_format(Script_parse_context* context, const char* name, size_t length) {
  Target* target = Run_context::find_target_by_format_name(text_of(name, length).c_str());
  bool compatible =
      target != nullptr && (!Run_context::target_valid() || &Run_context::target() == target);
  if (compatible || !context->skip_on_incompatible_target) return 1;
  context->found_incompatible_target = true;
  return 0;
}

// Assignments, references and assertions.

void add_symbol_assignment(Script_state* state, const char* name, size_t length, bool is_defsym,
                           Expression* value, bool provide, bool hidden) {
  // Done before any branch, so the tree has an owner whichever statement comes to point to it.
  keep(state, value);
  Sections_clause& clause = state->sections_clause();
  Output_section_definition* section = clause.current_output_section();

  // Dot is the location counter, not a symbol, so it leaves before the name bookkeeping at the
  // end. A PROVIDE around it is reported, but the assignment is still stored and the parse goes
  // on.
  if (length == 1 && name[0] == '.') {
    if (provide || hidden) report_error(_("invalid use of PROVIDE for dot symbol"));
    if (section != nullptr) {
      section->add_element(new Output_section_element_dot_assignment(value));
    } else {
      // A dot assignment outside any clause counts as inside one.
      if (clause.elements() == nullptr) {
        // Made only when no elements exist; a dot assignment after an earlier SECTIONS clause is
        // appended to that clause's elements. Marking the clause as seen also satisfies later
        // tests, such as those in set_memory_region and script_exp_data_segment_align.
        clause.ensure_elements();
        clause.set_saw_sections_clause();
      }
      clause.elements()->push_back(new Sections_element_dot_assignment(value));
    }
    return;
  }

  // The place decides the type: outside SECTIONS the state's own list, inside an output section
  // that section's elements, and otherwise the clause's elements. This keeps assignments in order
  // with the sections around them.
  if (!clause.in_sections_clause()) {
    state->assignments().push_back(
        new Script_assignment(name, length, is_defsym, value, provide, hidden));
  } else {
    // A defsym text is parsed on its own, outside any clause, so a defsym here means the clause
    // was left open.
    VARN_CHECK(!is_defsym, assignment_defsym_site);
    if (section != nullptr)
      section->add_element(
          new Output_section_element_assignment(name, length, value, provide, hidden));
    else
      clause.ensure_elements()->push_back(
          new Sections_element_assignment(name, length, value, provide, hidden));
  }

  // A PROVIDE may end up not defining its symbol, so its name is left out. Otherwise the name
  // moves from one set to the other: after "a = b;" b is referenced, and a following "b = 1;"
  // erases it there and records it as defined.
  if (!provide) {
    std::string symbol = text_of(name, length);
    state->defined_names().insert(symbol);
    state->referenced_names().erase(symbol);
  }
}

void script_add_symbol_reference(Script_state* state, const char* name, size_t length) {
  if (length == 1 && name[0] == '.') return;
  std::string symbol = text_of(name, length);
  // Together with the erase in add_symbol_assignment this keeps the two sets apart: a name the
  // script has defined does not come back as a reference.
  if (state->defined_names().count(symbol) != 0) return;
  state->referenced_names().insert(symbol);
}

void script_add_assertion(Script_parse_context* context, Expression* check, const char* message,
                          size_t length) {
  Script_state* state = context->script_state;
  // The assertion is then filed by the same three-way choice as an assignment. Inside SECTIONS it
  // keeps its place among the elements; outside, finalize_symbols checks it after them.
  keep(state, check);
  Sections_clause& clause = state->sections_clause();
  if (clause.in_sections_clause()) {
    if (clause.current_output_section() != nullptr)
      clause.current_output_section()->add_element(
          new Output_section_element_assertion(check, message, length));
    else
      clause.ensure_elements()->push_back(new Sections_element_assertion(check, message, length));
  } else {
    state->assertions().push_back(new Script_assertion(check, message, length));
  }
  context->skip_on_incompatible_target = false;
}

// SECTIONS.

void script_start_sections(Script_parse_context* context) {
  clause_of(context).start_sections();
  context->skip_on_incompatible_target = false;
}

void script_finish_sections(Script_parse_context* context) { clause_of(context).finish_sections(); }

void script_start_output_section(Script_parse_context* context, const char* name, size_t length,
                                 const Section_header_info& header) {
  Script_state* state = context->script_state;
  // The header merely carries these pointers, and parts the script left out are null, which keep
  // lets through.
  keep(state, header.address);
  keep(state, header.load_address);
  keep(state, header.align);
  keep(state, header.subalign);
  state->sections_clause().start_output_section(name, length, header);
}

void script_finish_output_section(Script_parse_context* context,
                                  const Section_trailer_info& trailer) {
  keep(context->script_state, trailer.fill);
  clause_of(context).finish_output_section(trailer);
  // The list belongs to this call and is freed once finish_output_section has taken what it needs,
  // so the clause must not hold on to the pointer.
  delete trailer.phdrs;
}

// Turns the data keyword into a size and a signedness. QUAD and SQUAD are both 8 bytes wide and
// differ in the sign flag; QUAD is the one unsigned case here.
void script_add_data(Script_parse_context* context, int data_token, Expression* value) {
  int size;
  bool is_signed;
  switch (data_token) {
    case BYTE:
      size = 1;
      is_signed = true;
      break;
    case SHORT:
      size = 2;
      is_signed = true;
      break;
    case LONG:
      size = 4;
      is_signed = true;
      break;
    case QUAD:
      size = 8;
      is_signed = false;
      break;
    case SQUAD:
      size = 8;
      is_signed = true;
      break;
    default:
      // Another token is a mistake in the grammar's action, not in the script, so it fails a check
      // instead of being reported as a script error.
      check_failed<add_data_site>();
  }
  keep(context->script_state, value);
  clause_of(context).add_data(size, is_signed, value);
}

void script_add_fill(Script_parse_context* context, Expression* value) {
  keep(context->script_state, value);
  clause_of(context).add_fill(value);
}

// The bool parameter hides the helper function of the same name inside this body.
void add_input_section(Script_parse_context* context, const Input_section_desc& desc, bool keep) {
  clause_of(context).add_input_section(desc, keep);
  // Both lists pass to this call and end here, so the clause has to copy what it wants from them;
  // deleting a null list does nothing.
  delete desc.sections;
  delete desc.exclude;
}

int script_section_type(Script_parse_context* context, int section_type) {
  // Indexed directly by the section type. The two leading nulls fill the places of types 0 and 1,
  // which are accepted without a report.
  static const char* const unsupported[] = {
      nullptr,
      nullptr,
      "DSECT section type is unsupported",
      "COPY section type is unsupported",
      "INFO section type is unsupported",
      "OVERLAY section type is unsupported",
  };
  if (section_type >= 2 && section_type <= 5)
    report_script_error(context, unsupported[section_type]);
  // The type goes back unchanged even after a report, so the grammar can go on while the error
  // count fails the read.
  return section_type;
}

int script_wrap_sort(Script_parse_context* context, bool sort_by_name_token, int inner) {
  // Kinds: 0 none, 1 name, 2 alignment, 3 name then alignment, 4 alignment
  // then name, 5 init priority.
  static const int by_name[] = {1, 1, 3, 3, 3};
  // Both tables are indexed by the inner kind, and the outer sort becomes the first key. Alignment
  // inside name looks up by_name[2] and gives 3; name inside alignment looks up by_alignment[1]
  // and gives 4. Wrapping a sort in its own kind changes nothing, as by_name[1] is 1.
  static const int by_alignment[] = {2, 4, 2, 4, 4};
  // Kind 5 has no entry in the tables, so it must be turned away before the lookup; it is returned
  // as it came.
  if (inner < 0 || inner > 4) {
    report_error(_("%s:%d:%d: %s may not enclose SORT_BY_INIT_PRIORITY"), context->filename.c_str(),
                 context->lineno, context->charpos,
                 sort_by_name_token ? "SORT_BY_NAME" : "SORT_BY_ALIGNMENT");
    return inner;
  }
  return sort_by_name_token ? by_name[inner] : by_alignment[inner];
}

void set_memory_region(Script_parse_context* context, const char* name, size_t length,
                       bool set_address) {
  // Ties a region to the clause's newest element, so this must be called before the next element
  // is added. The region must already be declared, since the lookup happens at once.
  Sections_clause& clause = clause_of(context);
  if (!clause.saw_sections_clause()) {
    report_error(_("%s:%d:%d: MEMORY region '%.*s' referred to outside of SECTIONS clause"),
                 context->filename.c_str(), context->lineno, context->charpos,
                 static_cast<int>(length), name);
    return;
  }
  Memory_region* region = memory_region_by_name(clause.memory_regions(), name, length);
  if (region == nullptr) {
    report_error(_("%s:%d:%d: MEMORY region '%.*s' not declared"), context->filename.c_str(),
                 context->lineno, context->charpos, static_cast<int>(length), name);
    return;
  }
  VARN_CHECK(clause.elements() != nullptr && !clause.elements()->empty(), set_memory_region_site);
  clause.elements()->back()->set_memory_region(region, set_address);
}

Memory_region* memory_region_by_name(const std::vector<Memory_region*>* regions, const char* name,
                                     size_t length) {
  // No list means no MEMORY command so far, which callers see as an unknown name. When a name
  // occurs twice, the earlier region is found.
  if (regions == nullptr) return nullptr;
  for (Memory_region* region : *regions)
    if (text_is(name, length, region->name().c_str())) return region;
  return nullptr;
}

// MEMORY and PHDRS.

void script_add_memory_region(Script_parse_context* context, const char* name, size_t length,
                              int attributes, Expression* origin, Expression* region_length) {
  Script_state* state = context->script_state;
  // The state holds these trees for the region; region_expression later hands out shared
  // references to them.
  keep(state, origin);
  keep(state, region_length);
  std::vector<Memory_region*>* regions = state->sections_clause().ensure_memory_regions();
  // Lookups go on finding the first.
  if (memory_region_by_name(regions, name, length) != nullptr)
    report_error(_("region '%.*s' already defined"), static_cast<int>(length), name);
  regions->push_back(new Memory_region(name, length, attributes, origin, region_length));
}

// Collects one bit per kind of letter, in either case, so repeated letters do no harm. An unknown
// letter is reported and adds no bit, and the loop goes on to the rest.
int script_parse_memory_attr(Script_parse_context* context, const char* attributes, size_t length,
                             bool negated) {
  int bits = 0;
  for (size_t i = 0; i < length; ++i) {
    switch (attributes[i]) {
      case 'R':
      case 'r':
        bits |= Memory_region::attr_readable;
        break;
      case 'W':
      case 'w':
        // Writable implies readable.
        bits |= Memory_region::attr_writable | Memory_region::attr_readable;
        break;
      case 'X':
      case 'x':
        bits |= Memory_region::attr_executable;
        break;
      case 'A':
      case 'a':
        bits |= Memory_region::attr_allocatable;
        break;
      case 'I':
      case 'i':
      case 'L':
      case 'l':
        bits |= Memory_region::attr_initialized;
        break;
      default:
        report_script_error(context, _("unknown MEMORY attribute"));
    }
  }
  // Negation flips the low five bits, so a collected value of 3 becomes 28.
  return negated ? bits ^ 31 : bits;
}

void script_add_phdr(Script_parse_context* context, const char* name, size_t length, uint32_t type,
                     const Phdr_info& info) {
  // The load address may be null; the element made below points to the same tree through its copy
  // of info.
  keep(context->script_state, info.load_address);
  clause_of(context).ensure_phdrs_elements()->push_back(
      new Phdrs_element(name, length, type, info));
  context->skip_on_incompatible_target = false;
}

uint32_t script_phdr_string_to_type(Script_parse_context* context, const char* name,
                                    size_t length) {
  // The numbers are the ELF program header types; the three PT_GNU names lie in the range reserved
  // for the operating system.
  static const struct {
    const char* name;
    uint32_t type;
  } types[] = {
      {"PT_NULL", 0},
      {"PT_LOAD", 1},
      {"PT_DYNAMIC", 2},
      {"PT_INTERP", 3},
      {"PT_NOTE", 4},
      {"PT_SHLIB", 5},
      {"PT_PHDR", 6},
      {"PT_TLS", 7},
      {"PT_GNU_EH_FRAME", 0x6474e550},
      {"PT_GNU_STACK", 0x6474e551},
      {"PT_GNU_RELRO", 0x6474e552},
  };
  for (const auto& entry : types)
    if (text_is(name, length, entry.name)) return entry.type;
  report_script_error(context, _("unknown PHDR type (try integer)"));
  // The same value as PT_NULL, so callers cannot tell failure from the result; the reported error
  // is what fails the read.
  return 0;
}

// Adds one keyword to the header description gathered so far and returns the changed copy, so
// keywords can be chained in different orders. FILEHDR must come without a value and FLAGS with
// one; other pairings are reported and leave the description as it was.
Phdr_info script_phdr_word(Script_parse_context* context, const char* word, size_t length,
                           bool has_flags, uint32_t flags, const Phdr_info& inner) {
  Phdr_info info = inner;
  if (!has_flags && text_is(word, length, "FILEHDR")) {
    info.includes_filehdr = 1;
  } else if (has_flags && text_is(word, length, "FLAGS")) {
    info.is_flags_valid = 1;
    info.flags = flags;
  } else {
    report_script_error(context, "PHDRS syntax error");
  }
  return info;
}

// Lists.

std::vector<Wildcard_section>* new_section_pattern_list(const Wildcard_section& section) {
  // Allocated with new and owned by the caller; a list placed in an Input_section_desc is freed by
  // add_input_section.
  return new std::vector<Wildcard_section>{section};
}

std::vector<std::string>* new_string_list(const char* text, size_t length) {
  return new std::vector<std::string>{text_of(text, length)};
}

std::vector<std::string>* string_list_append(std::vector<std::string>* list, const char* text,
                                             size_t length) {
  // A null list starts a new one, so the caller must go on with the returned pointer and not the
  // one it passed.
  if (list == nullptr) return new_string_list(text, length);
  list->push_back(text_of(text, length));
  return list;
}

// Expressions.

namespace {

// The origin or length of the region NAME, shared with the region.
Expression* region_expression(Script_parse_context* context, const char* name, size_t length,
                              bool origin) {
  Memory_region* region = memory_region_by_name(clause_of(context).memory_regions(), name, length);
  Expression* e = region == nullptr ? nullptr : origin ? region->origin() : region->length();
  // Takes a further reference instead of copying the tree, so the region and the new expression
  // can each release theirs.
  if (e != nullptr) return e->share();
  std::string region_name = text_of(name, length);
  if (origin)
    report_error(_("undefined memory region '%s' referenced in ORIGIN expression"),
                 region_name.c_str());
  else
    report_error(_("undefined memory region '%s' referenced in LENGTH expression"),
                 region_name.c_str());
  // A zero takes the place of the missing value, which lets the grammar build the rest of the
  // expression after the error.
  return new Integer_expression(0);
}

}  // namespace

Expression* script_exp_origin(Script_parse_context* context, const char* name, size_t length) {
  return region_expression(context, name, length, true);
}

Expression* script_exp_length(Script_parse_context* context, const char* name, size_t length) {
  return region_expression(context, name, length, false);
}

Expression* script_exp_constant(const char* name, size_t length) {
  if (text_is(name, length, "MAXPAGESIZE"))
    return new Constant_expression(Constant_expression::CONSTANT_MAXPAGESIZE);
  if (text_is(name, length, "COMMONPAGESIZE"))
    return new Constant_expression(Constant_expression::CONSTANT_COMMONPAGESIZE);
  report_error(_("unknown constant %s"), text_of(name, length).c_str());
  // The reported error fails the read; this value just gives the grammar a usable tree.
  return new Constant_expression(Constant_expression::CONSTANT_MAXPAGESIZE);
}

Expression* script_exp_data_segment_align(Script_parse_context* context, Expression* maxpagesize,
                                          Expression* commonpagesize) {
  Sections_clause& clause = clause_of(context);
  if (!clause.saw_sections_clause()) {
    report_error(_("%s:%d:%d: DATA_SEGMENT_ALIGN not in SECTIONS clause"),
                 context->filename.c_str(), context->lineno, context->charpos);
  } else {
    if (clause.saw_data_segment_align())
      report_error(_("DATA_SEGMENT_ALIGN may only appear once in a linker script"));
    // Marks where the data segment begins; script_exp_data_segment_relro_end starts from the
    // element count the clause keeps for it.
    clause.data_segment_align();
  }
  // The formula has no use for this operand, and the tree was handed over, so it is freed here.
  Expression::release(commonpagesize);
  // ALIGN(., MAXPAGESIZE) + (. & (MAXPAGESIZE - 1)).
  Expression* aligned = new Align_expression(new Dot_expression(), maxpagesize);
  // The maximum page size occurs twice, so the second use takes its own reference. The sum moves
  // to a new page but keeps the offset in the page: with dot 0x12345 and a page size of 0x1000 it
  // is 0x13000 + 0x345 = 0x13345. A dot of 0x13000 stays where it is.
  Expression* offset = new Binary_bitwise_and(
      new Dot_expression(), new Binary_sub(maxpagesize->share(), new Integer_expression(1)));
  return new Binary_add(aligned, offset);
}

Expression* script_exp_data_segment_relro_end(Script_parse_context* context, Expression* offset,
                                              Expression* value) {
  Sections_clause& clause = clause_of(context);
  if (!clause.saw_sections_clause()) {
    report_error(_("%s:%d:%d: DATA_SEGMENT_ALIGN not in SECTIONS clause"),
                 context->filename.c_str(), context->lineno, context->charpos);
  } else {
    if (clause.saw_relro_end())
      report_error(_("DATA_SEGMENT_RELRO_END may only appear once in a linker script"));
    clause.set_saw_relro_end();
    // Without the earlier DATA_SEGMENT_ALIGN there is no starting element for the range below.
    if (!clause.saw_data_segment_align()) {
      report_error(_("DATA_SEGMENT_RELRO_END must follow DATA_SEGMENT_ALIGN"));
    } else if (clause.elements() != nullptr) {
      Sections_clause::Elements& elements = *clause.elements();
      // Covers the elements from DATA_SEGMENT_ALIGN up to those present now: with a count of 3 and
      // 7 elements, indexes 3 to 6 are marked. Elements added later, the assignment holding this
      // expression among them, are left alone.
      for (size_t i = clause.data_segment_align_count(); i < elements.size(); ++i)
        elements[i]->set_in_relro();
    }
  }
  // The offset plays no part in the result: the call yields value itself, and its effect lies in
  // the marks set above.
  Expression::release(offset);
  return value;
}

Expression* script_exp_segment_start(Script_parse_context* context, const char* name, size_t length,
                                     Expression* default_value) {
  // Recorded on the clause whether or not SECTIONS has been seen, as there is no test for its
  // place here.
  clause_of(context).set_saw_segment_start_expression();
  return new Segment_start_expression(name, length, default_value);
}

Expression* script_exp_name(Script_parse_context* context, const char* name, size_t length) {
  // Records the use so that the state knows which symbols the script needs from elsewhere. Dot is
  // the location and not a symbol, but it still gets its node below.
  if (!(length == 1 && name[0] == '.'))
    script_add_symbol_reference(context->script_state, name, length);
  return make_name_expression(name, length);
}

// Takes over the node and returns it, or frees it and returns null, so after a null the caller
// must not touch it. Depth limits how far a walk recurses. Size is limited separately because
// ORIGIN and LENGTH share trees: if each region's origin uses the previous region's twice, the
// walk doubles every time, and 30 such regions give over a billion nodes from a short script.
Expression* script_exp_bounded(Script_parse_context* context, Expression* node) {
  if (node->depth() <= max_expression_depth && node->walk_size() <= max_expression_nodes)
    return node;
  // When both bounds are broken, the depth message is the one given.
  if (node->depth() > max_expression_depth)
    report_error(_("%s:%d:%d: expression too deeply nested (more than %d levels of operators)"),
                 context->filename.c_str(), context->lineno, context->charpos,
                 max_expression_depth);
  else
    report_error(_("%s:%d:%d: expression too large (more than %llu nodes, with each use of ORIGIN "
                   "or LENGTH counted in full)"),
                 context->filename.c_str(), context->lineno, context->charpos,
                 static_cast<unsigned long long>(max_expression_nodes));
  // Its operands were within the bound, so freeing it recurses only one
  // level deeper than a walk over an accepted tree.
  Expression::release(node);
  return nullptr;
}

// Version scripts.

Version_tree* new_version_tree(Script_parse_context* context, const Version_expression_list* global,
                               const Version_expression_list* local) {
  return context->version_script_info->new_version_tree(global, local);
}

Version_expression_list* add_version_expression(Script_parse_context* context,
                                                Version_expression_list* list, const char* pattern,
                                                size_t length, bool exact_match) {
  // The pattern takes the language on top of the stack, so it belongs to the innermost language
  // block open at this point.
  return context->version_script_info->add_version_expression(
      list, pattern, length, context->language_stack.back(), exact_match);
}

Version_expression_list* merge_version_expressions(Version_expression_list* outer,
                                                   Version_expression_list* inner) {
  // The inner patterns follow the outer ones in their own order. The two lists must be different
  // objects, as a vector may not insert a range of itself.
  outer->expressions.insert(outer->expressions.end(), inner->expressions.begin(),
                            inner->expressions.end());
  // Emptied but not deleted, so the entries are left in one list.
  inner->expressions.clear();
  return outer;
}

Version_dependency_list* add_version_dependency(Script_parse_context* context,
                                                Version_dependency_list* list, const char* name,
                                                size_t length) {
  return context->version_script_info->add_version_dependency(list, name, length);
}

void push_version_language(Script_parse_context* context, const char* name, size_t length) {
  int language = Version_script_info::LANGUAGE_C;
  // An empty name counts as C.
  if (length == 0 || text_is(name, length, "C")) {
    language = Version_script_info::LANGUAGE_C;
  } else if (text_is(name, length, "C++")) {
    language = Version_script_info::LANGUAGE_CXX;
  } else if (text_is(name, length, "Java")) {
    language = Version_script_info::LANGUAGE_JAVA;
  } else {
    std::string language_name = text_of(name, length);
    // Leaves 100 bytes beyond the name for the words around it; snprintf cuts a longer message off
    // at the buffer's end.
    std::vector<char> buffer(length + 100);
    snprintf(buffer.data(), buffer.size(), _("unrecognized version script language '%s'"),
             language_name.c_str());
    report_script_error(context, buffer.data());
  }
  // Pushed for an unknown language too, as C, so that the matching pop_language removes this entry
  // and not the one below it.
  context->language_stack.push_back(language);
}

void pop_language(Script_parse_context* context) {
  // The context starts with one C entry, so matched pushes and pops leave the stack filled.
  VARN_CHECK(!context->language_stack.empty(), pop_language_site);
  context->language_stack.pop_back();
}

void script_register_vers_node(Script_parse_context* context, const char* tag, size_t length,
                               Version_tree* tree, const Version_dependency_list* dependencies) {
  VARN_CHECK(tree != nullptr, register_vers_node_site);
  context->version_script_info->register_version_node(tag, length, tree, dependencies);
}

void script_start_version(Script_parse_context* context) {
  // Once the version information is finalized a further VERSION comes too late and is reported.
  // The mode is pushed all the same, so the grammar's later pop_lex_mode finds its match.
  if (context->version_script_info->is_finalized())
    report_error(_("%s:%d:%d: invalid use of VERSION in input file"), context->filename.c_str(),
                 context->lineno, context->charpos);
  push_version_lex_mode(context);
}

}  // namespace varn
