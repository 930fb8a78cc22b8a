/*
 * Sleeps for the given time, calling the pump between sleeps of at most 10 milliseconds until the
 * deadline passes, or sleeping straight through when no pump is given.
 */
#include "http/detail/PumpingWait.h"

#include <algorithm>
#include <thread>

namespace velmora::detail {

void PumpingWait(std::chrono::milliseconds wait, const std::function<void()>& pump) {
    using Clock = std::chrono::steady_clock;
    if (!pump) {
        std::this_thread::sleep_for(wait);
        return;
    }
    constexpr auto kPumpPeriod = std::chrono::milliseconds(10);
    const auto deadline = Clock::now() + wait;
    for (;;) {
        // Even a zero wait runs the pump once before the deadline is checked.
        pump();
        const auto remaining = deadline - Clock::now();
        if (remaining <= Clock::duration::zero()) return;
        std::this_thread::sleep_for(std::min<Clock::duration>(remaining, kPumpPeriod));
    }
}

}  // namespace velmora::detail
