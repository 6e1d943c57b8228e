// The linker option record.  Until the full option table stands, this holds
// the members that the foundation reads, under their final names and with the
// table's initial values.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/diagnostics.h"
#include "core/dirsearch.h"

namespace varn {

class Plugin_host;

template <typename T>
struct Option_value {
  bool was_given = false;
  T value;
};

class General_options {
 public:
  General_options() = default;
  General_options(const General_options&) = delete;
  General_options& operator=(const General_options&) = delete;

  Option_value<const char*> debug{false, ""};
  Option_value<bool> verbose{false, false};
  Option_value<bool> threads{false, false};
  Option_value<bool> stats{false, false};
  Option_value<bool> map_whole_files{false, false};
  Option_value<bool> keep_files_mapped{false, true};
  Option_value<int> optimize{false, 0};
  Option_value<bool> oxi_index{false, false};
  Option_value<const char*> sysroot{false, ""};
  Option_value<const char*> output{false, "a.out"};
  Option_value<uint64_t> Trodata_segment{false, 4294967295u};
  Option_value<bool> rosegment{false, false};
  Option_value<bool> as_needed{false, false};
  Option_value<bool> Bdynamic{false, true};
  Option_value<const char*> format{false, "elf"};
  Option_value<bool> whole_archive{false, false};
  Option_value<std::vector<Search_directory>> library_path{false, {}};

  int incremental_mode = 0;
  int endianness_choice = 0;
  int incremental_disposition = 0;
  unsigned char static_link = 0;
  Plugin_host* plugin_host = nullptr;
};

// The record whose values new input arguments copy.
extern General_options default_option_set;

// The input format named by a format text: 0 elf, 1 binary.
inline int parse_input_format(const char* text) {
  if (strncmp(text, "elf", 3) == 0 || strcmp(text, "default") == 0) return 0;
  if (strcmp(text, "binary") == 0) return 1;
  report_error(_("format '%s' not supported; treating as elf (supported formats: elf, binary)"),
               text);
  return 0;
}

// The per-input settings taken from an option record where an input is named.
struct Input_file_settings {
  explicit Input_file_settings(const General_options& options)
      : as_needed(options.as_needed.value),
        bdynamic(options.Bdynamic.value),
        input_format(parse_input_format(options.format.value)),
        whole_archive(options.whole_archive.value),
        incremental_disposition(options.incremental_disposition) {}

  unsigned char as_needed;
  unsigned char bdynamic;
  int input_format;  // 0 elf, 1 binary
  unsigned char whole_archive;
  int incremental_disposition;
};

// One named input file.
struct Input_file_spec {
  // Kinds: 0 a file used as named, 1 a library name given to -l, 2 a file
  // name given to -l after ':', searched for in the library directories.
  Input_file_spec(std::string file_name, uint32_t file_kind, std::string extra_search,
                  bool symbols_only, const Input_file_settings& file_settings)
      : name(std::move(file_name)),
        kind(file_kind),
        extra_search_path(std::move(extra_search)),
        just_symbols(symbols_only),
        settings(file_settings) {}

  std::string name;
  uint32_t kind;
  std::string extra_search_path;
  unsigned char just_symbols;
  Input_file_settings settings;
  uint32_t serial_number = 0;
};

}  // namespace varn
