/*
 * Records the run's diagnostics, options and target in static state and refuses to replace one
 * already recorded. Options and target may arrive in either order: set_options looks for a target
 * and once_body looks for options, so whichever comes second triggers the endianness check. A
 * target goes in through the Once object, which set_target_once has to register before the first
 * set_target call.
 */
#include "core/parameters.h"

#include <cstring>

#include "core/diagnostics.h"
#include "core/target.h"
#include "options/options.h"

namespace varn {

namespace {

constexpr Check_site set_errors_site{"core/parameters.cc", 77, "set_errors"};
constexpr Check_site set_options_site{"core/parameters.cc", 91, "set_options"};
constexpr Check_site set_target_site{"core/parameters.cc", 118, "set_target"};
constexpr Check_site set_target_once_site{"core/parameters.cc", 126, "set_target_once"};
constexpr Check_site endianness_site{"core/parameters.cc", 216, "check_target_endianness"};

struct Debug_keyword {
  const char* keyword;
  uint32_t bit;
};

constexpr Debug_keyword debug_keywords[] = {
    {"task", DEBUG_TASK},
    {"script", DEBUG_SCRIPT},
    {"files", DEBUG_FILES},
    {"relaxation", DEBUG_RELAXATION},
    {"incremental", DEBUG_INCREMENTAL},
    {"location", DEBUG_LOCATION},
    {"target", DEBUG_TARGET},
    {"plugin", DEBUG_PLUGIN},
};

}  // namespace

Diagnostics* Run_context::errors_;
General_options* Run_context::options_;
Target* Run_context::target_;
uint32_t Run_context::debug_flags_;
int Run_context::incremental_mode_;
Set_parameters_target_once* Run_context::target_once_;

void Run_context::set_errors(Diagnostics* errors) {
  VARN_CHECK(errors_ == nullptr, set_errors_site);
  errors_ = errors;
}

uint32_t Run_context::debug_mask_from_text(const char* text) {
  uint32_t mask = 0;
  if (text == nullptr) return mask;
  // A keyword counts wherever it occurs in the text, even inside a longer word.
  for (const Debug_keyword& k : debug_keywords)
    if (strstr(text, k.keyword) != nullptr) mask |= k.bit;
  // This replaces the mask instead of adding to it. The text "task,files" gives 1 | 4 = 5, while
  // "all" anywhere gives 255.
  if (strstr(text, "all") != nullptr) mask = DEBUG_ALL;
  return mask;
}

void Run_context::set_options(General_options* options) {
  VARN_CHECK(options_ == nullptr, set_options_site);
  options_ = options;
  debug_flags_ = debug_mask_from_text(options->debug.value);
  incremental_mode_ = options->incremental_mode;
  // This has to follow the assignment of debug_flags_ above, which would otherwise wipe out the
  // bit.
  if (options->verbose.value) debug_flags_ |= DEBUG_FILES;
  if (target_ != nullptr) check_target_endianness();
}

Sized_target<32, false>& Run_context::sized_target() {
  VARN_CHECK(target_ != nullptr, sized_target_site);
  // Only the 32-bit little-endian instance exists.
  return *static_cast<Sized_target<32, false>*>(target_);
}

void Run_context::set_target(Target* target) {
  // A later call with the same target passes; one with another target leaves target_ as it was and
  // fails the check below.
  target_once_->invoke_once(target);
  VARN_CHECK(target_ == target, set_target_site);
}

void Set_parameters_target_once::once_body(void* argument) {
  VARN_CHECK(Run_context::target_ == nullptr, set_target_once_site);
  Target* target = static_cast<Target*>(argument);
  Run_context::target_ = target;
  target->select_as_default_target();
  const General_options* options = Run_context::options_;
  // The endianness check needs the options and would fail without them; set_options makes it once
  // they arrive.
  if (options == nullptr) return;
  Run_context::check_target_endianness();
  if (options->Trodata_segment.was_given && !options->rosegment.value &&
      !target->has_rodata_segment())
    report_error(_("-Trodata-segment is meaningless without --rosegment"));
}

void Run_context::check_target_endianness() {
  // Choice 0 accepts either byte order, 1 asks for big-endian and 2 for little-endian.
  int choice = options().endianness_choice;
  if (choice == 0) return;
  VARN_CHECK(choice == 1 || choice == 2, endianness_site);
  bool big_endian = choice == 1;
  if (big_endian != target().is_big_endian())
    report_error(_("input file does not match -EB/EL option"));
}

Target* Run_context::find_target_by_format_name(const char*) { return nullptr; }

}  // namespace varn
