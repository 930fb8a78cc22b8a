#pragma once
// Checks that a routine runs on the thread its header names (the socket layer's I/O thread for
// notifications and body handlers, any other thread for the calls that wait on it).
//
// Like assertions, the checks are for the sanitizer builds, where the tests run under the eyes of
// ASan and TSan: there kCheckThreads is true and a routine on the wrong thread stops the program
// with a message that names it. Callers test kCheckThreads with `if constexpr`, so that release
// builds carry no check at all.

#include <cstdio>
#include <cstdlib>

namespace velmora {

#ifdef VELMORA_THREAD_CHECKS
inline constexpr bool kCheckThreads = true;
#else
inline constexpr bool kCheckThreads = false;
#endif

// Stops the program with `expectation` ("X must run on Y") unless onExpectedThread.
inline void AssertThread(bool onExpectedThread, const char* expectation) {
    if (onExpectedThread) return;
    std::fprintf(stderr, "wrong thread: %s\n", expectation);
    std::abort();
}

}  // namespace velmora
