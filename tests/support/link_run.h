// Runs a piece of a linker-side test in a forked child with the run's
// records published: diagnostics under the name "bund", an option record
// that the test may set up first, and the target
// TARGET when one is given.  The parent never publishes anything.
#pragma once

#include <functional>
#include <string>

#include "core/diagnostics.h"
#include "core/parameters.h"
#include "options/child.h"
#include "options/options.h"
#include "core/target.h"

namespace varn_test {

// A target that is only its info record: for code that asks the target's
// size, byte order, machine or common indexes and makes no sections.
class Info_target : public varn::Sized_target<32, false> {
 public:
  explicit Info_target(const varn::Target_info* info) : varn::Sized_target<32, false>(info) {}

 protected:
  std::string do_code_fill(size_t length) const override { return std::string(length, '\0'); }
  varn::Output_section* do_make_output_section(const char*, uint32_t, uint64_t) override {
    return nullptr;
  }
  unsigned int do_reloc_symbol_index(uint64_t, unsigned int) const override { return 0; }
};

// 32-bit little-endian, machine 3, small and large common indexes 0xff02
// and 0xff03.
inline const varn::Target_info info_target_32 = {32,     false,  3,      4,     false,
                                                 0x1000, 0x1000, 0xff02, 0xff03};

using Option_setup = std::function<void(varn::General_options&)>;

// BODY runs in the child after SETUP has filled the options; the result
// holds the child's exit status and what it printed.
inline Run_result run_linked(const Option_setup& setup, const std::function<void()>& body,
                             varn::Target* target = nullptr) {
  return run_in_child([&] {
    varn::invocation_name = "bund";
    static varn::Diagnostics diagnostics("bund");
    varn::Run_context::set_errors(&diagnostics);
    static varn::General_options options;
    if (setup) setup(options);
    varn::Run_context::set_options(&options);
    if (target != nullptr) varn::Run_context::set_target(target);
    body();
  });
}

inline Run_result run_linked(const std::function<void()>& body, varn::Target* target = nullptr) {
  return run_linked(Option_setup(), body, target);
}

}  // namespace varn_test
