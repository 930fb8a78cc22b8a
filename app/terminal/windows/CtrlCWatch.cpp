// Ctrl+C on Windows: the console's control handler, which the system runs on a thread of its own
// for each key. Returning FALSE passes the key on to the default handler, which ends the program.

#include "app/terminal/CtrlCWatch.h"

#include <windows.h>

#include <mutex>

namespace velmora {

struct CtrlCWatch::State {
    Handler handler;
};

namespace {

// The control handler gets no context of its own: it finds the watch here.
std::mutex watchMutex;
CtrlCWatch::State* watched = nullptr;

BOOL WINAPI OnConsoleControl(DWORD event) {
    if (event != CTRL_C_EVENT) return FALSE;
    std::lock_guard lock(watchMutex);
    return watched != nullptr && watched->handler && watched->handler() ? TRUE : FALSE;
}

}  // namespace

CtrlCWatch::CtrlCWatch() : state_(std::make_unique<State>()) {
    {
        std::lock_guard lock(watchMutex);
        watched = state_.get();
    }
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

CtrlCWatch::~CtrlCWatch() {
    SetConsoleCtrlHandler(OnConsoleControl, FALSE);
    std::lock_guard lock(watchMutex);
    watched = nullptr;
}

void CtrlCWatch::SetHandler(Handler handler) {
    std::lock_guard lock(watchMutex);
    state_->handler = std::move(handler);
}

}  // namespace velmora
