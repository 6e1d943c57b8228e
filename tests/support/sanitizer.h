// Whether the test is built with AddressSanitizer, whose runtime reserves
// address space, slows the code and takes some fault signals for itself.
#pragma once

namespace varn_test {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool address_sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool address_sanitized = true;
#else
constexpr bool address_sanitized = false;
#endif
#else
constexpr bool address_sanitized = false;
#endif

}  // namespace varn_test
