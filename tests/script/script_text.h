// Helpers of the script front-end tests: parse a text straight through the
// grammar with a context of the test's making, write script files, and
// describe what a script state holds.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "options/options.h"
#include "script/expression.h"
#include "script/script.h"
#include "support/link_run.h"

namespace varn_test {

// What is taken out of the context before it goes away at the end of parse_text.
struct Text_parse {
  // The grammar's return value, 0 for a text it accepts; -1 means that it has not run.
  int result = -1;
  // Owned by the caller after the parse. It may be null, so test it before use, as describe_parse
  // does.
  std::unique_ptr<varn::Input_argument_list> inputs;
  bool found_incompatible_target = false;
};

using Context_setup = std::function<void(varn::Script_parse_context&)>;

// Parses TEXT as the file NAME, starting with FIRST_TOKEN in MODE, into
// STATE for COMMAND_LINE (null: none, as for defsym texts).
inline Text_parse parse_text(const std::string& text, varn::Script_state* state,
                             varn::Link_command_line* command_line,
                             int first_token = varn::PARSING_LINKER_SCRIPT,
                             varn::Lex::Mode mode = varn::LEX_MODE_SCRIPT,
                             const char* name = "t.ld", const Context_setup& setup = nullptr) {
  // The lexer is given the bytes of TEXT itself, which stay in place for the whole call.
  varn::Lex lex(text.c_str(), text.size(), first_token);
  lex.set_mode(mode);
  // Files named by the text take the settings of the command line, or the default ones when there
  // is none.
  varn::Script_parse_context context(
      name, command_line != nullptr ? command_line->settings()
                                    : varn::Input_file_settings(varn::default_option_set));
  // A null pointer is passed on as it is; commands such as OPTION and SEARCH_DIR then warn and are
  // ignored.
  context.command_line = command_line;
  context.script_state = state;
  // Version trees are collected in the state's own record, which is where describe_state looks for
  // them.
  context.version_script_info = &state->version_script_info();
  context.lex = &lex;
  // The bottom of the stack has to agree with the mode set on the lexer above.
  context.lex_mode_stack.push_back(mode);
  // Patterns outside a language block count as C, which describe_patterns shows as "/C".
  context.language_stack.push_back(varn::Version_script_info::LANGUAGE_C);
  // Setup comes last before the parse, so it can override any field set above.
  if (setup) setup(context);
  Text_parse parse;
  parse.result = varn::script_grammar_parse(&context);
  // The list is moved out because the context is destroyed on return.
  parse.inputs = std::move(context.inputs);
  parse.found_incompatible_target = context.found_incompatible_target;
  return parse;
}

// What PRINT writes, as a string.
template <typename Print>
std::string printed(Print print) {
  char* buffer = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&buffer, &size);
  print(out);
  // The stream sets buffer and size when it is flushed or closed, so neither may be read before
  // this line.
  fclose(out);
  std::string text(buffer, size);
  // The buffer of open_memstream belongs to the caller.
  free(buffer);
  return text;
}

inline std::string printed_expression(const varn::Expression* e) {
  // Optional expressions, such as a missing origin, print as a dash.
  if (e == nullptr) return "-";
  return printed([e](FILE* out) { e->print(out); });
}

inline std::string joined(const std::set<std::string>& names) {
  std::string out;
  for (const std::string& name : names) out += (out.empty() ? "" : " ") + name;
  return out;
}

inline const char* language_name(int language) {
  // Indexed by the language number, so the order must follow that numbering; other numbers give
  // "?" and never reach the array.
  static const char* const names[] = {"C", "C++", "Java"};
  return language >= 0 && language <= 2 ? names[language] : "?";
}

inline std::string describe_patterns(const varn::Version_expression_list* list) {
  // A missing list prints "-" while an empty one prints "[]", so the two can be told apart.
  if (list == nullptr) return "-";
  std::string out = "[";
  for (const varn::Version_expression& e : list->expressions) {
    // The opening bracket already counts as one character, so a larger size means that a pattern
    // came before.
    if (out.size() > 1) out += ", ";
    out += (e.exact_match ? "\"" + e.pattern + "\"" : e.pattern) + "/" + language_name(e.language);
  }
  return out + "]";
}

// Everything a parse can leave in STATE, one line per item.
inline std::string describe_state(varn::Script_state& state) {
  std::string out;
  // No line end is added here because the assignment's own print writes it; the same goes for the
  // elements of the SECTIONS clause below.
  for (const varn::Script_assignment* a : state.assignments())
    out += std::string("assign") + (a->is_defsym() ? "[defsym] " : " ") +
           printed([a](FILE* f) { a->print(f); });
  // Copying into sorted sets makes the output independent of the order in which the state holds
  // the names.
  std::set<std::string> defined(state.defined_names().begin(), state.defined_names().end());
  std::set<std::string> referenced(state.referenced_names().begin(),
                                   state.referenced_names().end());
  if (!defined.empty()) out += "defined: " + joined(defined) + "\n";
  if (!referenced.empty()) out += "referenced: " + joined(referenced) + "\n";
  for (const varn::Script_assertion* a : state.assertions())
    out += "assert " + printed_expression(a->check()) + ", " + a->message() + "\n";

  // Flags print when they are set, so a line missing from an expected text is a check too.
  varn::Sections_clause& clause = state.sections_clause();
  if (clause.saw_sections_clause()) out += "saw SECTIONS\n";
  if (clause.in_sections_clause()) out += "in SECTIONS\n";
  if (clause.saw_data_segment_align())
    out += "DATA_SEGMENT_ALIGN count " + std::to_string(clause.data_segment_align_count()) + "\n";
  if (clause.saw_relro_end()) out += "DATA_SEGMENT_RELRO_END\n";
  if (clause.saw_segment_start_expression()) out += "SEGMENT_START\n";
  if (clause.elements() != nullptr) {
    for (const varn::Sections_element* element : *clause.elements()) {
      if (element->in_relro()) out += "[relro]";
      // Constraints belong to output-section statements; for assignments, assertions and other
      // elements the cast gives null and no mark is added.
      auto* definition = dynamic_cast<const varn::Output_section_definition*>(element);
      if (definition != nullptr && definition->constraint() != 0)
        out += "[constraint " + std::to_string(definition->constraint()) + "]";
      out += printed([element](FILE* f) { element->print(f); });
    }
  }
  if (clause.memory_regions() != nullptr) {
    for (const varn::Memory_region* region : *clause.memory_regions()) {
      out += "region " + region->name() + " attributes " + std::to_string(region->attributes()) +
             " origin " + printed_expression(region->origin()) + " length " +
             printed_expression(region->length());
      // Sections that run in the region come first, then those that are loaded from it. One
      // section may be listed in two regions, once in each way.
      for (const varn::Output_section_definition* s : region->address_statements())
        out += " >" + s->name();
      for (const varn::Output_section_definition* s : region->load_statements())
        out += " AT>" + s->name();
      out += "\n";
    }
  }
  if (clause.phdrs_elements() != nullptr) {
    for (const varn::Phdrs_element* p : *clause.phdrs_elements()) {
      out += "phdr " + p->name() + " type " + std::to_string(p->type());
      if (p->includes_filehdr()) out += " FILEHDR";
      if (p->includes_phdrs()) out += " PHDRS";
      // The validity test keeps an explicit FLAGS(0) distinct from a header without FLAGS.
      if (p->is_flags_valid()) out += " FLAGS(" + std::to_string(p->flags()) + ")";
      if (p->load_address() != nullptr) out += " AT(" + printed_expression(p->load_address()) + ")";
      out += "\n";
    }
  }

  // This reads the trees as parsed and needs no finalize() first; the version-script test prints
  // them before it makes that call.
  for (const varn::Version_tree* tree : state.version_script_info().version_trees()) {
    out += "version '" + tree->tag + "' global " + describe_patterns(tree->global) + " local " +
           describe_patterns(tree->local);
    if (tree->dependencies != nullptr)
      for (const std::string& d : tree->dependencies->dependencies) out += " <" + d;
    out += "\n";
  }
  return out;
}

// One line per input argument, with the members of groups and libraries.
inline std::string describe_inputs(const varn::Input_argument_sequence& arguments,
                                   const std::string& indent = "") {
  std::string out;
  for (const varn::Input_argument& argument : arguments) {
    // A group has no file of its own. Its members are printed by recursion, two spaces deeper, and
    // the loop moves on before file() is called.
    if (argument.is_group()) {
      out += indent + "group\n" + describe_inputs(argument.group()->members(), indent + "  ");
      continue;
    }
    const varn::Input_file_spec& file = argument.file();
    out += indent + file.name + " kind " + std::to_string(file.kind) + " search '" +
           file.extra_search_path + "' as-needed " + std::to_string(file.settings.as_needed) +
           " format " + std::to_string(file.settings.input_format) + " serial " +
           std::to_string(file.serial_number) + "\n";
  }
  return out;
}

// Writes TEXT to the file PATH (made with its directory).
inline void write_file(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  // The temporary stream is closed at the end of the statement, so the file is complete on return.
  // An existing file is replaced, and binary mode keeps line ends as given.
  std::ofstream(path, std::ios::binary) << text;
}

// Parses TEXT in a child with the run's records published, with a
// command-line record (or none), and prints the parse's result, what the
// state holds and the files the text named.
inline Run_result describe_parse(const std::string& text,
                                 int first_token = varn::PARSING_LINKER_SCRIPT,
                                 varn::Lex::Mode mode = varn::LEX_MODE_SCRIPT,
                                 const Context_setup& setup = nullptr,
                                 bool with_command_line = true) {
  return run_linked([&] {
    varn::Link_command_line command_line;
    // The state comes from this record even when the parse is told that there is no command line,
    // so what the text left behind can be printed either way.
    varn::Script_state& state = command_line.script_state();
    Text_parse parse = parse_text(text, &state, with_command_line ? &command_line : nullptr,
                                  first_token, mode, "t.ld", setup);
    // This prints whatever the result is, so a failed parse also shows what it had stored before
    // the error.
    printf("result %d\n%s", parse.result, describe_state(state).c_str());
    if (parse.inputs) printf("%s", describe_inputs(parse.inputs->arguments()).c_str());
  });
}

}  // namespace varn_test
