#pragma once
// What a click on SendButton does, whichever front-end delivered the click.

#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>

#include "app/conversation/WindowOperations.h"
#include "app/conversation/WorkerThreads.h"

namespace velmora {

class SendClickHandler {
public:
    // Starts body on a new thread; false when no thread could be started.
    using ThreadStarter = std::function<bool(std::function<void()> body)>;

    // The window is shared with every worker, so it outlives the workers that still use it.
    SendClickHandler(std::shared_ptr<WindowOperations> window, ExchangeRoutine routine,
                     ThreadStarter startThread = StartWorkerThread);

    // Called on the UI thread once per click. Disables SendButton at once, so that a second click
    // cannot start a second exchange before the worker gets going, then starts a worker running
    // the routine and returns without waiting for it. When no thread can be started, SendButton
    // is enabled again and the result is false.
    bool OnClick();

    // Any thread: the user's stop key (Esc in the window, Ctrl+C in the terminal). Asks the
    // exchange that the last click started to stop; once that exchange has ended, or when no click
    // has started one, nothing happens.
    void OnStop();

private:
    std::shared_ptr<WindowOperations> window_;
    ExchangeRoutine routine_;
    ThreadStarter startThread_;
    std::mutex stopMutex_;
    std::stop_source lastExchange_;
};

}  // namespace velmora
