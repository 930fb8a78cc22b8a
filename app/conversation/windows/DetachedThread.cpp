// Worker threads on Windows come from the C runtime's own thread start, and their handle is closed
// at once. std::thread is not used here: with the MinGW threads library, a std::thread detached
// right after it was made now and then never runs its function at all (seen in a few thousand
// starts, more often with other programs busy), so an exchange would never begin and Send would
// stay disabled for good.

#include "app/conversation/detail/DetachedThread.h"

#include <process.h>
#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

namespace velmora::detail {
namespace {

unsigned __stdcall RunBody(void* parameter) {
    const std::unique_ptr<std::function<void()>> body(
        static_cast<std::function<void()>*>(parameter));
    (*body)();
    return 0;
}

}  // namespace

bool StartDetachedThread(std::function<void()> body) {
    auto owned = std::make_unique<std::function<void()>>(std::move(body));
    const std::uintptr_t thread = _beginthreadex(nullptr, 0, RunBody, owned.get(), 0, nullptr);
    if (thread == 0) return false;
    owned.release();  // the thread owns it now
    CloseHandle(reinterpret_cast<HANDLE>(thread));
    return true;
}

}  // namespace velmora::detail
