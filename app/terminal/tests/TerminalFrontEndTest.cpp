#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

#include "app/conversation/StartUp.h"
#include "app/conversation/WorkerThreads.h"
#include "app/terminal/TerminalFrontEnd.h"
#include "encoding/Utf8Text.h"

namespace velmora {
namespace {

using Strings = std::vector<std::string>;

struct Outcome {
    int status;
    std::string out, err;
    Strings inputs;  // InputBox at each Send, in UTF-8 with the program's "\r\n" breaks
};

// A conversation routine like the real one in shape: takes the input, appends "<input>" and a
// line break to the transcript, enables Send again and reports `completed`.
class FakeExchange {
public:
    explicit FakeExchange(std::function<bool(const std::string&)> completed =
                              [](const std::string&) { return true; })
        : completed_(std::move(completed)) {}

    bool operator()(WindowOperations& window, std::stop_token) {
        window.SetControlDisabled(Control::SendButton, true);
        const std::string input = TextToUtf8(window.ReadControlText(Control::InputBox));
        {
            std::lock_guard lock(mutex_);
            inputs_.push_back(input);
        }
        window.SetControlText(Control::InputBox, "");
        window.AppendEditText(Control::TranscriptBox, Utf8ToText("<" + input + ">\r\n"));
        window.SetControlDisabled(Control::SendButton, false);
        return completed_(input);
    }
    Strings Inputs() {
        std::lock_guard lock(mutex_);
        return inputs_;
    }

private:
    std::function<bool(const std::string&)> completed_;
    std::mutex mutex_;
    Strings inputs_;
};

// The session ends when its last routine has returned, while the worker threads are still
// letting go of their copies. A test waits for them, so that no worker of one test is still ending
// while the next test runs or the process exits.
void WaitForWorkersToEnd() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (RunningWorkerCount() > 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(RunningWorkerCount(), 0) << "a worker thread did not end";
}

Outcome RunTerminal(const ExchangeRoutine& routine, const std::string& input,
                    const std::optional<std::string>& message = std::nullopt,
                    const std::shared_ptr<Conversation>& conversation = nullptr) {
    std::istringstream in(input);
    std::ostringstream out, err;
    const int status = RunTerminalFrontEnd(routine, in, out, err, message, conversation);
    WaitForWorkersToEnd();
    return {status, out.str(), err.str(), {}};
}

Outcome RunFake(
    const std::string& input, const std::optional<std::string>& message = std::nullopt,
    std::function<bool(const std::string&)> completed = [](const std::string&) { return true; }) {
    auto fake = std::make_shared<FakeExchange>(std::move(completed));
    Outcome outcome =
        RunTerminal([fake](WindowOperations& w, std::stop_token stop) { return (*fake)(w, stop); },
                    input, message);
    outcome.inputs = fake->Inputs();
    return outcome;
}

std::string Greeting() {
    return ReplaceText(TextToUtf8(GreetingText()), "\r\n", "\n");
}

TEST(TerminalFrontEnd, NewLineStartsANewConversationWhenContextIsOn) {
    struct Case {
        int context;
        std::optional<std::string> message;
        std::string input;
        Strings sent;
        std::string shown;
        Strings keptAtEachSend;  // the user texts in the conversation when each exchange began
    };
    const Case cases[] = {
        {2,
         std::nullopt,
         "a\n/new\nb\nc\n",
         {"a", "b", "c"},
         "<a>\n——新对话——\n\n<b>\n<c>\n",
         {"", "", "b"}},
        {2, std::nullopt, "/new \n/NEW\n", {"/new ", "/NEW"}, "</new >\n</NEW>\n", {"", "/new "}},
        {0, std::nullopt, "a\n/new\n", {"a", "/new"}, "<a>\n</new>\n", {"", ""}},
        {2, "/new", "", {"/new"}, "</new>\n", {""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input + " context " + std::to_string(c.context));
        auto conversation = std::make_shared<Conversation>(c.context);
        auto fake = std::make_shared<FakeExchange>();
        auto kept = std::make_shared<Strings>();
        // Like the real exchange: reads the conversation when it starts, adds to it at its end
        // before Send is usable again (the fake enables it).
        const ExchangeRoutine routine = [fake, conversation, kept](WindowOperations& w,
                                                                   std::stop_token stop) {
            const Conversation::Snapshot context = conversation->Take();
            std::string users;
            for (const PastExchange& exchange : context.exchanges) users += exchange.userText;
            kept->push_back(users);
            const TextBuffer text = w.ReadControlText(Control::InputBox);
            conversation->Add(context.start, PastExchange{text, "reply"});
            return (*fake)(w, stop);
        };
        const Outcome outcome = RunTerminal(routine, c.input, c.message, conversation);
        EXPECT_EQ(outcome.status, 0);
        EXPECT_EQ(fake->Inputs(), c.sent);
        EXPECT_EQ(outcome.out, Greeting() + c.shown);
        EXPECT_EQ(*kept, c.keptAtEachSend);
    }
}

TEST(TerminalFrontEnd, SendsEveryLineAndPrintsTheTranscriptAsUtf8) {
    const Outcome outcome = RunFake("one\r\n你好\n\nlast");
    EXPECT_EQ(outcome.inputs, (Strings{"one", "你好", "", "last"}));
    EXPECT_EQ(outcome.out, Greeting() + "<one>\n<你好>\n<>\n<last>\n");
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.status, 0);
}

TEST(TerminalFrontEnd, ExitStatusSaysWhetherEveryExchangeCompleted) {
    const Outcome outcome = RunFake("a\nfail\nb\n", std::nullopt,
                                    [](const std::string& input) { return input != "fail"; });
    EXPECT_EQ(outcome.inputs, (Strings{"a", "fail", "b"}));
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(RunFake("").status, 0) << "no input, nothing failed";
}

TEST(TerminalFrontEnd, MessageIsOneSendWithItsLineBreaksAsTyped) {
    struct Case {
        std::optional<std::string> message;
        std::string stdinText;
        std::string expectedInput;
    };
    const Case cases[] = {
        {"a\nb\r\nc", "not read\n", "a\r\nb\r\nc"},
        {"", "not read\n", ""},
        {"-", "x\ny\n", "x\r\ny"},
        {"-", "x\r\n\r\n", "x\r\n"},
        {"-", "", ""},
    };
    for (const Case& c : cases) {
        const Outcome outcome = RunFake(c.stdinText, c.message);
        EXPECT_EQ(outcome.inputs, Strings{c.expectedInput}) << *c.message;
        EXPECT_EQ(outcome.status, 0);
    }
}

TEST(TerminalFrontEnd, TakesTheNextLineOnceSendIsEnabledEvenWhileTheExchangeRuns) {
    std::promise<void> secondStarted;
    auto secondSeen = secondStarted.get_future().share();
    int calls = 0;  // touched by one worker at a time: the second starts after the first's enable
    ExchangeRoutine routine = [&](WindowOperations& window, std::stop_token) {
        const int call = ++calls;
        window.SetControlDisabled(Control::SendButton, true);
        window.AppendEditText(Control::TranscriptBox, "<" + std::to_string(call) + ">");
        if (call == 2) secondStarted.set_value();
        window.SetControlDisabled(Control::SendButton, false);
        // The first exchange ends only after the second has begun: the reader must not wait for it.
        return call != 1 ||
               secondSeen.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    };
    const Outcome outcome = RunTerminal(routine, "a\nb\n");
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, Greeting() + "<1><2>");
}

TEST(TerminalFrontEnd, StopsWhenSendStaysDisabledAfterTheExchangesEnded) {
    Strings inputs;
    ExchangeRoutine routine = [&](WindowOperations& window, std::stop_token) {
        window.SetControlDisabled(Control::SendButton, true);
        inputs.push_back(window.ReadControlText(Control::InputBox));
        return true;
    };
    const Outcome outcome = RunTerminal(routine, "first\nsecond\n");
    EXPECT_EQ(inputs, Strings{"first"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_NE(outcome.err.find("Send stayed disabled"), std::string::npos) << outcome.err;
}

TEST(TerminalFrontEnd, StopKeyStopsTheRunningExchangeAndTheNextLineIsSent) {
    std::mutex mutex;
    std::vector<StopKeyHandler> handed;  // what the session handed for the key, in order
    const auto stopKey = [&] {
        std::lock_guard lock(mutex);
        return handed.empty() ? StopKeyHandler() : handed.back();
    };
    std::promise<void> waiting;
    std::optional<bool> keyAfterTheLastReply;
    ExchangeRoutine routine = [&](WindowOperations& window, std::stop_token stop) {
        window.SetControlDisabled(Control::SendButton, true);
        const TextBuffer input = window.ReadControlText(Control::InputBox);
        window.AppendEditText(Control::TranscriptBox, "<" + input + ">");
        if (input == "long") {
            waiting.set_value();
            for (int i = 0; i < 10000 && !stop.stop_requested(); ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            window.AppendEditText(Control::TranscriptBox, stop.stop_requested() ? "stopped" : "");
        }
        window.AppendEditText(Control::TranscriptBox, "\r\n");
        window.SetControlDisabled(Control::SendButton, false);
        // The reply has ended: the key is not for this exchange any more. Only after the last
        // one is that certain: once Send is enabled the next line may already be running, and
        // stopping that one is right.
        if (input == "next") keyAfterTheLastReply = stopKey()();
        return !stop.stop_requested();
    };
    std::istringstream in("long\nnext\n");
    std::ostringstream out, err;
    auto status = std::async(std::launch::async, [&] {
        return RunTerminalFrontEnd(routine, in, out, err, std::nullopt, nullptr,
                                   TerminalOutput::fileOrPipe, [&](StopKeyHandler handler) {
                                       std::lock_guard lock(mutex);
                                       handed.push_back(std::move(handler));
                                   });
    });
    ASSERT_EQ(waiting.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_TRUE(stopKey()()) << "an exchange ran";
    ASSERT_EQ(status.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(status.get(), 1) << "a stopped exchange did not complete";
    WaitForWorkersToEnd();
    EXPECT_EQ(out.str(), Greeting() + "<long>stopped\n<next>\n");
    EXPECT_EQ(keyAfterTheLastReply, std::optional<bool>(false));
    std::lock_guard lock(mutex);
    ASSERT_EQ(handed.size(), 2u);
    EXPECT_FALSE(handed.back()) << "the session lets go of the key when it ends";
}

}  // namespace
}  // namespace velmora
