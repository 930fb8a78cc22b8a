#pragma once
// The chat window: a read-only transcript, an input box and the Send button, at fixed places in
// a window of fixed size. The input box has the keyboard focus at start-up and again whenever an
// exchange ends.

#include <QMargins>
#include <QSize>
#include <QWidget>
#include <memory>

#include "app/conversation/Conversation.h"
#include "app/conversation/SendClickHandler.h"
#include "app/conversation/WindowOperations.h"
#include "app/qt/ChatWindowOperations.h"

class QPlainTextEdit;
class QPushButton;

namespace velmora {

class TranscriptEdit;

class ChatWindow : public QWidget {
public:
    // The size of the window with its frame.
    static constexpr QSize kOuterSize{547, 446};

    // Created on the UI thread. Each click on SendButton runs routine on a worker thread that
    // startThread starts; Esc while the window is active asks the running one to stop. With a
    // conversation that is on, Ctrl+N while no exchange runs starts a new conversation. When the
    // constructor returns, the transcript holds the greeting.
    explicit ChatWindow(ExchangeRoutine routine,
                        SendClickHandler::ThreadStarter startThread = StartWorkerThread,
                        std::shared_ptr<Conversation> conversation = nullptr);
    // Workers still running find every later window operation without effect.
    ~ChatWindow() override;
    ChatWindow(const ChatWindow&) = delete;
    ChatWindow& operator=(const ChatWindow&) = delete;

    // The operations the conversation logic uses; they may outlive the window.
    std::shared_ptr<WindowOperations> Operations() const { return operations_; }

    // UI thread: the widget that shows control.
    QWidget* ControlWidget(Control control) const;

protected:
    bool event(QEvent* event) override;

private:
    void FitFrame();
    void PlaceOnScreen();

    TranscriptEdit* transcriptBox_;
    QPlainTextEdit* inputBox_;
    QPushButton* sendButton_;
    std::shared_ptr<ChatWindowOperations> operations_;
    SendClickHandler clickHandler_;
    std::shared_ptr<Conversation> conversation_;
    QMargins frame_;  // the frame the window's size and place allow for
};

}  // namespace velmora
