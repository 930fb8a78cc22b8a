#pragma once
// Code of the Qt window that only the UI thread may run says so with AssertOnUiThread(). Sanitizer
// builds check it (http/ThreadCheck.h) and stop the program with the caller's place named: a
// widget touched from a worker races with the toolkit, and the toolkit's own code is not built
// for the sanitizers to see it. Other builds compile the check away.

#include <source_location>

#include "http/ThreadCheck.h"

namespace velmora {

namespace detail {
void StopOffTheUiThread(const std::source_location& caller);
[[nodiscard]] bool OnUiThread();
}  // namespace detail

inline void AssertOnUiThread(std::source_location caller = std::source_location::current()) {
    if constexpr (kCheckThreads) {
        if (!detail::OnUiThread()) detail::StopOffTheUiThread(caller);
    }
}

}  // namespace velmora
