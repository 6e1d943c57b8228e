// The linker option record.  Until the full option table stands, this holds
// the members that the foundation reads, under their final names and with the
// table's initial values.
#pragma once

#include <cstdint>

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

  int incremental_mode = 0;
  int endianness_choice = 0;
  unsigned char static_link = 0;
  Plugin_host* plugin_host = nullptr;
};

// The record whose values new input arguments copy.
extern General_options default_option_set;

}  // namespace varn
