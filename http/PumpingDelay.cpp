/*
 * Process-wide registration of one thread's event pump, and a delay that hands that pump to the
 * platform wait. SetEventPump writes the registration under its mutex. PumpForThisThread gives out
 * a copy of the pump only to the registered thread. So the pump runs without the lock held, and
 * another thread may replace the registration while a wait is under way.
 */
#include "http/PumpingDelay.h"

#include <algorithm>
#include <chrono>
#include <mutex>

#include "http/detail/PumpingWait.h"

namespace velmora {

namespace {

struct EventPump {
    std::mutex mutex;
    std::thread::id thread;
    std::function<void()> pump;
};

EventPump& TheEventPump() {
    static EventPump instance;
    return instance;
}

std::function<void()> PumpForThisThread() {
    EventPump& registered = TheEventPump();
    std::lock_guard lock(registered.mutex);
    // Any other thread gets an empty function, and the platform wait then only sleeps.
    if (registered.thread != std::this_thread::get_id()) return {};
    return registered.pump;
}

std::chrono::milliseconds UnitLength(int unit) {
    switch (unit) {
        case 1:
            return std::chrono::seconds(1);
        case 2:
            return std::chrono::minutes(1);
        case 3:
            return std::chrono::hours(1);
        default:
            return std::chrono::milliseconds(1);
    }
}

}  // namespace

bool PumpingDelay(std::int64_t duration, int unit) {
    // A negative duration counts as 0. Example: 3 with unit 1 gives 3000 ms.
    const auto wait = std::max<std::int64_t>(duration, 0) * UnitLength(unit);
    detail::PumpingWait(wait, PumpForThisThread());
    return true;
}

bool HasEventPump() {
    return static_cast<bool>(PumpForThisThread());
}

void SetEventPump(std::thread::id thread, std::function<void()> pump) {
    EventPump& registered = TheEventPump();
    std::lock_guard lock(registered.mutex);
    // Storing the default id when the pump is empty means no running thread matches, so the pump
    // is removed for every thread.
    registered.thread = pump ? thread : std::thread::id();
    registered.pump = std::move(pump);
}

}  // namespace velmora
