// The special-option handlers that set the record's own state, read scripts
// or record plugins.  The help and version handlers stand with the registry,
// the handlers that add inputs with the input list.
#include <cstring>
#include <memory>
#include <string>

#include "core/diagnostics.h"
#include "options/options.h"
#include "options/plugin.h"
#include "script/script.h"
#include "util/char_class.h"

namespace varn {

namespace {

constexpr Check_site format_name_site{"options/handlers.cc", 729, "object_format_to_string"};

// Turns the numeric input format back into the text the format option holds, so handle_pop_state
// can restore it from a snapshot. Only 0 and 1 have a name; any other value reaches the check. A
// new format number needs its case here, or popping a state saved under it ends in that check.
const char* object_format_to_string(int format) {
  switch (format) {
    case 0:
      return "elf";
    case 1:
      return "binary";
  }
  VARN_CHECK(false, format_name_site);
  return nullptr;
}

// The caller must have checked that c is a hex digit. Whatever is not 0-9 or a-f is taken as A-F,
// so 'B' gives 11, but 'G' would give 16 and spill into the digit before it.
int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

}  // namespace

// This handler and the next two write the same field, so the last of them to run decides the mode.
void General_options::handle_Bno_symbolic(const char*, const char*, Link_command_line*) {
  bsymbolic_mode = 0;
}

void General_options::handle_Bsymbolic_functions(const char*, const char*, Link_command_line*) {
  bsymbolic_mode = 1;
}

void General_options::handle_Bsymbolic(const char*, const char*, Link_command_line*) {
  bsymbolic_mode = 2;
}

void General_options::handle_discard_none(const char*, const char*, Link_command_line*) {
  discard_mode = 1;
}

void General_options::handle_discard_locals(const char*, const char*, Link_command_line*) {
  discard_mode = 2;
}

void General_options::handle_discard_all(const char*, const char*, Link_command_line*) {
  discard_mode = 3;
}

// The four mode handlers share incremental_mode: 0 is off, 1 update, 2 full, and 3 the plain
// option, which names neither.
void General_options::handle_incremental(const char*, const char*, Link_command_line*) {
  incremental_mode = 3;
}

void General_options::handle_no_incremental(const char*, const char*, Link_command_line*) {
  incremental_mode = 0;
}

void General_options::handle_incremental_full(const char*, const char*, Link_command_line*) {
  incremental_mode = 2;
}

void General_options::handle_incremental_update(const char*, const char*, Link_command_line*) {
  incremental_mode = 1;
}

// The given flag is kept apart from the value: handle_pop_state puts incremental_disposition back
// but leaves the flag set.
void General_options::handle_incremental_changed(const char*, const char*, Link_command_line*) {
  incremental_disposition_given = 1;
  incremental_disposition = 2;
}

void General_options::handle_incremental_unchanged(const char*, const char*, Link_command_line*) {
  incremental_disposition_given = 1;
  incremental_disposition = 3;
}

void General_options::handle_incremental_unknown(const char*, const char*, Link_command_line*) {
  incremental_disposition_given = 1;
  incremental_disposition = 1;
}

// Writes a field of its own, so the other disposition handlers do not override it, and
// handle_pop_state does not restore it.
void General_options::handle_incremental_startup_unchanged(const char*, const char*,
                                                           Link_command_line*) {
  incremental_disposition_given = 1;
  incremental_startup_disposition = 3;
}

void General_options::handle_fix_v4bx(const char*, const char*, Link_command_line*) {
  fix_v4bx_mode = 1;
}

void General_options::handle_fix_v4bx_interworking(const char*, const char*, Link_command_line*) {
  fix_v4bx_mode = 2;
}

void General_options::handle_EB(const char*, const char*, Link_command_line*) {
  endianness_choice = 1;
}

void General_options::handle_EL(const char*, const char*, Link_command_line*) {
  endianness_choice = 2;
}

void General_options::handle_static(const char*, const char*, Link_command_line*) {
  static_link = 1;
}

// Sets both halves of the option, so readers see it as given with the value "no".
void General_options::handle_no_power10_stubs(const char*, const char*, Link_command_line*) {
  power10_stubs.was_given = true;
  power10_stubs.value = "no";
}

void General_options::handle_plugin(const char*, const char* argument, Link_command_line*) {
  // Plugins are recorded, never loaded.
  if (plugin_host == nullptr) plugin_host = new Plugin_host(this);
  plugin_host->add_plugin(argument);
}

// The argument goes to the plugin recorded last, so order matters: with plugin a, option x, plugin
// b, option y, x belongs to a and y to b.
void General_options::handle_plugin_opt(const char*, const char* argument, Link_command_line*) {
  if (plugin_host == nullptr) report_fatal("--plugin-opt requires --plugin.");
  plugin_host->last_plugin()->arguments.push_back(argument);
}

// Takes a snapshot of the current settings and stacks it, so nested pushes are undone innermost
// first.
void General_options::handle_push_state(const char*, const char*, Link_command_line*) {
  saved_input_states.push_back(std::make_unique<Input_file_settings>(*this));
}

// A pop without a matching push reports an error and changes no setting.
void General_options::handle_pop_state(const char*, const char*, Link_command_line*) {
  if (saved_input_states.empty()) {
    report_error(_("unbalanced --push-state/--pop-state"));
    return;
  }
  // The snapshot is moved out first, because pop_back destroys the slot that held it.
  std::unique_ptr<Input_file_settings> saved = std::move(saved_input_states.back());
  saved_input_states.pop_back();
  // The values come back; whether they were given stays as it is now.
  as_needed.value = saved->as_needed;
  Bdynamic.value = saved->bdynamic;
  format.value = object_format_to_string(saved->input_format);
  whole_archive.value = saved->whole_archive;
  incremental_disposition = saved->incremental_disposition;
}

void General_options::handle_section_start(const char*, const char* argument, Link_command_line*) {
  const char* equals = strchr(argument, '=');
  if (equals == nullptr) {
    report_error(_("invalid argument to --section-start; must be SECTION=ADDRESS"));
    return;
  }
  const char* address_text = equals + 1;
  const char* digits = address_text;
  // The prefix is optional and the digits are hex either way, so "10" means 16. A bare "0x" leaves
  // no digits and is reported as missing.
  if (digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) digits += 2;
  if (*digits == '\0') {
    report_error(_("--section-start address missing"));
    return;
  }
  uint64_t address = 0;
  // The test on the top four bits comes before the shift, so sixteen f digits pass and a
  // seventeenth is refused, while leading zeros never count against the limit.
  for (const char* p = digits; *p != '\0'; ++p) {
    // A digit that would push bits out of the top is refused like a bad one.
    if ((char_class_table[static_cast<unsigned char>(*p)] & char_xdigit) == 0 ||
        (address >> 60) != 0) {
      report_error(_("--section-start argument %s is not a valid hex number"), address_text);
      return;
    }
    // For "1a0" the address grows from 0x1 to 0x1a to 0x1a0.
    address = address << 4 | static_cast<uint64_t>(hex_digit_value(*p));
  }
  // Reached only once every digit has passed, so a bad argument leaves the table as it was. Naming
  // a section again replaces its address.
  section_starts[std::string(argument, equals)] = address;
}

// On false, *address is left unwritten, so callers must test the result first.
bool General_options::find_section_start(const char* section, uint64_t* address) const {
  auto found = section_starts.find(section);
  if (found == section_starts.end()) return false;
  *address = found->second;
  return true;
}

void General_options::handle_exclude_libs(const char*, const char* argument, Link_command_line*) {
  // Pieces between ',' or ':'; a separator at the very end adds no empty one.
  const char* piece = argument;
  // "a,b:" gives a and b, "a,,b" also gives an empty piece in the middle, and an empty argument
  // gives nothing.
  while (*piece != '\0') {
    const char* end = piece + strcspn(piece, ",:");
    excluded_libraries.insert(std::string(piece, end));
    // The last piece ends at the terminator, and stepping past it would read beyond the string.
    if (*end == '\0') break;
    piece = end + 1;
  }
}

void General_options::handle_script(const char*, const char* argument,
                                    Link_command_line* command_line) {
  if (!read_script_file(argument, command_line, &command_line->script_state(),
                        PARSING_LINKER_SCRIPT, LEX_MODE_SCRIPT))
    report_fatal(_("unable to parse script file %s"), argument);
}

void General_options::handle_version_script(const char*, const char* argument,
                                            Link_command_line* command_line) {
  if (!read_script_file(argument, command_line, &command_line->script_state(),
                        PARSING_VERSION_SCRIPT, LEX_MODE_VERSION))
    report_fatal(_("unable to parse version script file %s"), argument);
}

void General_options::handle_dynamic_list(const char*, const char* argument,
                                          Link_command_line* command_line) {
  // Unlike the two script handlers above, this one parses into the record's own
  // dynamic_list_state, not the command line's script state.
  if (!read_script_file(argument, command_line, &dynamic_list_state, PARSING_DYNAMIC_LIST,
                        LEX_MODE_DYNAMIC_LIST))
    report_fatal(_("unable to parse dynamic-list script file %s"), argument);
  // Set after the read, so the flag stands for a list that was parsed.
  dynamic_list_read = 1;
}

void General_options::handle_defsym(const char* option, const char* argument,
                                    Link_command_line* command_line) {
  defsym_option_handler(option, argument, command_line);
}

}  // namespace varn
