#pragma once
// Checks, in the sanitizer builds, that a routine runs on the thread its header names: the thread
// that made an object, or whichever one thread calls a notification. Elsewhere the checks compile
// to nothing. (The Qt window's code checks for the UI thread with UiThreadCheck.h.)

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace velmora {

// One thread, bound by the first check (or at construction with BindHere).
class ThreadCheck {
public:
#ifdef VELMORA_CHECK_THREADS
    void BindHere() {
        owner_ = std::this_thread::get_id();
    }

    // Binds to the calling thread the first time; afterwards ends the program, naming `what`,
    // when called on another thread.
    void Check(const char* what) {
        std::thread::id unbound;
        const std::thread::id self = std::this_thread::get_id();
        if (owner_.compare_exchange_strong(unbound, self) || unbound == self) return;
        std::fprintf(stderr, "velmora: %s called on the wrong thread\n", what);
        std::abort();
    }

private:
    std::atomic<std::thread::id> owner_{};
#else
    void BindHere() {}
    void Check(const char*) {}
#endif
};

}  // namespace velmora
