/*
 * Reads messages from a stream and presses Send once for each through a SendClickHandler over a
 * TerminalWindow. A shared Session ties the reader to the workers: the tracked routine counts
 * exchanges down and records whether each completed, and the window wakes the reader whenever
 * SendButton changes state. The reader takes a message only when Send is enabled or no exchange
 * runs. Once input ends, it waits for every exchange to end, withdraws the stop-key handler, and
 * returns the status.
 */
#include "app/terminal/TerminalFrontEnd.h"

#include <condition_variable>
#include <istream>
#include <iterator>
#include <memory>
#include <mutex>
#include <ostream>
#include <utility>

#include "app/conversation/LineBreaks.h"
#include "app/conversation/SendClickHandler.h"
#include "app/conversation/StartUp.h"
#include "app/terminal/TerminalWindow.h"
#include "encoding/Utf8Text.h"

namespace velmora {
namespace {

// What the reading thread waits for: SendButton's state and the end of exchanges. Shared with
// the workers, which may still hold it after RunTerminalFrontEnd has returned.
struct Session {
    std::mutex mutex;
    std::condition_variable changed;
    // Exchanges started and not yet returned. The reader raises it before a click; the tracked
    // routine, or a failed click, lowers it.
    int running = 0;
    bool allCompleted = true;

    void Notify() {
        { std::lock_guard lock(mutex); }
        changed.notify_all();
    }
};

std::string ReadAll(std::istream& in) {
    std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // Only one final break goes: "x\r\n\r\n" becomes "x\r\n".
    if (text.ends_with("\r\n")) {
        text.resize(text.size() - 2);
    } else if (text.ends_with('\n')) {
        text.pop_back();
    }
    return text;
}

// The next message in UTF-8, or nothing at the end of the input.
std::optional<std::string> NextMessage(std::istream& in, const std::optional<std::string>& message,
                                       bool& messageTaken) {
    if (message) {
        // The first call returns the message and the second ends the input, so a message is sent
        // exactly once.
        if (std::exchange(messageTaken, true)) return std::nullopt;
        return *message == "-" ? ReadAll(in) : *message;
    }
    std::string line;
    if (!std::getline(in, line)) return std::nullopt;
    if (line.ends_with('\r')) line.pop_back();
    return line;
}

}  // namespace

int RunTerminalFrontEnd(const ExchangeRoutine& routine, std::istream& in, std::ostream& out,
                        std::ostream& err, const std::optional<std::string>& message,
                        const std::shared_ptr<Conversation>& conversation, TerminalOutput outKind,
                        const std::function<void(StopKeyHandler)>& onStopKey) {
    // Shared, because workers' copies of tracked may outlive this function.
    auto session = std::make_shared<Session>();
    auto window = std::make_shared<TerminalWindow>(
        out, [session] { session->Notify(); }, outKind);
    ExchangeRoutine tracked = [session, routine](WindowOperations& w, std::stop_token stop) {
        const bool completed = routine(w, stop);
        {
            std::lock_guard lock(session->mutex);
            --session->running;
            session->allCompleted = session->allCompleted && completed;
        }
        session->changed.notify_all();
        return completed;
    };
    SendClickHandler clickHandler(window, tracked);
    // An exchange runs from the click that disables Send to the end of its reply, which enables it.
    const auto stopKeyHandler = [&window, &clickHandler] {
        if (!window->IsDisabled(Control::SendButton)) return false;
        clickHandler.OnStop();
        return true;
    };
    if (onStopKey) onStopKey(stopKeyHandler);
    OnChatWindowCreated(*window);

    bool allSent = true;
    bool messageTaken = false;
    while (const std::optional<std::string> text = NextMessage(in, message, messageTaken)) {
        std::unique_lock lock(session->mutex);
        // Waking when no exchange runs lets the check below catch Send left disabled, instead of
        // waiting forever.
        session->changed.wait(lock, [&] {
            return !window->IsDisabled(Control::SendButton) || session->running == 0;
        });
        if (window->IsDisabled(Control::SendButton)) {
            err << "velmora: Send stayed disabled after the last exchange; the rest of the input "
                   "is not sent\n";
            allSent = false;
            break;
        }
        if (!message && conversation && conversation->IsOn() && *text == "/new") {
            // Unlocked first: a change to Send runs Notify, which takes this mutex.
            lock.unlock();
            StartNewConversation(*window, *conversation);
            continue;
        }
        ++session->running;
        lock.unlock();
        window->SetControlText(Control::InputBox, ToCrLfBreaks(Utf8ToText(*text)));
        // No routine will run, so the count is undone here.
        if (!clickHandler.OnClick()) {
            lock.lock();
            --session->running;
            err << "velmora: cannot start a thread for the exchange\n";
            allSent = false;
            break;
        }
    }

    {
        std::unique_lock lock(session->mutex);
        session->changed.wait(lock, [&] { return session->running == 0; });
    }
    // The handler refers to window and clickHandler, which are locals and must not be used after
    // return.
    if (onStopKey) onStopKey({});
    std::lock_guard lock(session->mutex);
    return allSent && session->allCompleted ? 0 : 1;
}

}  // namespace velmora
