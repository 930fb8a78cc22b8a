#include "app/win32/WindowFrontEnd.h"

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <thread>
#include <utility>

#include "app/conversation/ExitStatus.h"
#include "app/conversation/WorkerThreads.h"
#include "app/win32/ChatWindow.h"
#include "http/PumpingDelay.h"

namespace velmora {
namespace {

// The open window and its UI thread; null and 0 while there is none.
std::atomic<ChatWindow*> openWindow = nullptr;
std::atomic<DWORD> openWindowThread = 0;

void Dispatch(ChatWindow& window, MSG& message) {
    if (window.TranslateKeys(message)) return;
    TranslateMessage(&message);
    DispatchMessageW(&message);
}

}  // namespace

void ProcessPendingWindowMessages() {
    if (openWindowThread.load() != GetCurrentThreadId()) return;
    ChatWindow* window = openWindow.load();
    if (!window) return;
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            // For the message loop that waits further out.
            PostQuitMessage(static_cast<int>(message.wParam));
            return;
        }
        Dispatch(*window, message);
    }
}

int RunWindowFrontEnd(const std::vector<std::string>& arguments, ExchangeRoutine routine,
                      std::shared_ptr<Conversation> conversation) {
    if (arguments.size() > 1) {
        std::fprintf(stderr, "velmora: unknown option %s (try --help)\n", arguments[1].c_str());
        return kExitCannotStart;
    }
    ChatWindow window(std::move(routine), StartWorkerThread, std::move(conversation));
    if (!window.IsOpen()) {
        std::fprintf(stderr,
                     "velmora: cannot open the window (error %lu); run velmora --terminal to chat "
                     "in a console\n",
                     GetLastError());
        return kExitCannotStart;
    }
    openWindow = &window;
    openWindowThread = GetCurrentThreadId();
    // A network wait on this thread (none of the program's own; any a future caller adds) keeps
    // the window answering, its keys included.
    SetEventPump(std::this_thread::get_id(), ProcessPendingWindowMessages);
    window.Show();
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) Dispatch(window, message);
    SetEventPump(std::this_thread::get_id(), {});
    openWindowThread = 0;
    openWindow = nullptr;
    return kExitSuccess;
}

}  // namespace velmora
