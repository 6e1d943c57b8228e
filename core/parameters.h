// The run context: the one way to the run's published diagnostics record,
// option record and target, and the debug mask derived from the options.
#pragma once

#include <cstdint>

#include "core/varn-threads.h"
#include "core/varn.h"

namespace varn {

class Diagnostics;
class General_options;
class Target;
template <int size, bool big_endian>
class Sized_target;

enum Debug_category : uint32_t {
  DEBUG_TASK = 1,
  DEBUG_SCRIPT = 2,
  DEBUG_FILES = 4,
  DEBUG_RELAXATION = 8,
  DEBUG_INCREMENTAL = 16,
  DEBUG_LOCATION = 32,
  DEBUG_TARGET = 64,
  DEBUG_PLUGIN = 128,
  DEBUG_ALL = 255,
};

// Records the target once, however many callers choose one.
class Set_parameters_target_once : public Once {
 protected:
  void once_body(void* target) override;
};

class Run_context {
 public:
  static void set_errors(Diagnostics* errors);
  static void set_options(General_options* options);

  // The published records, or null; for code that may run before publication.
  static Diagnostics* published_errors() { return errors_; }
  static const General_options* published_options() { return options_; }

  static constexpr Check_site options_site{"core/parameters.h", 92, "options"};
  static const General_options& options() {
    VARN_CHECK(options_ != nullptr, options_site);
    return *options_;
  }

  static bool target_valid() { return target_ != nullptr; }

  static constexpr Check_site target_site{"core/parameters.h", 105, "target"};
  static Target& target() {
    VARN_CHECK(target_ != nullptr, target_site);
    return *target_;
  }

  static constexpr Check_site sized_target_site{"core/parameters.h", 115, "sized_target"};
  static Sized_target<32, false>& sized_target();

  static uint32_t debug_flags() { return debug_flags_; }
  static int incremental_mode() { return incremental_mode_; }

  static void set_target(Target* target);
  static void check_target_endianness();

  // The target whose output format has this name; this program has none.
  static Target* find_target_by_format_name(const char* name);

  // Computes the debug mask of a debug option's text.
  static uint32_t debug_mask_from_text(const char* text);

  static void set_target_once(Set_parameters_target_once* once) { target_once_ = once; }

 private:
  friend class Set_parameters_target_once;

  static Diagnostics* errors_;
  static General_options* options_;
  static Target* target_;
  static uint32_t debug_flags_;
  static int incremental_mode_;
  static Set_parameters_target_once* target_once_;
};

// True when debug lines of CATEGORY are on.
inline bool is_debugging_enabled(Debug_category category) {
  return (Run_context::debug_flags() & category) != 0;
}

}  // namespace varn
