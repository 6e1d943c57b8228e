// What a record owns is released with it.
#include <gtest/gtest.h>
#include <malloc.h>

#include <memory>

#include "options/options.h"

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's count of live heap bytes (its header is not always
// installed).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace varn {
namespace {

size_t allocated_bytes() {
#if defined(__SANITIZE_ADDRESS__)
  return __sanitizer_get_current_allocated_bytes();
#else
  return mallinfo2().uordblks;
#endif
}

// Builds a record, fills what it owns (directory lists, string sets, the
// handler state and saved input states left without their pop) and destroys it.
void fill_and_destroy() {
  auto record = std::make_unique<General_options>();
  for (int i = 0; i < 50; ++i) {
    std::string name = "entry-with-a-longer-name-" + std::to_string(i);
    record->library_path.parse_argument("-L", name.c_str(), nullptr, record.get());
    record->wrap.parse_argument("--wrap", name.c_str(), nullptr, record.get());
    record->excluded_libraries.insert(name);
    record->section_starts[name] = i;
    record->saved_input_states.push_back(std::make_unique<Input_file_settings>(*record));
  }
}

TEST(OptionRecord, DestructionReleasesWhatItOwns) {
  fill_and_destroy();  // the first round may allocate once-only state
  size_t before = allocated_bytes();
  fill_and_destroy();
  EXPECT_EQ(allocated_bytes(), before);
}

}  // namespace
}  // namespace varn
