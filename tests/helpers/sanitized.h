// Whether the test program is built with a sanitizer.
#ifndef GPLOT2_TEST_SANITIZED_H
#define GPLOT2_TEST_SANITIZED_H

// 1 where a sanitizer is built in (gcc says so by __SANITIZE_*__, clang by
// __has_feature).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define GPLOT2_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define GPLOT2_TEST_SANITIZED 1
#endif
#endif
#ifndef GPLOT2_TEST_SANITIZED
#define GPLOT2_TEST_SANITIZED 0
#endif

#endif  // GPLOT2_TEST_SANITIZED_H
