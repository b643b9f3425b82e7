// Whether this build runs under AddressSanitizer: GCC defines __SANITIZE_ADDRESS__,
// clang (before 15) answers only through __has_feature.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define ZORNA_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZORNA_TEST_ASAN 1
#endif
#endif
