#pragma once
// Code of the Win32 window that only the UI thread may run says so with AssertOnUiThread(): a
// control touched from another thread races with the UI thread's own changes. Unlike the other
// thread checks (http/ThreadCheck.h), which only the sanitizer builds make, every build makes this
// one: there are no sanitizer builds for Windows, and the check is one comparison. Off the UI
// thread it stops the program with the caller's place named.

#include <windows.h>

#include <source_location>

namespace velmora::detail {

// uiThread: the id of the thread that made the window.
void AssertOnUiThread(DWORD uiThread,
                      std::source_location caller = std::source_location::current());

}  // namespace velmora::detail
