#pragma once
// What the benchmark programs share: a window that does nothing, and the reply the stand-in
// service streams (OpenAI-style chunk events of about 200 bytes, 4 characters of text each), in
// English or in Chinese.

#include <string>
#include <string_view>
#include <vector>

#include "app/conversation/WindowOperations.h"
#include "tools/StandInService.h"

namespace velmora::bench {

// Every operation returns at once, so a benchmark sees the caller's cost alone.
class NullWindow final : public WindowOperations {
public:
    void SetControlText(Control, std::string_view) override {}
    TextBuffer ReadControlText(Control) override { return {}; }
    void AppendEditText(Control, std::string_view) override {}
    void SetControlDisabled(Control, bool) override {}
};

// Text of the replies in Chinese: every character but the spaces takes two bytes in the
// program's code page and three in UTF-8.
inline constexpr std::string_view kChineseText = "这段回复以流式方式显示，每个事件四个字符。";

// The body of count content events, without the end event: the characters of text (UTF-8)
// repeated, four to an event.
inline std::string StreamBody(int count, std::string_view text = standin::kDefaultText) {
    std::vector<std::string_view> characters;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t length = 1;
        while (at + length < text.size() &&
               (static_cast<unsigned char>(text[at + length]) & 0xC0) == 0x80)
            ++length;
        characters.push_back(text.substr(at, length));
        at += length;
    }
    std::string body;
    for (int i = 0; i < count; ++i) {
        std::string delta;
        for (int c = 0; c < 4; ++c)
            delta += characters[(static_cast<std::size_t>(i) * 4 + c) % characters.size()];
        body += standin::ContentEvent(delta);
    }
    return body;
}

}  // namespace velmora::bench
