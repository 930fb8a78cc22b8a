#include "app/terminal/TerminalWindow.h"

#include <algorithm>
#include <utility>

#include "app/conversation/LineBreaks.h"
#include "app/conversation/StartUp.h"
#include "encoding/Utf8Text.h"

namespace velmora {
namespace {

// A long text is converted and written a slice at a time, so that printing it costs only a
// slice's worth of copies.
constexpr std::size_t kPrintSlice = 64 * 1024;

// The length of the GB18030 character at text[at]: 1, 2, or 4 when a digit follows the lead byte.
std::size_t CharacterLength(std::string_view text, std::size_t at) {
    if (static_cast<unsigned char>(text[at]) < 0x80 || at + 1 == text.size()) return 1;
    return text[at + 1] >= '0' && text[at + 1] <= '9' ? 4 : 2;
}

// The end of the first slice of text: whole characters, and a "\r\n" never cut in two.
std::size_t SliceEnd(std::string_view text) {
    if (text.size() <= kPrintSlice) return text.size();
    std::size_t end = 0;
    while (end < kPrintSlice) end += CharacterLength(text, end);
    if (end < text.size() && text[end - 1] == '\r' && text[end] == '\n') ++end;
    return std::min(end, text.size());
}

// utf8 with its control characters made visible.
std::string VisibleControls(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto byte = static_cast<unsigned char>(utf8[i]);
        if ((byte < 0x20 && byte != '\n' && byte != '\t') || byte == 0x7F) {
            out += '^';
            out += static_cast<char>(byte ^ 0x40);
        } else if (byte == 0xC2 && i + 1 < utf8.size() &&
                   static_cast<unsigned char>(utf8[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(utf8[i + 1]) <= 0x9F) {
            out += kReplacementUtf8;
            ++i;
        } else {
            out += utf8[i];
        }
    }
    return out;
}

}  // namespace

TerminalWindow::TerminalWindow(std::ostream& out, std::function<void()> onSendStateChanged,
                               TerminalOutput kind)
    : out_(out),
      onSendStateChanged_(std::move(onSendStateChanged)),
      kind_(kind),
      caption_(SendButtonCaption()) {}

void TerminalWindow::SetControlText(Control control, std::string_view text) {
    std::lock_guard lock(mutex_);
    if (control == Control::TranscriptBox) {
        Print(text);
        return;
    }
    TextOf(control) = TextBuffer(text);
}

TextBuffer TerminalWindow::ReadControlText(Control control) {
    std::lock_guard lock(mutex_);
    if (control == Control::TranscriptBox) return {};
    return TextOf(control);
}

void TerminalWindow::AppendEditText(Control control, std::string_view text) {
    if (control == Control::SendButton) return;
    std::lock_guard lock(mutex_);
    if (control == Control::TranscriptBox) {
        Print(text);
        return;
    }
    TextOf(control) += text;
}

void TerminalWindow::SetControlDisabled(Control control, bool disabled) {
    {
        std::lock_guard lock(mutex_);
        DisabledFlagOf(control) = disabled;
    }
    if (control == Control::SendButton && onSendStateChanged_) onSendStateChanged_();
}

bool TerminalWindow::IsDisabled(Control control) {
    std::lock_guard lock(mutex_);
    return DisabledFlagOf(control);
}

void TerminalWindow::Print(std::string_view text) {
    while (!text.empty()) {
        const std::size_t end = SliceEnd(text);
        const std::string utf8 = TextToUtf8(ToNewlineBreaks(text.substr(0, end)));
        if (kind_ == TerminalOutput::terminal) {
            out_ << VisibleControls(utf8);
        } else {
            out_ << utf8;
        }
        text.remove_prefix(end);
    }
    out_.flush();
}

TextBuffer& TerminalWindow::TextOf(Control control) {
    return control == Control::InputBox ? input_ : caption_;  // the transcript is not kept
}

bool& TerminalWindow::DisabledFlagOf(Control control) {
    return *detail::PickForControl(control, &transcriptDisabled_, &inputDisabled_, &sendDisabled_);
}

}  // namespace velmora
