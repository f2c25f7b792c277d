#pragma once
// Which sanitizer this build runs under; GCC and clang tell it differently.
#if defined(__has_feature)
#define PARLO_HAS_FEATURE(feature) __has_feature(feature)
#else
#define PARLO_HAS_FEATURE(feature) 0
#endif

namespace parlo {

#if defined(__SANITIZE_THREAD__) || PARLO_HAS_FEATURE(thread_sanitizer)
inline constexpr bool kThreadSanitizer = true;
#else
inline constexpr bool kThreadSanitizer = false;
#endif

#if defined(__SANITIZE_ADDRESS__) || PARLO_HAS_FEATURE(address_sanitizer)
inline constexpr bool kAddressSanitizer = true;
#else
inline constexpr bool kAddressSanitizer = false;
#endif

// A sanitizer's allocator stands in for the C library's.
inline constexpr bool kSanitizerAllocator = kThreadSanitizer || kAddressSanitizer;

}  // namespace parlo
