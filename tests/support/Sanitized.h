#pragma once
// Whether this test binary runs under a sanitizer. A sanitizer keeps freed memory in quarantine
// and shadows what is touched, so the resident memory of a sanitized process says nothing of what
// a flood made it hold: such checks stand only in plain builds.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif
