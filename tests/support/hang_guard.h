// How long a piece of work may take in a test before it counts as a hang.
#pragma once

#include <chrono>

namespace varn_test {

// Tests judge that work ends, never how fast: a shared or starved machine
// may be many times slower than a quiet one, and speed is the benchmark's
// business.  Minutes separate a hang (a loop, or work that doubles with
// each level of an input) from any machine that is only slow.
constexpr std::chrono::seconds hang_guard{120};
constexpr double hang_guard_milliseconds = 1000.0 * hang_guard.count();

}  // namespace varn_test
