#include "app/conversation/ReplyStreamParser.h"

#include <utility>

namespace velmora {
namespace {

// U+FEFF in the program's code page.
constexpr std::string_view kByteOrderMark = "\x84\x31\x95\x33";

}  // namespace

bool ReplyStreamParser::Feed(std::string_view text) {
    if (overlong_) return false;
    if (skipLineFeed_ && !text.empty()) {
        if (text.front() == '\n') text.remove_prefix(1);
        skipLineFeed_ = false;
    }
    // CR and LF are never part of a multi-byte character in the program's code page, so a plain
    // byte scan finds every line end.
    while (!text.empty()) {
        std::size_t end = FindLineEnd(text);
        const std::size_t lineEnd = end == std::string_view::npos ? text.size() : end;
        if (partialLine_.size() + lineEnd > kMaxEventBytes) return GiveUp();
        if (end == std::string_view::npos) {
            partialLine_ += text;
            return true;
        }
        bool taken;
        if (partialLine_.empty()) {
            taken = TakeLine(text.substr(0, end), nullptr);
        } else {
            partialLine_ += text.substr(0, end);
            TextBuffer line = std::move(partialLine_);
            partialLine_.clear();
            taken = TakeLine(line, &line);
        }
        if (!taken) return GiveUp();
        bool crlf = text[end] == '\r';
        text.remove_prefix(end + 1);
        if (crlf) {
            if (text.empty()) {
                skipLineFeed_ = true;
            } else if (text.front() == '\n') {
                text.remove_prefix(1);
            }
        }
    }
    return true;
}

void ReplyStreamParser::Finish() {
    if (overlong_) return;
    if (!partialLine_.empty()) {
        TextBuffer line = std::move(partialLine_);
        partialLine_.clear();
        if (!TakeLine(line, &line)) {
            GiveUp();
            return;
        }
    }
    DispatchEvent();
    skipLineFeed_ = false;
}

bool ReplyStreamParser::TakeLine(std::string_view line, TextBuffer* lineBuffer) {
    if (std::exchange(atBodyStart_, false) && StartsWith(line, kByteOrderMark)) {
        line.remove_prefix(kByteOrderMark.size());
    }
    if (line.empty()) {
        DispatchEvent();
        return true;
    }
    if (line.front() == ':') return true;  // comment
    std::size_t colon = line.find(':');
    std::string_view field = line.substr(0, colon);
    if (field != "data") return true;  // event, id, retry and unknown fields carry nothing we show
    std::string_view value = colon == std::string_view::npos ? "" : line.substr(colon + 1);
    if (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    if (data_.size() + (hasData_ ? 1 : 0) + value.size() > kMaxEventBytes) return false;
    if (!hasData_ && lineBuffer != nullptr) {
        // Most events are one data line, which may be long: its buffer becomes the event's
        // without a copy. The value is the end of the line.
        const std::size_t valueStart = lineBuffer->size() - value.size();
        data_ = std::move(*lineBuffer);
        data_.erase(0, valueStart);
    } else {
        if (hasData_) data_ += '\n';
        data_ += value;
    }
    hasData_ = true;
    return true;
}

void ReplyStreamParser::DispatchEvent() {
    if (!hasData_) return;
    TextBuffer data = std::move(data_);
    data_.clear();
    hasData_ = false;
    onEvent_(std::move(data));
}

bool ReplyStreamParser::GiveUp() {
    overlong_ = true;
    partialLine_ = TextBuffer();
    data_ = TextBuffer();
    hasData_ = false;
    return false;
}

}  // namespace velmora
