/*
 * Turns each Send click into one exchange on a worker thread and lets the stop key reach the
 * newest one. OnClick disables Send, makes a new stop source under stopMutex_, and hands the
 * starter a closure holding copies of the window pointer, the routine and the token.
 */
#include "app/conversation/SendClickHandler.h"

#include <utility>

namespace velmora {

SendClickHandler::SendClickHandler(std::shared_ptr<WindowOperations> window,
                                   ExchangeRoutine routine, ThreadStarter startThread)
    : window_(std::move(window)),
      routine_(std::move(routine)),
      startThread_(std::move(startThread)) {}

bool SendClickHandler::OnClick() {
    window_->SetControlDisabled(Control::SendButton, true);
    std::stop_token stop;
    {
        std::lock_guard lock(stopMutex_);
        // Replacing the source leaves the tokens of earlier exchanges untouched, so OnStop reaches
        // only the newest exchange.
        lastExchange_ = std::stop_source();
        stop = lastExchange_.get_token();
    }
    const bool started =
        startThread_([window = window_, routine = routine_, stop] { routine(*window, stop); });
    if (!started) window_->SetControlDisabled(Control::SendButton, false);
    return started;
}

void SendClickHandler::OnStop() {
    std::lock_guard lock(stopMutex_);
    lastExchange_.request_stop();
}

}  // namespace velmora
