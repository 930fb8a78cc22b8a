#pragma once
// The earlier exchanges sent along with each request when the user turns context on.
//
// Off by default (at most 0 exchanges): then nothing is ever kept and every request carries only
// the latest text. With context on, the conversation keeps the latest completed exchanges, at most
// maxExchanges of them, and drops the oldest first while their texts together are longer than
// kContextBudget bytes of UTF-8. It lives in memory only, as long as the front-end that runs the
// exchanges. Every member may be called from any thread.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "app/conversation/WindowOperations.h"
#include "encoding/TextBuffer.h"

namespace velmora {

// One completed exchange, in program text: what the user sent and the reply's text as the
// service sent it (its own line breaks, no notice of ours).
struct PastExchange {
    TextBuffer userText;
    TextBuffer replyText;
};

class Conversation {
public:
    // The most the kept exchanges' texts may take together, counted in UTF-8 bytes as they go
    // on the wire.
    static constexpr std::size_t kContextBudget = 64 * 1024;

    explicit Conversation(int maxExchanges = 0);

    bool IsOn() const { return maxExchanges_ > 0; }

    // What the next request carries, oldest first, and the start it belongs to.
    struct Snapshot {
        std::vector<PastExchange> exchanges;
        std::uint64_t start = 0;
    };
    [[nodiscard]] Snapshot Take() const;

    // Keeps a completed exchange that began from `start`. Nothing is kept when context is off or
    // when the user has started afresh since: that exchange belongs to the forgotten conversation.
    void Add(std::uint64_t start, PastExchange exchange);

    // A fresh start: everything kept is forgotten.
    void Forget();

private:
    const std::size_t maxExchanges_;
    mutable std::mutex mutex_;
    std::vector<PastExchange> exchanges_;  // oldest first
    std::uint64_t start_ = 0;
};

// The user's fresh start (Ctrl+N in the window, a line "/new" in the terminal), while no exchange
// runs: forgets the conversation and marks the place in the transcript with "——新对话——" and a
// blank line.
void StartNewConversation(WindowOperations& window, Conversation& conversation);

}  // namespace velmora
