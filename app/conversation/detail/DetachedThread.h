#pragma once
// Each platform's way of starting a thread that nobody joins.

#include <functional>

namespace velmora::detail {

// Runs body on a new thread with the default stack size and lets the thread go: it ends when body
// returns. Returns false when the system refuses a thread; body has not run then. body must not
// throw.
[[nodiscard]] bool StartDetachedThread(std::function<void()> body);

}  // namespace velmora::detail
