#pragma once
// The notification routines a listener holds: set from any thread, read on the thread that
// notifies (the listener's I/O thread on Linux, a connection's own thread on Windows).

#include <atomic>

#include "http/HpSocket.h"

namespace velmora::detail {

struct ListenerCallbacks {
    std::atomic<HP_FN_HttpClient_OnBody> onBody{nullptr};
    std::atomic<HP_FN_HttpClient_OnHandShake> onHandShake{nullptr};
    std::atomic<HP_FN_HttpClient_OnMessageComplete> onMessageComplete{nullptr};
    std::atomic<HP_FN_HttpClient_OnClose> onClose{nullptr};
    std::atomic<HP_FN_HttpClient_OnParseError> onParseError{nullptr};
};

// The listener's routines; each platform's layer, which defines the listener, gives them.
[[nodiscard]] ListenerCallbacks& CallbacksOf(HP_HttpClientListenerObject& listener);

}  // namespace velmora::detail
