#pragma once
// Splits a streamed reply body into server-sent events, across chunk boundaries.
//
// The body arrives in chunks cut anywhere: inside a line, between the CR and LF of a line end,
// inside "data:". The parser keeps the unfinished line and the data lines of the unfinished event
// between feeds, so no event is lost or merged whatever the chunking.
//
// Event-stream rules: one byte-order mark at the very start of the body is skipped; lines end with
// "\r\n", "\n" or "\r"; a blank line dispatches the event; a line "data:value" (one space after
// the colon dropped) adds value to the event's data, several data lines joined with "\n"; comment
// lines (starting with ':') and other fields (event, id, retry) are ignored; an event without
// data lines is not dispatched.
//
// A line or an event longer than kMaxEventBytes is not kept: it would hold memory without bound,
// and no service sends one in good faith.

#include <cstddef>
#include <functional>
#include <string_view>

#include "encoding/TextBuffer.h"

namespace velmora {

inline constexpr std::size_t kMaxEventBytes = 8 * 1024 * 1024;

class ReplyStreamParser {
public:
    // Gets the event's data, to keep.
    using EventHandler = std::function<void(TextBuffer data)>;

    explicit ReplyStreamParser(EventHandler onEvent) : onEvent_(std::move(onEvent)) {}

    // Takes the next piece of the body (program text). Calls the handler for every event it
    // completes, in order, before returning. False once a line or an event has grown beyond
    // kMaxEventBytes: the parser has then dropped it and takes nothing more.
    [[nodiscard]] bool Feed(std::string_view text);

    // The body has ended: an unterminated last line and event are dispatched as if a blank line
    // had followed.
    void Finish();

private:
    // False when the line makes the event too long.
    bool TakeLine(std::string_view line, TextBuffer* lineBuffer);
    void DispatchEvent();
    bool GiveUp();

    EventHandler onEvent_;
    TextBuffer partialLine_;
    TextBuffer data_;
    bool hasData_ = false;
    bool atBodyStart_ = true;    // no line has been taken yet
    bool skipLineFeed_ = false;  // the last feed ended with CR: a leading LF belongs to it
    bool overlong_ = false;
};

}  // namespace velmora
