#pragma once
// The four window operations over the Win32 controls of ChatWindow. On the UI thread an operation
// runs directly. From any other thread it is sent to the top-level window as the private message
// kRunSentCallMessage and the caller waits until the UI thread has carried it out (SendMessage),
// so the texts one thread appends appear in the order of its calls. Texts cross from GB18030 to
// UTF-16 here (WindowText.h).
//
// Waiting callers cannot deadlock with the UI thread: the UI thread waits for nobody but the
// callers whose messages it is itself carrying out (Close()), and once closed a call returns at
// once without effect.

#include <windows.h>

#include <atomic>
#include <string>
#include <string_view>

#include "app/conversation/WindowOperations.h"

namespace velmora {

// The private message: lParam points to the caller's call, which the UI thread runs.
inline constexpr UINT kRunSentCallMessage = WM_APP + 1;

class ChatWindowOperations final : public WindowOperations {
public:
    // UI thread, once the windows exist. topLevel receives the sent calls; its window procedure
    // hands them to RunSentCall. The windows must live until Close().
    ChatWindowOperations(HWND topLevel, HWND transcriptBox, HWND inputBox, HWND sendButton);

    // UI thread, before the windows go. Carries out (as no-ops) the calls other threads are
    // sending now, so none of them is left waiting; every later operation returns without
    // effect, and ReadControlText gives the empty text.
    void Close();

    // UI thread: the window procedure's answer to kRunSentCallMessage.
    LRESULT RunSentCall(LPARAM call);

    // Any thread.
    void SetControlText(Control control, std::string_view text) override;
    TextBuffer ReadControlText(Control control) override;
    void AppendEditText(Control control, std::string_view text) override;
    void SetControlDisabled(Control control, bool disabled) override;

    // UI thread: the window that shows control.
    HWND Handle(Control control) const;

private:
    // Runs work on the UI thread and waits for it; false (work not run) once closed.
    template <typename Work>
    bool RunOnUiThread(Work&& work);
    // UI thread.
    void Append(HWND edit, std::string_view text);

    const DWORD uiThread_;
    const HWND topLevel_;
    const HWND transcriptBox_;
    const HWND inputBox_;
    const HWND sendButton_;
    std::atomic<bool> closed_ = false;    // written on the UI thread only
    std::atomic<int> callsInFlight_ = 0;  // other threads' calls being sent
};

}  // namespace velmora
