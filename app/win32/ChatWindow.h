#pragma once
// The chat window on Windows: a read-only transcript, an input box and the Send button at fixed
// places in a window of fixed size, centred on the screen, in the wide-character Win32 API. Sizes,
// places and fonts follow the monitor's DPI (ChatWindowLayout.h) and change with it. The input
// box has the keyboard focus at start-up and again whenever an exchange ends.
//
// Threads: every member runs on the UI thread, the thread that made the window (checked, see
// UiThreadCheck.h); that thread also runs the message loop. Only the operations (Operations())
// may be called from other threads.

#include <windows.h>

#include <memory>

#include "app/conversation/Conversation.h"
#include "app/conversation/SendClickHandler.h"
#include "app/conversation/WindowOperations.h"
#include "app/win32/ChatWindowLayout.h"
#include "app/win32/ChatWindowOperations.h"
#include "app/win32/OwnedHandles.h"

namespace velmora {

class ChatWindow {
public:
    // Creates the window, hidden; Show() shows it. Each click on SendButton runs routine on a
    // worker thread that startThread starts; Esc asks the running one to stop. With a
    // conversation that is on, Ctrl+N while no exchange runs starts a new conversation. When the
    // constructor returns, the transcript holds the greeting, unless the system refused the
    // window (IsOpen() false).
    explicit ChatWindow(ExchangeRoutine routine,
                        SendClickHandler::ThreadStarter startThread = StartWorkerThread,
                        std::shared_ptr<Conversation> conversation = nullptr);
    // Workers still running find every later window operation without effect.
    ~ChatWindow();
    ChatWindow(const ChatWindow&) = delete;
    ChatWindow& operator=(const ChatWindow&) = delete;

    // False when the window could not be made, and once it has been closed.
    [[nodiscard]] bool IsOpen() const;
    void Show();

    // The operations the conversation logic uses; they may outlive the window.
    std::shared_ptr<WindowOperations> Operations() const { return operations_; }

    HWND Handle() const;
    HWND ControlHandle(Control control) const;
    // The DPI the window's layout is made for now.
    unsigned Dpi() const;

    // The message loop's step before TranslateMessage: Esc and Ctrl+N meant for this window or
    // its controls become its commands. True when message was taken and must not be dispatched.
    [[nodiscard]] bool TranslateKeys(MSG& message);

private:
    static LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam,
                                            LPARAM lParam);
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
    void OnCommand(WPARAM wParam, LPARAM lParam);
    void ApplyLayout(unsigned dpi);
    void PlaceOnScreen();
    void ForgetWindows();

    const DWORD uiThread_;
    // The fonts outlive the controls that use them.
    OwnedFont guiFont_;  // null while the system's own default GUI font fits the DPI
    OwnedFont inputFont_;
    OwnedWindow window_;
    OwnedWindow transcriptBox_;
    OwnedWindow inputBox_;
    OwnedWindow sendButton_;
    OwnedAcceleratorTable keys_;
    std::shared_ptr<ChatWindowOperations> operations_;
    SendClickHandler clickHandler_;
    std::shared_ptr<Conversation> conversation_;
    unsigned dpi_ = ChatWindowLayout::kBaseDpi;
    HWND focusWhenInactive_ = nullptr;
};

}  // namespace velmora
