// The wait on a waitable timer, dispatching the thread's window messages whenever they arrive.
#include "http/detail/PumpingWait.h"

#include <windows.h>

#include <algorithm>
#include <memory>

namespace velmora::detail {
namespace {

struct HandleCloser {
    void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using TimerHandle = std::unique_ptr<std::remove_pointer_t<HANDLE>, HandleCloser>;

// Keyboard, mouse, posted, timer, paint, sent and hot-key messages.
constexpr DWORD kWakeMask = QS_ALLINPUT & 0xFF;
constexpr DWORD kPumpPeriodMilliseconds = 10;

void DispatchPendingMessages() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

}  // namespace

void PumpingWait(std::chrono::milliseconds wait, const std::function<void()>& pump) {
    // Relative due time in 100-nanosecond steps; a wait beyond what fits is the longest that does.
    constexpr std::int64_t kLongest = INT64_MAX / 10000;
    LARGE_INTEGER due;
    due.QuadPart = -std::clamp<std::int64_t>(wait.count(), 0, kLongest) * 10000;
    TimerHandle timer(CreateWaitableTimerA(nullptr, FALSE, nullptr));
    if (!timer || !SetWaitableTimer(timer.get(), &due, 0, nullptr, nullptr, FALSE)) {
        Sleep(static_cast<DWORD>(std::min<std::int64_t>(wait.count(), INFINITE - 1)));
        return;
    }
    HANDLE handles[] = {timer.get()};
    const DWORD timeLimit = pump ? kPumpPeriodMilliseconds : INFINITE;
    for (;;) {
        if (pump) pump();
        const DWORD woken = MsgWaitForMultipleObjects(1, handles, FALSE, timeLimit, kWakeMask);
        if (woken == WAIT_OBJECT_0) return;
        if (woken == WAIT_FAILED) {
            WaitForSingleObject(timer.get(), INFINITE);
            return;
        }
        DispatchPendingMessages();
    }
}

}  // namespace velmora::detail
