// The inputs named to the linker: their settings and the lists of them.
#pragma once

#include <cstdint>
#include <string>

namespace varn {

class General_options;

// The input format named by a format text: 0 elf, 1 binary.  Any other text
// is reported and taken as elf.
int parse_input_format(const char* text);

// The per-input settings taken from an option record where an input is named.
struct Input_file_settings {
  explicit Input_file_settings(const General_options& options);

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
  uint32_t serial_number = 0;  // given by the input list when the file is added
};

}  // namespace varn
