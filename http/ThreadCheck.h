#pragma once
// Checks that a routine runs on the thread its header names: the socket layer's I/O thread for
// notifications and body handlers, any other thread for the calls that wait on it, the one thread
// an object was made on, the window's UI thread.
//
// Like assertions, the checks are for the sanitizer builds, where the tests run under the eyes of
// ASan and TSan: there kCheckThreads is true and a routine on the wrong thread stops the program
// with a message that names it. Callers test kCheckThreads with `if constexpr`, so that release
// builds carry no check at all.

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace velmora {

#ifdef VELMORA_CHECK_THREADS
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

// One thread, bound by the first check (or with BindHere), for an object whose routines must all
// run on whichever one thread calls them first.
class ThreadCheck {
public:
    void BindHere() {
        if constexpr (kCheckThreads) owner_ = std::this_thread::get_id();
    }

    // `what` names the routine in the message.
    void Check(const char* what) {
        if constexpr (kCheckThreads) {
            std::thread::id unbound;
            const std::thread::id self = std::this_thread::get_id();
            const bool bound = owner_.compare_exchange_strong(unbound, self);
            if (!bound && unbound != self) {
                std::fprintf(stderr, "wrong thread: %s called on the wrong thread\n", what);
                std::abort();
            }
        }
    }

private:
    std::atomic<std::thread::id> owner_{};
};

}  // namespace velmora
