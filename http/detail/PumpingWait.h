#pragma once
// The platform's part of PumpingDelay (http/platform/<os>/PumpingWait.cpp).

#include <chrono>
#include <functional>

namespace velmora::detail {

// Waits `wait` on the calling thread. pump, when not empty, is the thread's registered event pump:
// it runs at least every 10 ms meanwhile. On Windows the thread's own window messages are
// dispatched too, whenever they arrive.
void PumpingWait(std::chrono::milliseconds wait, const std::function<void()>& pump);

}  // namespace velmora::detail
