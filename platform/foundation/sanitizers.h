// Which sanitizer a translation unit is built with, for the few places that behave apart under one: gcc says so by
// __SANITIZE_ADDRESS__ and __SANITIZE_THREAD__, clang by __has_feature.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define PF_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PF_ADDRESS_SANITIZER 1
#endif
#endif

#if defined(__SANITIZE_THREAD__)
#define PF_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define PF_THREAD_SANITIZER 1
#endif
#endif
