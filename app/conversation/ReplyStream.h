#pragma once
// The reply of one exchange: turns the response body into transcript text.
//
// The HTTP client hands every body chunk to OnReplyChunk on its I/O thread, one after another.
// A streamed reply (server-sent events) is shown delta by delta as it arrives; the reply keeps
// what a chunk leaves unfinished (an incomplete UTF-8 character, line or event) for the next one.
// A service that answers with one whole chat.completion JSON object instead has its answer shown
// once the body is complete. The reply ends exactly once: at the end event, or in Finish, with a
// notice saying what went wrong when the reply is not whole. Ending the reply appends "\r\n\r\n"
// and enables Send again.

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "app/conversation/ReplyStreamParser.h"
#include "http/ThreadCheck.h"
#include "app/conversation/WindowOperations.h"
#include "encoding/TextBuffer.h"
#include "encoding/Utf8Decoder.h"
#include "http/HttpClient.h"

namespace velmora {

class JsonDocument;

// What the reply reads of the response's head.
struct ReplyHead {
    int status = 0;          // 0 when unknown
    TextBuffer contentType;  // as the service sent it; empty when it sent none
};

class ReplyStream {
public:
    // head reads the head of the running request's response; it is asked once, at the first
    // chunk, or in Finish when no chunk came. Any occurrence of secret in a notice is masked.
    // Made on the exchange's worker thread.
    ReplyStream(WindowOperations& window, std::function<ReplyHead()> head, TextBuffer secret);
    ~ReplyStream();
    ReplyStream(const ReplyStream&) = delete;
    ReplyStream& operator=(const ReplyStream&) = delete;

    // The body handler; on the HTTP client's I/O thread. Only data and length are used. False
    // when no more of the body is wanted: the reply has already ended with a notice (an event
    // beyond kMaxEventBytes), and the caller should stop the request.
    [[nodiscard]] bool OnReplyChunk(std::uintptr_t sender, std::uintptr_t connectionId,
                                    std::uintptr_t data, std::uintptr_t length);

    // The request has returned (on the worker thread that made this object, after the last
    // chunk). Shows a notice for a stopped or failed
    // request, an error status or a reply that is not whole,
    // then ends the reply if that has not happened yet. True when the whole reply arrived without
    // an error.
    [[nodiscard]] bool Finish(const HttpResult& result);

    // Called once when the whole reply has arrived, with its text as the service sent it (every
    // delta joined, line breaks untouched, no notice of ours), on the I/O thread and before Send
    // is enabled again: the next exchange cannot start before the handler has run. Set it before
    // the request starts.
    void SetCompletionHandler(std::function<void(const TextBuffer& received)> onCompleted) {
        onCompleted_ = std::move(onCompleted);
    }

private:
    enum class Body { unknown, eventStream, wholeJson, errorStatus };

    void TakeHead(ReplyHead head);
    void OnEvent(TextBuffer data);
    // Shows the error of a document in one of the services' error forms; false for any other.
    bool ShowServiceError(JsonDocument& document);
    void ShowWholeAnswer();
    void ShowIncompleteStream();
    TextBuffer ContentTypeForNotice() const;
    void ShowDelta(std::string_view text);  // kept in pendingText_ until ShowPendingText
    void ShowPendingText();
    void ShowNotice(std::string_view what, std::string_view detail);
    // Ends the reply early with a notice; the rest of the body is not wanted.
    void GiveUp(std::string_view what, std::string_view detail);
    void EndReply();

    WindowOperations& window_;
    std::function<ReplyHead()> head_;
    TextBuffer secret_;
    ThreadCheck ioThread_;
    ThreadCheck workerThread_;
    Body body_ = Body::unknown;
    TextBuffer contentType_;
    Utf8StreamDecoder decoder_;
    ReplyStreamParser parser_;
    std::unique_ptr<JsonDocument> event_;  // made on the I/O thread at the first event
    TextBuffer bodyBytes_;    // the start of an error body, or a whole JSON answer (UTF-8)
    TextBuffer pendingText_;  // deltas of the chunk being read, not yet shown
    TextBuffer received_;     // with a completion handler: every delta as the service sent it
    std::function<void(const TextBuffer&)> onCompleted_;
    bool ended_ = false;
    bool whole_ = false;                  // the end event, or a whole answer, arrived
    bool sawEvent_ = false;               // the body held at least one event
    bool sawError_ = false;               // a notice said the reply failed
    bool gaveUp_ = false;                 // the reply ended early; the body is not wanted any more
    bool shownText_ = false;              // something follows "AI说：" on its line
    bool pendingCarriageReturn_ = false;  // the last delta ended with CR: a leading LF is its pair
};

}  // namespace velmora
