#include "app/win32/ChatWindowOperations.h"

#include <string>

#include "app/win32/UiThreadCheck.h"
#include "app/win32/WindowText.h"

namespace velmora {
namespace {

// A call another thread sends to the UI thread; it lives on the sender's stack while it waits.
struct SentCall {
    void* work;
    void (*run)(void* work);
    bool ran = false;
};

std::wstring ReadWindowText(HWND window) {
    const int length = GetWindowTextLengthW(window);
    if (length <= 0) return {};
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), length + 1)));
    return text;
}

bool EndsWithCarriageReturn(HWND edit) {
    const std::wstring text = ReadWindowText(edit);
    return !text.empty() && text.back() == L'\r';
}

}  // namespace

ChatWindowOperations::ChatWindowOperations(HWND topLevel, HWND transcriptBox, HWND inputBox,
                                           HWND sendButton)
    : uiThread_(GetCurrentThreadId()),
      topLevel_(topLevel),
      transcriptBox_(transcriptBox),
      inputBox_(inputBox),
      sendButton_(sendButton) {}

void ChatWindowOperations::Close() {
    detail::AssertOnUiThread(uiThread_);
    closed_ = true;
    // A caller that counted itself in before it saw `closed_` is sending now or about to: its
    // message arrives here and finds `closed_` set. One that counts itself in later sees it.
    while (callsInFlight_ > 0) {
        MSG message;
        PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
        if (callsInFlight_ > 0) MsgWaitForMultipleObjectsEx(0, nullptr, 5, QS_SENDMESSAGE, 0);
    }
}

LRESULT ChatWindowOperations::RunSentCall(LPARAM call) {
    detail::AssertOnUiThread(uiThread_);
    auto* sent = reinterpret_cast<SentCall*>(call);
    if (closed_) return 0;
    sent->run(sent->work);
    sent->ran = true;
    return 1;
}

template <typename Work>
bool ChatWindowOperations::RunOnUiThread(Work&& work) {
    if (GetCurrentThreadId() == uiThread_) {
        if (closed_) return false;
        work();
        return true;
    }
    ++callsInFlight_;
    if (closed_) {
        --callsInFlight_;
        return false;
    }
    SentCall call{&work, [](void* w) { (*static_cast<std::remove_reference_t<Work>*>(w))(); }};
    SendMessageW(topLevel_, kRunSentCallMessage, 0, reinterpret_cast<LPARAM>(&call));
    --callsInFlight_;
    return call.ran;
}

HWND ChatWindowOperations::Handle(Control control) const {
    detail::AssertOnUiThread(uiThread_);
    return detail::PickForControl(control, transcriptBox_, inputBox_, sendButton_);
}

void ChatWindowOperations::Append(HWND edit, std::string_view text) {
    detail::AssertOnUiThread(uiThread_);
    const auto end = static_cast<WPARAM>(GetWindowTextLengthW(edit));
    SendMessageW(edit, EM_SETSEL, end, static_cast<LPARAM>(end));
    SendMessageW(edit, EM_SCROLLCARET, 0, 0);
    if (text.empty()) return;
    // A "\r" that ended the last piece and the "\n" that starts this one are one line break.
    const std::wstring wide = text.front() == '\n' && EndsWithCarriageReturn(edit)
                                  ? L"\n" + ToWindowText(text.substr(1))
                                  : ToWindowText(text);
    // FALSE: the user's undo cannot take the insertion back.
    SendMessageW(edit, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(wide.c_str()));
    SendMessageW(edit, EM_SCROLLCARET, 0, 0);
}

void ChatWindowOperations::SetControlText(Control control, std::string_view text) {
    const std::wstring wide = ToWindowText(text);
    RunOnUiThread([&] { SetWindowTextW(Handle(control), wide.c_str()); });
}

TextBuffer ChatWindowOperations::ReadControlText(Control control) {
    std::wstring wide;
    RunOnUiThread([&] { wide = ReadWindowText(Handle(control)); });
    return FromWindowText(wide);
}

void ChatWindowOperations::AppendEditText(Control control, std::string_view text) {
    if (control == Control::SendButton) return;
    RunOnUiThread([&] { Append(Handle(control), text); });
}

void ChatWindowOperations::SetControlDisabled(Control control, bool disabled) {
    RunOnUiThread([&] {
        const HWND window = Handle(control);
        const bool sendButton = control == Control::SendButton;
        // A disabled button loses the keyboard focus to nothing, and keys would then reach the
        // window as system keys, past Esc. The focus waits on the window itself instead, and
        // goes back to InputBox when Send is usable again, unless the user has put it somewhere
        // else meanwhile (into the transcript to copy text, say).
        if (sendButton && disabled && GetFocus() == window) SetFocus(topLevel_);
        EnableWindow(window, disabled ? FALSE : TRUE);
        if (sendButton && !disabled && GetFocus() == topLevel_) SetFocus(inputBox_);
    });
}

}  // namespace velmora
