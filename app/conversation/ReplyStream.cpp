#include "app/conversation/ReplyStream.h"

#include "encoding/Utf8Text.h"
#include "json/ChatDelta.h"
#include "json/JsonDocument.h"

namespace velmora {
namespace {

constexpr std::size_t kMaxErrorBody = 64 * 1024;
constexpr std::size_t kMaxNoticeDetail = 300;
// Beyond this an event's document is emptied before its delta is shown, so that the event is
// not held twice more while the window takes the delta.
constexpr std::size_t kLargeEvent = 64 * 1024;
constexpr std::string_view kContentPath = "choices[0].delta.content";
constexpr std::string_view kAnswerPath = "choices[0].message.content";
constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

// The window's own texts, in the program's code page.
const TextBuffer kRequestFailed = Utf8ToText("请求失败");
const TextBuffer kServiceError = Utf8ToText("服务返回错误");
const TextBuffer kIncomplete = Utf8ToText("回复不完整");
const TextBuffer kNoEndMarker = Utf8ToText("回复结束时没有结束标记");
const TextBuffer kEventTooLong = Utf8ToText("一行或一个事件超过 8 MiB");
const TextBuffer kAnswerTooLong = Utf8ToText("回答超过 8 MiB");
const TextBuffer kNotAStream = Utf8ToText("服务返回的不是事件流");
const TextBuffer kNoContentType = Utf8ToText("未注明内容类型");
const TextBuffer kStopped = Utf8ToText("已停止");
const TextBuffer kOpenParen = Utf8ToText("（");
const TextBuffer kColon = Utf8ToText("：");
const TextBuffer kCloseParen = Utf8ToText("）");
const TextBuffer kEllipsis = Utf8ToText("…");

bool IsSuccess(int status) {
    return status == 0 || (status >= 200 && status < 300);
}

std::string_view Trim(std::string_view s) {
    const char* blank = " \t\r\n";
    std::size_t first = s.find_first_not_of(blank);
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(blank) - first + 1);
}

// "text/event-stream" of "Text/Event-Stream; charset=utf-8".
TextBuffer MediaType(std::string_view contentType) {
    return ToLowerAscii(Trim(contentType.substr(0, contentType.find(';'))));
}

bool IsJsonMediaType(std::string_view media) {
    return media == "application/json" || media.ends_with("+json");
}

// One line, no longer than kMaxNoticeDetail, cut between characters, the secret masked.
TextBuffer NoticeDetail(std::string_view detail, std::string_view secret) {
    TextBuffer text =
        ReplaceText(ReplaceText(ReplaceText(detail, "\r\n", " "), "\n", " "), "\r", " ");
    if (!secret.empty()) text = ReplaceText(text, secret, "***");
    std::string_view trimmed = Trim(text);
    std::size_t end = 0;
    while (end < trimmed.size()) {
        std::size_t width = detail::CharWidth(trimmed, end);
        if (end + width > kMaxNoticeDetail) return ConcatText(trimmed.substr(0, end), kEllipsis);
        end += width;
    }
    return TextBuffer(trimmed);
}

// What an error body says: the service's error.message when it is JSON, else its first line.
TextBuffer ErrorBodyMessage(std::string_view utf8Body) {
    TextBuffer body = Utf8ToText(utf8Body);
    JsonDocument document;
    if (document.LoadStrictJson(body)) {
        for (std::string_view path : {"error.message", "message", "error"}) {
            if (document.GetType(path) == JsonType::String) return document.GetText(path);
        }
    }
    std::string_view text = Trim(body);
    return TextBuffer(text.substr(0, text.find_first_of("\r\n")));
}

// The JSON text without its \u0000 escapes. A U+0000 cannot live in a text: read as it stands it
// would end its string there, and the rest of the delta would be lost.
TextBuffer WithoutNullEscapes(TextBuffer json) {
    constexpr std::string_view kNullEscape = "\\u0000";
    if (json.find(kNullEscape) == std::string::npos) return json;
    TextBuffer out;
    out.reserve(json.size());
    bool inString = false;
    for (std::size_t at = 0; at < json.size();) {
        if (inString && json[at] == '\\') {
            const bool isNull = json.compare(at, kNullEscape.size(), kNullEscape) == 0;
            if (!isNull) out.append(json, at, 2);
            at += isNull ? kNullEscape.size() : 2;
            continue;
        }
        if (json[at] == '"') inString = !inString;
        const std::size_t width = detail::CharWidth(json, at);
        out.append(json, at, width);
        at += width;
    }
    return out;
}

}  // namespace

ReplyStream::ReplyStream(WindowOperations& window, std::function<ReplyHead()> head,
                         TextBuffer secret)
    : window_(window),
      head_(std::move(head)),
      secret_(std::move(secret)),
      parser_([this](TextBuffer data) { OnEvent(std::move(data)); }) {
    workerThread_.BindHere();
}

ReplyStream::~ReplyStream() = default;

bool ReplyStream::OnReplyChunk(std::uintptr_t, std::uintptr_t, std::uintptr_t data,
                               std::uintptr_t length) {
    ioThread_.Check("ReplyStream::OnReplyChunk");
    if (ended_ || length == 0) return !gaveUp_;
    std::string_view bytes(reinterpret_cast<const char*>(data), length);
    if (body_ == Body::unknown) TakeHead(head_());
    switch (body_) {
        case Body::errorStatus:
            bodyBytes_ +=
                bytes.substr(0, kMaxErrorBody - std::min(kMaxErrorBody, bodyBytes_.size()));
            break;
        case Body::wholeJson:
            if (bodyBytes_.size() + bytes.size() > kMaxEventBytes) {
                GiveUp(kIncomplete, kAnswerTooLong);
            } else {
                bodyBytes_ += bytes;
            }
            break;
        case Body::eventStream:
        case Body::unknown:
            if (!parser_.Feed(decoder_.Feed(bytes))) GiveUp(kIncomplete, kEventTooLong);
            ShowPendingText();
            break;
    }
    return !gaveUp_;
}

bool ReplyStream::Finish(const HttpResult& result) {
    workerThread_.Check("ReplyStream::Finish");
    // Once the reply has ended (its end event, or a notice that gave up on it) how the
    // connection ends after it changes nothing.
    if (!ended_) {
        if (body_ == Body::unknown) TakeHead(head_());
        if (result.failure == HttpFailure::cancelled) {
            ShowNotice(kStopped, {});
        } else if (!result.completed) {
            ShowNotice(kRequestFailed, result.reason);
        } else if (!IsSuccess(result.status)) {
            TextBuffer message = ErrorBodyMessage(bodyBytes_);
            ShowNotice(kRequestFailed, ConcatText("HTTP ", IntToText(result.status),
                                                  message.empty() ? "" : " ", message));
        } else if (body_ == Body::wholeJson) {
            ShowWholeAnswer();
        } else {
            if (parser_.Feed(decoder_.Finish())) {
                parser_.Finish();
            } else {
                GiveUp(kIncomplete, kEventTooLong);
            }
            ShowIncompleteStream();
        }
    }
    EndReply();
    return whole_ && !sawError_;
}

void ReplyStream::TakeHead(ReplyHead head) {
    contentType_ = std::move(head.contentType);
    if (!IsSuccess(head.status)) {
        body_ = Body::errorStatus;
    } else if (IsJsonMediaType(MediaType(contentType_))) {
        body_ = Body::wholeJson;
    } else {
        body_ = Body::eventStream;
    }
}

void ReplyStream::OnEvent(TextBuffer data) {
    if (ended_) return;
    sawEvent_ = true;
    if (Trim(data) == "[DONE]") {
        whole_ = true;
        EndReply();
        return;
    }
    // Nearly every event is a plain delta, read in one pass without a document. (An error form
    // or a \u escape, U+0000 among them, takes the full load.)
    if (std::optional<TextBuffer> delta = ReadChatDelta(data)) {
        if (onCompleted_) received_ += *delta;
        ShowDelta(*delta);
        return;
    }
    // Nothing from the network is run as script: events load as strict JSON only.
    if (!event_) event_ = std::make_unique<JsonDocument>();
    const bool large = data.size() > kLargeEvent;
    const bool loaded = event_->LoadStrictJson(WithoutNullEscapes(std::move(data)));
    if (!loaded || ShowServiceError(*event_)) return;
    if (event_->GetType(kContentPath) != JsonType::String) return;
    TextBuffer delta = event_->GetText(kContentPath);
    if (large) (void)event_->LoadStrictJson("null");
    if (onCompleted_) received_ += delta;
    ShowDelta(delta);
}

bool ReplyStream::ShowServiceError(JsonDocument& document) {
    TextBuffer message;
    switch (document.GetType("error")) {
        case JsonType::Object:
            message = document.GetText("error.message");
            if (message.empty()) message = document.GetText("error", true);
            break;
        case JsonType::String:
            message = document.GetText("error");
            if (message.empty()) return false;
            break;
        default:
            // The form of some OpenAI-compatible servers. (The member a stream event lacks is
            // asked first: it is the cheaper question.)
            if (document.GetType("message") != JsonType::String ||
                document.GetText("object") != "error") {
                return false;
            }
            message = document.GetText("message");
            break;
    }
    sawError_ = true;
    ShowNotice(kServiceError, message);
    return true;
}

void ReplyStream::ShowWholeAnswer() {
    std::string_view bytes = bodyBytes_;
    if (bytes.starts_with(kUtf8ByteOrderMark)) bytes.remove_prefix(kUtf8ByteOrderMark.size());
    TextBuffer text = WithoutNullEscapes(Utf8ToText(bytes));
    bodyBytes_ = TextBuffer();
    JsonDocument answer;
    if (answer.LoadStrictJson(text)) {
        text = TextBuffer();
        if (ShowServiceError(answer)) return;
        if (answer.GetType(kAnswerPath) != JsonType::String) {
            ShowNotice(kNotAStream, ContentTypeForNotice());
            return;
        }
        whole_ = true;
        TextBuffer content = answer.GetText(kAnswerPath);
        if (onCompleted_) received_ = content;
        ShowDelta(content);
        return;
    }
    // Not JSON after all: an event stream under the wrong name is still read.
    if (parser_.Feed(text)) {
        parser_.Finish();
    } else {
        GiveUp(kIncomplete, kEventTooLong);
    }
    ShowIncompleteStream();
}

void ReplyStream::ShowIncompleteStream() {
    if (ended_ || sawError_) return;
    if (!sawEvent_ && MediaType(contentType_) != "text/event-stream") {
        ShowNotice(kNotAStream, ContentTypeForNotice());
    } else {
        ShowNotice(kIncomplete, kNoEndMarker);
    }
}

TextBuffer ReplyStream::ContentTypeForNotice() const {
    TextBuffer contentType = Utf8ToText(contentType_);
    return contentType.empty() ? kNoContentType : contentType;
}

void ReplyStream::ShowDelta(std::string_view text) {
    // Every line break of the reply, LF, CR LF or CR, becomes the transcript's "\r\n"; a CR LF
    // pair may be split between two deltas, also with empty deltas between them.
    if (pendingCarriageReturn_ && !text.empty()) {
        if (text.front() == '\n') text.remove_prefix(1);
        pendingCarriageReturn_ = false;
    }
    if (text.empty()) return;
    TextBuffer& shown = pendingText_;
    if (FindLineEnd(text) == std::string_view::npos) {
        shown += text;
    } else {
        shown.reserve(shown.size() + text.size() + 16);
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\r') {
                shown += "\r\n";
                if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
                if (i + 1 == text.size() && text[i] == '\r') pendingCarriageReturn_ = true;
            } else if (text[i] == '\n') {
                shown += "\r\n";
            } else {
                shown += text[i];
            }
        }
    }
    shownText_ = true;
}

void ReplyStream::ShowPendingText() {
    if (pendingText_.empty()) return;
    window_.AppendEditText(Control::TranscriptBox, pendingText_);
    // A long delta's buffer is not kept for the rest of the reply.
    if (pendingText_.capacity() > kLargeEvent) {
        pendingText_ = TextBuffer();
    } else {
        pendingText_.clear();
    }
}

void ReplyStream::ShowNotice(std::string_view what, std::string_view detail) {
    ShowPendingText();
    TextBuffer line = detail.empty()
                          ? ConcatText(shownText_ ? "\r\n" : "", kOpenParen, what, kCloseParen)
                          : ConcatText(shownText_ ? "\r\n" : "", kOpenParen, what, kColon,
                                       NoticeDetail(detail, secret_), kCloseParen);
    shownText_ = true;
    window_.AppendEditText(Control::TranscriptBox, line);
}

void ReplyStream::GiveUp(std::string_view what, std::string_view detail) {
    if (ended_) return;
    ShowNotice(what, detail);
    sawError_ = true;
    gaveUp_ = true;
    bodyBytes_ = TextBuffer();
    EndReply();
}

void ReplyStream::EndReply() {
    if (ended_) return;
    ended_ = true;
    ShowPendingText();
    if (whole_ && !sawError_ && onCompleted_) onCompleted_(received_);
    // The blank line goes in before Send is usable again, so that the next exchange's echo
    // cannot land in front of it.
    window_.AppendEditText(Control::TranscriptBox, "\r\n\r\n");
    window_.SetControlDisabled(Control::SendButton, false);
}

}  // namespace velmora
