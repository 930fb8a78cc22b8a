#pragma once
// Code of the Win32 window that only the UI thread may run says so with AssertOnUiThread(): a
// control touched from another thread would race with the UI thread's own changes. The check is
// one comparison, so every build makes it; off the UI thread it names the caller and stops the
// program.

#include <windows.h>

#include <source_location>

namespace velmora::detail {

// uiThread: the id of the thread that made the window.
void AssertOnUiThread(DWORD uiThread,
                      std::source_location caller = std::source_location::current());

}  // namespace velmora::detail
