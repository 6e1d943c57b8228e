/*
 * Checks the process-wide run context, in which diagnostics, options and a target are each
 * published once through static setters and read back through static accessors. Publishing one of
 * them twice, or reading the options or target before they are set, is an internal error that ends
 * the process. The tests that publish therefore do so in the child process of an EXPECT_EXIT, and
 * the test process itself stays unpublished. The published objects are static, so they outlive the
 * call that hands over their address.
 */
#include "core/parameters.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "core/diagnostics.h"
#include "core/target.h"
#include "options/options.h"

namespace varn {
namespace {

using ::testing::ExitedWithCode;

TEST(RunContext, DebugMaskFromText) {
  // Each known word in the comma-separated text sets its own bit: tasks is 1, incremental 16,
  // target 64 and plugin 128. The bits are combined, so "files,all" is still 255. Unknown words,
  // and known ones in capitals, add nothing and raise no error.
  struct Case {
    const char* text;
    uint32_t mask;
  } cases[] = {
      {"", 0},
      {"files,script", 6},
      {"tasks", 1},
      {"all", 255},
      {"files,all", 255},
      {"plugin", 128},
      {"target", 64},
      {"relaxation,location", 40},
      {"incremental", 16},
      {"nothing", 0},
      {"FILES", 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Run_context::debug_mask_from_text(c.text), c.mask) << c.text;
}

TEST(RunContext, NoTargetByFormatName) {
  EXPECT_EQ(Run_context::find_target_by_format_name("elf"), nullptr);
  EXPECT_FALSE(Run_context::target_valid());
}

// invocation_name gives messages their "bund: " prefix. The static object is built once, so a
// second call passes the same pointer again, and set_errors refuses even that.
void publish_diagnostics() {
  invocation_name = "bund";
  static Diagnostics diagnostics("bund");
  Run_context::set_errors(&diagnostics);
}

TEST(RunContextDeathTest, PublishingTwiceIsAnInternalError) {
  EXPECT_EXIT(
      {
        publish_diagnostics();
        publish_diagnostics();
      },
      ExitedWithCode(1), "^bund: internal error in set_errors, at core/parameters.cc:77\n$");
  EXPECT_EXIT(
      {
        publish_diagnostics();
        static General_options a;
        static General_options b;
        Run_context::set_options(&a);
        Run_context::set_options(&b);
      },
      ExitedWithCode(1), "internal error in set_options, at core/parameters.cc:91\n$");
}

TEST(RunContextDeathTest, UnsetAccessorsAreInternalErrors) {
  // Only the name for the message is set, so the accessor finds nothing published. sized_target
  // has a check of its own and does not rely on the one in target.
  EXPECT_EXIT(
      {
        invocation_name = "bund";
        Run_context::options();
      },
      ExitedWithCode(1), "^bund: internal error in options, at core/parameters.h:92\n$");
  EXPECT_EXIT(
      {
        invocation_name = "bund";
        Run_context::target();
      },
      ExitedWithCode(1), "internal error in target, at core/parameters.h:105\n$");
  EXPECT_EXIT(
      {
        invocation_name = "bund";
        Run_context::sized_target();
      },
      ExitedWithCode(1), "internal error in sized_target, at core/parameters.h:115\n$");
}

TEST(RunContextDeathTest, PublishedOptionsFixTheDebugMask) {
  EXPECT_EXIT(
      {
        publish_diagnostics();
        static General_options options;
        options.verbose.value = true;
        Run_context::set_options(&options);
        exit(Run_context::debug_flags() == DEBUG_FILES ? 0 : 3);
      },
      ExitedWithCode(0), "");
  // The mask comes from the debug text here and from verbose in the case above. Both fields are
  // filled in before the record is published.
  EXPECT_EXIT(
      {
        publish_diagnostics();
        static General_options options;
        options.debug.value = "script";
        options.incremental_mode = 2;
        Run_context::set_options(&options);
        exit(Run_context::debug_flags() == DEBUG_SCRIPT && Run_context::incremental_mode() == 2
                 ? 0
                 : 3);
      },
      ExitedWithCode(0), "");
}

// A target for tests only: the program itself never records one.
const Target_info test_target_info = {32, false, 3, 4, false, 0x1000, 0x1000, 0xff02, 0xff03};

class Test_target : public Sized_target<32, false> {
 public:
  Test_target() : Sized_target<32, false>(&test_target_info) {}
  int setups = 0;

 protected:
  // Recording the target runs this hook, so the counter tells how often the set-up took place.
  void do_select_as_default_target() override { ++setups; }
  std::string do_code_fill(size_t length) const override { return std::string(length, '\x90'); }
  Output_section* do_make_output_section(const char*, uint32_t, uint64_t) override {
    return nullptr;
  }
  unsigned int do_reloc_symbol_index(uint64_t r_info, unsigned int) const override {
    // ELF32 keeps the symbol index above the low 8 bits of r_info, which hold the type. For
    // example, 0x502 is symbol 5 with type 2.
    return static_cast<unsigned int>(r_info >> 8);
  }
};

TEST(RunContextDeathTest, RecordingATargetRunsItsSetUpOnce) {
  EXPECT_EXIT(
      {
        publish_diagnostics();
        static General_options options;
        Run_context::set_options(&options);
        static Test_target target;
        Run_context::set_target(&target);
        bool ok = Run_context::target_valid() && &Run_context::sized_target() == &target &&
                  target.setups == 1 && Run_context::target().machine_code() == 3;
        exit(ok ? 0 : 3);
      },
      ExitedWithCode(0), "^$");
  EXPECT_EXIT(
      {
        publish_diagnostics();
        static Test_target first;
        static Test_target second;
        Run_context::set_target(&first);
        Run_context::set_target(&second);
      },
      ExitedWithCode(1), "internal error in set_target, at core/parameters.cc:118\n$");
}

// Both complaints are ordinary errors, so the second check still runs after the first has failed.
// The child exits with the error count, which is why status 2 is expected.
TEST(RunContextDeathTest, EndiannessAndRodataChecks) {
  // A big-endian choice against a little-endian target is an error, and the run goes on.
  EXPECT_EXIT(
      {
        publish_diagnostics();
        static General_options options;
        options.endianness_choice = 1;
        options.Trodata_segment.was_given = true;
        Run_context::set_options(&options);
        static Test_target target;
        Run_context::set_target(&target);
        exit(Run_context::published_errors()->error_count());
      },
      ExitedWithCode(2),
      "^bund: error: input file does not match -EB/EL option\n"
      "bund: error: -Trodata-segment is meaningless without --rosegment\n$");
  // 7 is not a choice that the check knows, so it ends in an internal error and not in a message
  // about the input.
  EXPECT_EXIT(
      {
        publish_diagnostics();
        static General_options options;
        options.endianness_choice = 7;
        Run_context::set_options(&options);
        static Test_target target;
        Run_context::set_target(&target);
      },
      ExitedWithCode(1), "internal error in check_target_endianness, at core/parameters.cc:216\n$");
}

}  // namespace
}  // namespace varn
