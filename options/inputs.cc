#include "options/inputs.h"

#include <cstring>

#include "core/diagnostics.h"
#include "options/options.h"

namespace varn {

int parse_input_format(const char* text) {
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

}  // namespace varn
