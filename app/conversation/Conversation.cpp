/*
 * Keeps the completed exchanges that the next request carries, all under one mutex. Take returns a
 * copy together with the current start counter. Add appends only while the caller's start still
 * matches, then trims first to maxExchanges_ and then to kContextBudget. Forget clears everything
 * and bumps start_, so an exchange still running drops its result.
 */
#include "app/conversation/Conversation.h"

#include <algorithm>

#include "encoding/Utf8Text.h"

namespace velmora {
namespace {

std::size_t WireSize(const PastExchange& exchange) {
    return TextToUtf8(exchange.userText).size() + TextToUtf8(exchange.replyText).size();
}

}  // namespace

// A negative count is clamped to 0, which means context is off.
Conversation::Conversation(int maxExchanges)
    : maxExchanges_(static_cast<std::size_t>(std::max(maxExchanges, 0))) {}

Conversation::Snapshot Conversation::Take() const {
    std::lock_guard lock(mutex_);
    return Snapshot{exchanges_, start_};
}

void Conversation::Add(std::uint64_t start, PastExchange exchange) {
    if (!IsOn()) return;
    std::lock_guard lock(mutex_);
    if (start != start_) return;
    exchanges_.push_back(std::move(exchange));
    // Example: with maxExchanges_ 3 and four entries stored, only the oldest one is erased.
    if (exchanges_.size() > maxExchanges_) {
        exchanges_.erase(exchanges_.begin(),
                         exchanges_.end() - static_cast<std::ptrdiff_t>(maxExchanges_));
    }
    // The newest exchanges that fit; one that alone is over the budget is not sent either.
    std::size_t total = 0;
    auto firstKept = exchanges_.end();
    // The loop walks from the newest entry backwards. Example: entries of 40, 30 and 20 KiB from
    // oldest to newest. The 20 and 30 KiB entries fit (50 KiB), but adding 40 KiB would reach 90
    // KiB, so only the oldest is dropped. A newest entry over 64 KiB stops the loop at once and
    // erases everything.
    while (firstKept != exchanges_.begin()) {
        const std::size_t size = WireSize(*(firstKept - 1));
        if (total + size > kContextBudget) break;
        total += size;
        --firstKept;
    }
    exchanges_.erase(exchanges_.begin(), firstKept);
}

void Conversation::Forget() {
    std::lock_guard lock(mutex_);
    exchanges_.clear();
    ++start_;
}

void StartNewConversation(WindowOperations& window, Conversation& conversation) {
    static const TextBuffer kNewConversation = Utf8ToText("——新对话——\r\n\r\n");
    conversation.Forget();
    window.AppendEditText(Control::TranscriptBox, kNewConversation);
}

}  // namespace velmora
