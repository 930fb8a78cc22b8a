#pragma once
// The four window operations over a terminal, for running the conversation without a display.
// TranscriptBox is what has been written to the output stream (UTF-8, "\n" line breaks, flushed
// after every change); InputBox and SendButton live in memory.
//
// The transcript is printed and not kept: a long conversation would otherwise stay in memory
// whole. ReadControlText(TranscriptBox) gives the empty text, and SetControlText(TranscriptBox)
// prints the new text.

#include <functional>
#include <mutex>
#include <ostream>
#include <string_view>

#include "app/conversation/WindowOperations.h"

namespace velmora {

// Where the transcript goes. A terminal obeys the control characters it is sent (clearing the
// screen, setting its title, writing the clipboard, answering on its input), so on a terminal
// every C0 control but line feed and tab, DEL and every C1 control is printed visibly instead:
// C0 and DEL in caret notation ("^[", "^?"), C1 as U+FFFD. A file or a pipe gets every character
// as it stands.
enum class TerminalOutput { fileOrPipe, terminal };

class TerminalWindow final : public WindowOperations {
public:
    // onSendStateChanged runs on the thread that enabled or disabled SendButton, after the
    // change and with no lock of this window held. out must outlive every operation.
    explicit TerminalWindow(std::ostream& out, std::function<void()> onSendStateChanged = {},
                            TerminalOutput kind = TerminalOutput::fileOrPipe);

    void SetControlText(Control control, std::string_view text) override;
    TextBuffer ReadControlText(Control control) override;
    // Only TranscriptBox and InputBox take appends.
    void AppendEditText(Control control, std::string_view text) override;
    void SetControlDisabled(Control control, bool disabled) override;

    bool IsDisabled(Control control);

private:
    void Print(std::string_view text);  // with mutex_ held
    TextBuffer& TextOf(Control control);
    bool& DisabledFlagOf(Control control);

    std::ostream& out_;
    std::function<void()> onSendStateChanged_;
    const TerminalOutput kind_;
    std::mutex mutex_;
    TextBuffer input_;
    TextBuffer caption_;
    bool transcriptDisabled_ = false;
    bool inputDisabled_ = false;
    bool sendDisabled_ = false;
};

}  // namespace velmora
