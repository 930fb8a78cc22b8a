#pragma once
// The four window operations over the Qt widgets of ChatWindow. On the UI thread an operation
// runs directly; from any other thread it is posted to the UI thread and the caller waits until
// it has run. The exception is AppendEditText from another thread: it returns once the text is
// queued, and the UI thread puts in every queued text at its next turn, and before any other
// operation runs, so every operation sees the appends in the order of their calls. Texts cross
// from GB18030 with "\r\n" breaks to Qt's Unicode with "\n" breaks here.

#include <QtGlobal>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string_view>
#include <thread>

#include "app/conversation/WindowOperations.h"

class QObject;
class QPlainTextEdit;
class QPushButton;
class QString;
class QTimer;
class QWidget;

namespace velmora {

class TranscriptEdit;

namespace detail {
struct UiCallState;
}

class ChatWindowOperations final : public WindowOperations {
public:
    // The UI thread puts in at most this many characters of pending appends at one turn, so that
    // it keeps answering the user and painting while a fast reply streams in. The transcript lays
    // out only the end of so much text at once (what the view shows), a few milliseconds of
    // layout. Larger turns save little once turns are paced, and hold the UI thread longer when
    // it has fallen behind on a busy machine.
    static constexpr qsizetype kCharsPerTurn = 64 * 1024;
    // An appending thread waits while this many characters are queued: a reply that comes faster
    // than the window lays it out is held back at the network rather than piling up in memory.
    static constexpr qsizetype kMostPendingChars = 128 * 1024;

    // Created on the UI thread. Calls are posted to uiContext; the widgets must live until
    // Close(), and uiContext must not outlive them.
    ChatWindowOperations(QObject* uiContext, TranscriptEdit* transcriptBox,
                         QPlainTextEdit* inputBox, QPushButton* sendButton);
    ~ChatWindowOperations() override;

    // UI thread, before the widgets go. Callers waiting for the UI thread return at once, and
    // every later operation returns without effect; ReadControlText gives the empty text.
    void Close();

    void SetControlText(Control control, std::string_view text) override;
    TextBuffer ReadControlText(Control control) override;
    void AppendEditText(Control control, std::string_view text) override;
    void SetControlDisabled(Control control, bool disabled) override;

    // UI thread: the widget that shows control.
    QWidget* Widget(Control control) const;

private:
    // Runs work on the UI thread, after the appends queued before it, and waits for it; false
    // (work not run) after Close().
    template <typename Work>
    bool RunOnUiThread(Work&& work);
    // Any thread: the edit box that shows control, or null for SendButton.
    QPlainTextEdit* EditBox(Control control) const;
    // UI thread.
    void Insert(QPlainTextEdit* edit, const QString& text);
    // UI thread: puts in the pending appends in order, at most mostChars characters of them;
    // returns how many it put in.
    qsizetype ShowPendingAppends(qsizetype mostChars);
    // UI thread: how long until the next turn may come.
    [[nodiscard]] std::chrono::milliseconds UntilNextTurn() const;
    // UI thread, at a turn of its own: a turn's worth of the pending appends, then the calls
    // waiting for them; starts flushTimer_ again while appends are pending.
    void FlushTurn();

    std::shared_ptr<detail::UiCallState> state_;
    std::thread::id uiThread_;
    QObject* uiContext_;
    TranscriptEdit* transcriptBox_;
    QPlainTextEdit* inputBox_;
    QPushButton* sendButton_;
    QTimer* flushTimer_;  // owned by uiContext
    // UI thread: the time before which no turn comes unless a turn's worth of appends is pending
    // or a caller waits.
    std::chrono::steady_clock::time_point nextTurnAt_;
    // UI thread: the calls from other threads that wait for the appends called before them, with
    // the count of characters queued before each.
    std::deque<std::pair<std::uint64_t, std::function<void()>>> afterAppends_;
};

}  // namespace velmora
