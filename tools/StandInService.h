#pragma once
// A local stand-in for a chat-completions service, to try Velmora without an account and to
// test and benchmark it: POST on a path ending in "/chat/completions" streams an OpenAI-style
// reply as "data: " chunk events (a role-only event, the content events, "data: [DONE]").

#include <chrono>
#include <string>
#include <string_view>

#include "tests/support/TestServer.h"

namespace velmora::standin {

inline constexpr std::string_view kDefaultText = "Velmora streams this reply. ";

struct StandInOptions {
    int events = 0;         // 0: the reply echoes the user's message; N: N events of made-up text
    int charsPerEvent = 4;  // characters of reply text per content event
    std::chrono::milliseconds pause{0};  // between events
    // With events: the made-up text, its characters repeated (UTF-8); empty: kDefaultText.
    std::string text = {};
    // With events and a pause: where to append, for each made-up event once it is written, its
    // number (from 0) and the steady clock's time in nanoseconds, one "number time" per line; a
    // reader of the client's output measures each event's delay by it. Empty: no log.
    std::string sendLog = {};
};

// Serves one request of the in-process server (on its connection thread).
void ServeChatCompletions(const StandInOptions& options,
                          const testsupport::ReceivedRequest& request,
                          testsupport::ResponseWriter& response);

// One content event: "data: {...chat.completion.chunk...}\n\n" with text (UTF-8) as the delta.
std::string ContentEvent(std::string_view utf8Text);

}  // namespace velmora::standin
