#include "app/win32/UiThreadCheck.h"

#include <cstdio>
#include <cstdlib>

namespace velmora::detail {

void AssertOnUiThread(DWORD uiThread, std::source_location caller) {
    if (GetCurrentThreadId() == uiThread) return;
    std::fprintf(stderr, "%s:%u: %s runs off the UI thread\n", caller.file_name(),
                 static_cast<unsigned>(caller.line()), caller.function_name());
    std::fflush(stderr);
    std::abort();
}

}  // namespace velmora::detail
