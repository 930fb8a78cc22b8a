#include "app/qt/ChatWindowOperations.h"

#include <QMetaObject>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QString>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <mutex>
#include <utility>
#include <vector>

#include "app/conversation/LineBreaks.h"
#include "app/qt/TranscriptEdit.h"
#include "app/qt/UiThreadCheck.h"
#include "encoding/Utf8Text.h"

namespace velmora {
namespace detail {

// Shared by the operations object and the calls it has posted, so a call that runs late finds
// out safely that nobody waits for it any more.
struct UiCallState {
    std::mutex mutex;
    // Signalled when a waited-for call has run, when pending appends have gone in, and on close.
    std::condition_variable changed;
    bool closed = false;  // written on the UI thread only
    // Appends from other threads that the widgets do not show yet, in order; how many characters
    // they hold; how many characters have ever been queued and taken out to be shown; and whether
    // a call to show them is on its way to the UI thread.
    std::deque<std::pair<QPlainTextEdit*, QString>> pending;
    qsizetype pendingChars = 0;
    std::uint64_t queuedChars = 0;
    std::uint64_t takenChars = 0;
    bool flushPosted = false;
    bool gathering = false;  // the UI thread waits a little for more appends before its turn
};

}  // namespace detail
namespace {

constexpr qsizetype kCharsPerTurn = ChatWindowOperations::kCharsPerTurn;
constexpr qsizetype kAllChars = std::numeric_limits<qsizetype>::max();

// After a turn that put in at least kPaceFromChars characters, the next turn comes no sooner than
// kPaceMs after it began: a reply that streams in faster than anyone reads is shown about sixty
// times a second, a display's rate, each turn laying out and painting the view once, rather than
// at every turn the UI thread could make. A reply that comes in a few characters a turn is shown
// at once, whatever its pace. While the UI thread waits, it is woken as soon as a turn's worth has
// gathered or a caller waits for the appends.
constexpr int kPaceMs = 16;
constexpr qsizetype kPaceFromChars = 256;

constexpr qsizetype kMostPendingChars = ChatWindowOperations::kMostPendingChars;

QString ToToolkitText(std::string_view text) {
    const std::string utf8 = TextToUtf8(ToNewlineBreaks(text));
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

// Qt keeps paragraphs apart with U+2029 in a document's raw text, and Shift+Enter (or a pasted
// text) puts U+2028 inside one; the box shows both as line breaks, so both read back as one.
// toPlainText() would also turn no-break spaces into spaces, which the user did not type.
TextBuffer FromToolkitText(QString text) {
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    text.replace(QChar::LineSeparator, QLatin1Char('\n'));
    const QByteArray utf8 = text.toUtf8();
    return ToCrLfBreaks(Utf8ToText({utf8.constData(), static_cast<std::size_t>(utf8.size())}));
}

}  // namespace

ChatWindowOperations::ChatWindowOperations(QObject* uiContext, TranscriptEdit* transcriptBox,
                                           QPlainTextEdit* inputBox, QPushButton* sendButton)
    : state_(std::make_shared<detail::UiCallState>()),
      uiThread_(std::this_thread::get_id()),
      uiContext_(uiContext),
      transcriptBox_(transcriptBox),
      inputBox_(inputBox),
      sendButton_(sendButton),
      flushTimer_(new QTimer(uiContext)) {
    AssertOnUiThread();
    // A timer of no delay runs once the events already waiting (input, painting) have been
    // handled, and with Qt's event loop on Linux only after other timers have had their turn.
    flushTimer_->setSingleShot(true);
    flushTimer_->setTimerType(Qt::PreciseTimer);
    QObject::connect(flushTimer_, &QTimer::timeout, uiContext, [this] { FlushTurn(); });
}

ChatWindowOperations::~ChatWindowOperations() {
    Close();
}

void ChatWindowOperations::Close() {
    {
        std::lock_guard lock(state_->mutex);
        state_->closed = true;
    }
    state_->changed.notify_all();
}

template <typename Work>
bool ChatWindowOperations::RunOnUiThread(Work&& work) {
    if (std::this_thread::get_id() == uiThread_) {
        {
            std::lock_guard lock(state_->mutex);
            if (state_->closed) return false;
        }
        ShowPendingAppends(kAllChars);
        work();
        return true;
    }
    // The caller waits until the UI thread has run the work or the window has closed. A call
    // still queued at Close() finds `closed` set and leaves the caller's stack alone; one queued
    // when the context object dies is dropped by Qt unrun.
    auto done = std::make_shared<bool>(false);
    std::unique_lock lock(state_->mutex);
    if (state_->closed) return false;
    QMetaObject::invokeMethod(
        uiContext_,
        [this, state = state_, done, &work, queuedBefore = state_->queuedChars] {
            std::function<void()> run = [state, done, &work] {
                work();
                {
                    std::lock_guard lock(state->mutex);
                    *done = true;
                }
                state->changed.notify_all();
            };
            {
                std::lock_guard lock(state->mutex);
                if (state->closed) return;
                // The appends called before the work go in first, a turn's worth at a time.
                if (state->takenChars < queuedBefore) {
                    afterAppends_.emplace_back(queuedBefore, std::move(run));
                    state->gathering = false;
                    flushTimer_->start(0);  // a caller waits: no gathering
                    return;
                }
            }
            run();
        },
        Qt::QueuedConnection);
    state_->changed.wait(lock, [&] { return *done || state_->closed; });
    return *done;
}

QWidget* ChatWindowOperations::Widget(Control control) const {
    AssertOnUiThread();
    return detail::PickForControl<QWidget*>(control, transcriptBox_, inputBox_, sendButton_);
}

QPlainTextEdit* ChatWindowOperations::EditBox(Control control) const {
    return detail::PickForControl<QPlainTextEdit*>(control, transcriptBox_, inputBox_, nullptr);
}

// UI thread. Puts the text at the end of the edit box, scrolled into view.
void ChatWindowOperations::Insert(QPlainTextEdit* edit, const QString& text) {
    AssertOnUiThread();
    if (edit == transcriptBox_) {
        transcriptBox_->AppendText(text);
        return;
    }
    QTextCursor cursor = edit->textCursor();
    cursor.movePosition(QTextCursor::End);
    edit->setTextCursor(cursor);
    edit->ensureCursorVisible();
    if (text.isEmpty()) return;
    // Switching undo off drops the history, so the user's undo cannot take the insertion
    // back; the transcript keeps it off for good and pays nothing here.
    const bool undo = edit->isUndoRedoEnabled();
    if (undo) edit->setUndoRedoEnabled(false);
    cursor.insertText(text);
    if (undo) edit->setUndoRedoEnabled(true);
    edit->setTextCursor(cursor);
    edit->ensureCursorVisible();
}

qsizetype ChatWindowOperations::ShowPendingAppends(qsizetype mostChars) {
    AssertOnUiThread();
    std::vector<std::pair<QPlainTextEdit*, QString>> appends;
    qsizetype taken = 0;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->closed) return 0;
        auto& pending = state_->pending;
        while (!pending.empty() && taken < mostChars) {
            auto& [edit, text] = pending.front();
            if (text.size() <= mostChars - taken) {
                taken += text.size();
                appends.push_back(std::move(pending.front()));
                pending.pop_front();
            } else {
                qsizetype length = mostChars - taken;
                if (text[length - 1].isHighSurrogate()) length += length > 1 ? -1 : 1;
                taken += length;
                appends.emplace_back(edit, text.first(length));
                text.remove(0, length);
            }
        }
        state_->pendingChars -= taken;
        state_->takenChars += static_cast<std::uint64_t>(taken);
    }
    // Room again for a waiting appender.
    state_->changed.notify_all();
    for (const auto& [edit, text] : appends) Insert(edit, text);
    return taken;
}

void ChatWindowOperations::SetControlText(Control control, std::string_view text) {
    const QString converted = ToToolkitText(text);
    RunOnUiThread([&] {
        if (control == Control::TranscriptBox) {
            transcriptBox_->SetText(converted);
        } else if (QPlainTextEdit* edit = EditBox(control)) {
            edit->setPlainText(converted);
        } else {
            sendButton_->setText(converted);
        }
    });
}

TextBuffer ChatWindowOperations::ReadControlText(Control control) {
    QString text;
    RunOnUiThread([&] {
        if (control == Control::TranscriptBox) {
            text = transcriptBox_->Text();
        } else if (QPlainTextEdit* edit = EditBox(control)) {
            text = edit->document()->toRawText();
        } else {
            text = sendButton_->text();
        }
    });
    return FromToolkitText(std::move(text));
}

void ChatWindowOperations::AppendEditText(Control control, std::string_view text) {
    QPlainTextEdit* edit = EditBox(control);
    if (!edit) return;
    QString converted = ToToolkitText(text);
    if (std::this_thread::get_id() == uiThread_) {
        RunOnUiThread([&] { Insert(edit, converted); });
        return;
    }
    // From another thread the text joins the pending appends, and the UI thread puts them in at
    // its next turns, a turn's worth at a time: the caller does not wait for the text's layout,
    // and a fast reply costs a layout per turn of the UI thread rather than one per delta. Every
    // other operation runs once the appends queued before it are in, so all of them see the
    // appends in order.
    std::unique_lock lock(state_->mutex);
    state_->changed.wait(
        lock, [&] { return state_->closed || state_->pendingChars < kMostPendingChars; });
    if (state_->closed) return;
    state_->pendingChars += converted.size();
    state_->queuedChars += static_cast<std::uint64_t>(converted.size());
    auto& pending = state_->pending;
    if (!pending.empty() && pending.back().first == edit) {
        pending.back().second += converted;
    } else {
        pending.emplace_back(edit, std::move(converted));
    }
    // One wake-up of the UI thread for all the text that comes while it is on its way; one more
    // when a turn's worth has gathered while the UI thread lets appends gather.
    const bool gathered = state_->gathering && state_->pendingChars >= kCharsPerTurn;
    if (std::exchange(state_->flushPosted, true) && !gathered) return;
    state_->gathering = false;
    // The call touches this object only while it is open; the destructor closes it.
    QMetaObject::invokeMethod(
        uiContext_,
        [this, state = state_, gathered] {
            std::chrono::milliseconds wait{0};
            {
                std::lock_guard lock(state->mutex);
                if (state->closed) return;
                if (!gathered) wait = UntilNextTurn();
                state->gathering = wait.count() > 0;
            }
            flushTimer_->start(wait);
        },
        Qt::QueuedConnection);
}

std::chrono::milliseconds ChatWindowOperations::UntilNextTurn() const {
    const auto left = nextTurnAt_ - std::chrono::steady_clock::now();
    return std::max(std::chrono::milliseconds(0),
                    std::chrono::ceil<std::chrono::milliseconds>(left));
}

void ChatWindowOperations::FlushTurn() {
    AssertOnUiThread();
    const auto turnStart = std::chrono::steady_clock::now();
    const bool fast = ShowPendingAppends(kCharsPerTurn) >= kPaceFromChars;
    nextTurnAt_ = fast ? turnStart + std::chrono::milliseconds(kPaceMs) : turnStart;
    std::uint64_t taken = 0;
    bool more = false;
    std::chrono::milliseconds wait{0};
    {
        std::lock_guard lock(state_->mutex);
        if (state_->closed) return;
        taken = state_->takenChars;
        more = !state_->pending.empty();
        if (state_->pendingChars < kCharsPerTurn) wait = UntilNextTurn();
        state_->flushPosted = more;
        state_->gathering = wait.count() > 0;
    }
    while (!afterAppends_.empty() && afterAppends_.front().first <= taken) {
        const std::function<void()> run = std::move(afterAppends_.front().second);
        afterAppends_.pop_front();
        run();
    }
    // Text that came in during a fast turn waits for the next paced turn, unless a turn's worth
    // waits already.
    if (more) flushTimer_->start(wait);
}

void ChatWindowOperations::SetControlDisabled(Control control, bool disabled) {
    RunOnUiThread([&] { Widget(control)->setEnabled(!disabled); });
}

}  // namespace velmora
