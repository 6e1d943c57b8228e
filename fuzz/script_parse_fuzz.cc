// libFuzzer target: the script lexer and grammar over one text.  The first
// input byte picks the sub-language (linker script, version script, dynamic
// list, defsym text); the rest is the text.  The parse has no command-line
// record, as a defsym text has none.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/diagnostics.h"
#include "core/parameters.h"
#include "options/options.h"
#include "script/script.h"

namespace {

struct Language {
  int first_token;
  varn::Lex::Mode mode;
};

constexpr Language languages[] = {
    {varn::PARSING_LINKER_SCRIPT, varn::LEX_MODE_SCRIPT},
    {varn::PARSING_VERSION_SCRIPT, varn::LEX_MODE_VERSION},
    {varn::PARSING_DYNAMIC_LIST, varn::LEX_MODE_DYNAMIC_LIST},
    {varn::PARSING_DEFSYM, varn::LEX_MODE_EXPRESSION},
};

void publish_records() {
  static bool published = false;
  if (published) return;
  published = true;
  // The parse's own messages would flood the run's output; the sanitizers
  // and the fuzzer write to the descriptor, not through this stream.
  if (FILE* sink = fopen("/dev/null", "w")) stderr = sink;
  varn::invocation_name = "script_parse";
  static varn::Diagnostics diagnostics("script_parse");
  varn::Run_context::set_errors(&diagnostics);
  static varn::General_options options;
  varn::Run_context::set_options(&options);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  publish_records();
  const Language& language = languages[data[0] % (sizeof languages / sizeof languages[0])];
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  // INCLUDE would open the files the input names.
  if (text.find("INCLUDE") != std::string::npos) return 0;

  varn::Script_state state;
  varn::Lex lex(text.c_str(), text.size(), language.first_token);
  lex.set_mode(language.mode);
  varn::Script_parse_context context("fuzz", varn::Input_file_settings(varn::default_option_set));
  context.parsing_defsym = language.first_token == varn::PARSING_DEFSYM;
  context.script_state = &state;
  context.version_script_info = &state.version_script_info();
  context.lex = &lex;
  context.lex_mode_stack.push_back(language.mode);
  context.language_stack.push_back(varn::Version_script_info::LANGUAGE_C);
  varn::script_grammar_parse(&context);
  return 0;
}
