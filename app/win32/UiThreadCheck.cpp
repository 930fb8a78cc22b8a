/*
 * Stops the program through AssertThread when called off the UI thread, naming the caller's file,
 * line and function.
 */
#include "app/win32/UiThreadCheck.h"

#include <string>

#include "http/ThreadCheck.h"

namespace velmora::detail {

void AssertOnUiThread(DWORD uiThread, std::source_location caller) {
    if (GetCurrentThreadId() == uiThread) return;
    // The message is built only on failure.
    const std::string expectation = std::string(caller.file_name()) + ":" +
                                    std::to_string(caller.line()) + ": " + caller.function_name() +
                                    " runs off the UI thread";
    AssertThread(false, expectation.c_str());
}

}  // namespace velmora::detail
