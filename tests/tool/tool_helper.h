// Test support shared by the package tool's tests.
#pragma once

namespace varn_test {

// Publishes a diagnostics record named "bund" and a default option record;
// only ever in a child process.
void publish_tool_run();

}  // namespace varn_test
