/*
 * Builds the ordered list of linker inputs while the command line is parsed. A file handler makes
 * a spec holding a copy of the per-input options in force at that point; add_file numbers it and
 * appends it to the open group or library, or else to the top-level list. The bracket handlers
 * open and close groups and libraries through two flags on that list. At most one flag is set at a
 * time, and a misplaced bracket ends the run.
 */
#include "options/inputs.h"

#include <sys/stat.h>

#include <cstring>

#include "core/diagnostics.h"
#include "options/options.h"

namespace varn {

namespace {

constexpr Check_site group_list_empty_site{"options/inputs.cc", 1490, "add_file"};
constexpr Check_site group_last_site{"options/inputs.cc", 1491, "add_file"};
constexpr Check_site library_list_empty_site{"options/inputs.cc", 1496, "add_file"};
constexpr Check_site library_last_site{"options/inputs.cc", 1497, "add_file"};

}  // namespace

int parse_input_format(const char* text) {
  // Only the first three characters are compared for elf, so "elf64-x86-64" also gives 0, while
  // "binary" must match in full: "binary2" is reported and falls back to 0.
  if (strncmp(text, "elf", 3) == 0 || strcmp(text, "default") == 0) return 0;
  if (strcmp(text, "binary") == 0) return 1;
  report_error(_("format '%s' not supported; treating as elf (supported formats: elf, binary)"),
               text);
  return 0;
}

Input_file_settings::Input_file_settings(const General_options& options)
    : as_needed(options.as_needed.value),
      bdynamic(options.Bdynamic.value),
      input_format(parse_input_format(options.format.value)),
      whole_archive(options.whole_archive.value),
      incremental_disposition(options.incremental_disposition) {}

// Group and library arguments build their unused file_ this way too, so default_option_set must be
// constructed before them.
Input_file_spec::Input_file_spec() : kind(0), just_symbols(false), settings(default_option_set) {}

Input_argument::Input_argument(const Input_file_spec& file) : is_file_(true), file_(file) {}

Input_argument::Input_argument(std::unique_ptr<Input_group> group)
    : is_file_(false), group_(std::move(group)) {}

Input_argument::Input_argument(std::unique_ptr<Input_library> library)
    : is_file_(false), library_(std::move(library)) {}

// Defaulted here because Input_group and Input_library are incomplete where the class is declared,
// and unique_ptr needs the full types to delete them.
Input_argument::~Input_argument() = default;
Input_argument::Input_argument(Input_argument&&) noexcept = default;

Input_argument& Input_argument_list::add_file(Input_file_spec& spec) {
  // The number goes into the caller's spec first, so the stored copy carries it too. Counting
  // starts at 1 and runs on across brackets: a file, then a group of two, get 1, 2 and 3, while
  // the top-level list has two elements.
  spec.serial_number = ++file_count_;
  if (in_group_) {
    VARN_CHECK(!arguments_.empty(), group_list_empty_site);
    // While a group is open nothing else is appended to arguments_, so it must be the last
    // element.
    VARN_CHECK(arguments_.back().is_group(), group_last_site);
    return arguments_.back().group()->members().emplace_back(spec);
  }
  if (in_library_) {
    VARN_CHECK(!arguments_.empty(), library_list_empty_site);
    VARN_CHECK(arguments_.back().is_library(), library_last_site);
    return arguments_.back().library()->members().emplace_back(spec);
  }
  return arguments_.emplace_back(spec);
}

void Input_argument_list::open_group() {
  if (in_group_) report_fatal(_("May not nest groups"));
  if (in_library_) report_fatal(_("may not nest groups in libraries"));
  arguments_.emplace_back(std::make_unique<Input_group>());
  in_group_ = true;
}

void Input_argument_list::close_group() {
  if (!in_group_) report_group_end_without_start();
  // Only the flag changes; the group stays in the list, even when empty.
  in_group_ = false;
}

void Input_argument_list::open_library(const Input_file_settings& settings) {
  if (in_library_) report_fatal(_("may not nest libraries"));
  if (in_group_) report_fatal(_("may not nest libraries in groups"));
  arguments_.emplace_back(std::make_unique<Input_library>(settings));
  in_library_ = true;
}

void Input_argument_list::close_library() {
  if (!in_library_) report_fatal(_("lib end without lib start"));
  in_library_ = false;
}

void report_group_end_without_start() { report_fatal(_("Group end without group start")); }

// The handlers that add inputs or brackets to the command line's list.

void General_options::handle_library(const char*, const char* argument,
                                     Link_command_line* command_line) {
  // ":libx.a" becomes the name "libx.a" with kind 2, while "x" stays "x" with kind 1.
  bool exact = argument[0] == ':';
  Input_file_spec spec(exact ? argument + 1 : argument, exact ? 2 : 1, "", false,
                       Input_file_settings(*this));
  command_line->inputs().add_file(spec);
}

void General_options::handle_just_symbols(const char*, const char* argument,
                                          Link_command_line* command_line) {
  Input_file_spec spec(argument, 0, "", true, Input_file_settings(*this));
  command_line->inputs().add_file(spec);
}

void General_options::handle_R(const char* option, const char* argument,
                               Link_command_line* command_line) {
  // A directory, or a path that cannot be examined, is a run-time search
  // directory; anything else is a file whose symbols are to be read.
  struct stat status;
  // When stat fails, the || stops before S_ISDIR, so an unfilled status is not read.
  if (stat(argument, &status) != 0 || S_ISDIR(status.st_mode))
    options::append_search_directory(argument, &rpath.value);
  else
    handle_just_symbols(option, argument, command_line);
}

void General_options::handle_start_group(const char*, const char*,
                                         Link_command_line* command_line) {
  command_line->inputs().open_group();
}

void General_options::handle_end_group(const char*, const char*, Link_command_line* command_line) {
  command_line->inputs().close_group();
}

void General_options::handle_start_lib(const char*, const char*, Link_command_line* command_line) {
  // The library copies the command line's settings object, whereas a file's settings are taken
  // from the option record.
  command_line->inputs().open_library(command_line->settings());
}

void General_options::handle_end_lib(const char*, const char*, Link_command_line* command_line) {
  command_line->inputs().close_library();
}

}  // namespace varn
