// Whole exchanges that the user stops, against real servers in the test process: in every phase of
// the request, while a reply streams fast, as the reply ends by itself, and a thousand times in a
// row.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <random>
#include <stop_token>
#include <string>
#include <thread>

#include "app/conversation/ChatExchange.h"
#include "app/conversation/tests/FaultyServices.h"
#include "app/conversation/tests/ProcessResources.h"
#include "app/conversation/tests/RecordingWindow.h"
#include "encoding/Utf8Text.h"
#include "tests/support/SilentServer.h"
#include "tests/support/TestServer.h"
#include "tools/StandInService.h"

namespace velmora {
namespace {

using namespace std::chrono_literals;
using namespace testsupport;
using testing::ExpectFlatOverRounds;
using testing::RecordingWindow;

// What the transcript holds before any reply text.
constexpr std::string_view kEcho = "我说：question\r\n\r\nAI说：";
// The stop notice, closed by a blank line.
constexpr std::string_view kStopped = "（已停止）\r\n\r\n";
constexpr std::string_view kDone = "data: [DONE]\n\n";

// Time limits far beyond the test's own waits: only the stop can end these exchanges in time.
ChatConfig Config(std::string url) {
    // Sixty seconds for both limits, so neither limit can be what ends an exchange here.
    return ChatConfig{.url = std::move(url),
                      .key = "sk-stop-0123456789",
                      .model = "gpt-3.5-turbo",
                      .configFile = "/nowhere/velmora.conf",
                      .connectTimeLimit = 60s,
                      .idleTimeLimit = 60s};
}

bool WaitUntil(const std::function<bool()>& ready) {
    const auto deadline = std::chrono::steady_clock::now() + kLongestWait;
    while (!ready()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

struct Outcome {
    bool whole = false;
    std::string reply;  // the transcript after "AI说：", UTF-8
    bool sendUsable = false;
};

// Types "question" and runs the exchange on a worker as a click does; once `ready` holds, asks it
// to stop, then waits for its end.
Outcome StopWhen(const ChatConfig& config, const std::function<bool(RecordingWindow&)>& ready) {
    RecordingWindow window;
    window.SetControlText(Control::InputBox, "question");
    std::stop_source stop;
    auto whole = std::async(std::launch::async, [&] {
        // Disables Send as the click does, so sendUsable shows that the exchange itself enabled it
        // again.
        window.SetControlDisabled(Control::SendButton, true);
        return SendChatMessage(window, config, nullptr, stop.get_token());
    });
    // If ready never holds, the stop is still requested after kLongestWait, so the test ends.
    EXPECT_TRUE(WaitUntil([&] { return ready(window); })) << "the exchange never got there";
    stop.request_stop();
    Outcome outcome;
    // Waits for the worker; its result is whether the reply counted as whole.
    outcome.whole = whole.get();
    const std::string transcript = window.TranscriptUtf8();
    EXPECT_TRUE(transcript.starts_with(kEcho)) << transcript;
    if (transcript.starts_with(kEcho)) outcome.reply = transcript.substr(kEcho.size());
    outcome.sendUsable = !window.SendDisabled();
    return outcome;
}

bool ReplyEndsWith(RecordingWindow& window, std::string_view text) {
    return window.TranscriptUtf8().ends_with(text);
}

class ExchangeStopTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { TrustTestCa(); }
};

TEST_F(ExchangeStopTest, StopInEveryPhaseClosesTheConnectionAndKeepsTheText) {
    // Each server notes when the client closes the connection.
    std::atomic<int> closesSeen = 0;
    const auto awaitClose = [&](ResponseWriter& response) {
        if (response.AwaitClientClose()) ++closesSeen;
    };
    // Never accepts, so the client stays in its connect step until stopped.
    SilentServer neverConnects(SilentServer::Mode::neverAccepts);
    SilentServer neverShakesHands;
    TestServer neverAnswers([&](const ReceivedRequest&, ResponseWriter& w) { awaitClose(w); },
                            &TestCertificates().localhost);
    TestServer stallsMidStream(
        [&](const ReceivedRequest&, ResponseWriter& w) {
            w.Write(std::string(testing::kStreamHead) +
                    ChunkedPiece(standin::ContentEvent("so far\n第二行")));
            awaitClose(w);
        },
        &TestCertificates().localhost);
    // The silent servers have only ports, so their https URLs are built here.
    const auto https = [](unsigned short port) {
        return "https://127.0.0.1:" + std::to_string(port) + "/v1/chat/completions";
    };

    const struct {
        const char* phase;
        std::string url;
        std::function<bool(RecordingWindow&)> ready;
        std::function<bool()> closeSeen;  // empty where the server cannot tell
        std::string reply;
    } cases[] = {
        {"connecting",
         https(neverConnects.Port()),
         [](RecordingWindow& w) {
             // The reply label is written before the connect begins.
             if (!ReplyEndsWith(w, "AI说：")) return false;
             std::this_thread::sleep_for(50ms);  // it connects next, and that never completes
             return true;
         },
         {},
         std::string(kStopped)},
        {"handshaking", https(neverShakesHands.Port()),
         [&](RecordingWindow&) { return neverShakesHands.Accepted() == 1; },
         [&] { return neverShakesHands.WaitForClientCloses(1); }, std::string(kStopped)},
        {"waiting for the status", neverAnswers.Url("/v1/chat/completions"),
         [&](RecordingWindow&) { return neverAnswers.Requests().size() == 1; },
         [&] { return WaitUntil([&] { return closesSeen == 1; }); }, std::string(kStopped)},
        {"streaming", stallsMidStream.Url("/v1/chat/completions"),
         [](RecordingWindow& w) { return ReplyEndsWith(w, "第二行"); },
         [&] { return WaitUntil([&] { return closesSeen == 2; }); },
         "so far\r\n第二行\r\n" + std::string(kStopped)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.phase);
        const Outcome outcome = StopWhen(Config(c.url), c.ready);
        EXPECT_FALSE(outcome.whole);
        EXPECT_EQ(outcome.reply, c.reply);
        EXPECT_TRUE(outcome.sendUsable);
        if (c.closeSeen) {
            EXPECT_TRUE(c.closeSeen()) << "the server did not see the close";
        }
    }
}

TEST_F(ExchangeStopTest, StopBeforeTheRequestSendsNothing) {
    TestServer server(testing::EchoingService());
    RecordingWindow window;
    window.SetControlText(Control::InputBox, "question");
    std::stop_source stop;
    // Stopped before SendChatMessage is even called.
    stop.request_stop();
    EXPECT_FALSE(SendChatMessage(window, Config(server.Url("/v1/chat/completions")), nullptr,
                                 stop.get_token()));
    // The echo, then the stop notice with no reply text between.
    EXPECT_EQ(window.TranscriptUtf8(), std::string(kEcho) + std::string(kStopped));
    EXPECT_FALSE(window.SendDisabled());
    // The input is still taken from the box, though nothing is sent.
    EXPECT_EQ(window.ReadControlText(Control::InputBox), "") << "the message was taken";
    EXPECT_TRUE(server.Requests().empty());
}

TEST_F(ExchangeStopTest, StopWhileAReplyStreamsFastLeavesNothingAfterTheNotice) {
    std::atomic<bool> closeSeen = false;
    TestServer server(
        [&](const ReceivedRequest&, ResponseWriter& w) {
            std::string events;
            // Each write carries 64 one-letter events; up to 100000 writes, so the stream outlasts
            // the stop.
            for (int i = 0; i < 64; ++i) events += ChunkedPiece(standin::ContentEvent("x"));
            bool open = w.Write(testing::kStreamHead);
            for (int i = 0; open && i < 100000; ++i) open = w.Write(events);
            // A failed write means the client closed the connection.
            closeSeen = !open;
        },
        &TestCertificates().localhost);
    const Outcome outcome = StopWhen(
        Config(server.Url("/v1/chat/completions")),
        [](RecordingWindow& w) { return w.TranscriptUtf8().size() > kEcho.size() + 2000; });
    EXPECT_FALSE(outcome.whole);
    // The count of letters shown before the first other byte.
    const std::size_t shown = outcome.reply.find_first_not_of('x');
    EXPECT_GT(shown, 2000u);
    EXPECT_EQ(outcome.reply.substr(shown), "\r\n" + std::string(kStopped))
        << "the text so far, then the notice and one blank line";
    EXPECT_TRUE(outcome.sendUsable);
    EXPECT_TRUE(WaitUntil([&] { return closeSeen.load(); })) << "the server kept writing";
}

TEST_F(ExchangeStopTest, StopAsTheReplyEndsByItselfChangesNothingOrStopsIt) {
    // The whole reply, end event included, but the connection stays open after it.
    TestServer server(
        [](const ReceivedRequest&, ResponseWriter& w) {
            w.Write(std::string(testing::kStreamHead) + ChunkedPiece(standin::ContentEvent("ok")) +
                    ChunkedPiece(kDone));
            // Keeps the connection open past the end event, so only the client's close ends it.
            w.AwaitClientClose();
        },
        &TestCertificates().localhost);
    const ChatConfig config = Config(server.Url("/v1/chat/completions"));

    // Once the reply has ended, a stop changes nothing: no notice, and the reply counts as whole.
    const Outcome ended =
        StopWhen(config, [](RecordingWindow& w) { return ReplyEndsWith(w, "ok\r\n\r\n"); });
    EXPECT_TRUE(ended.whole);
    EXPECT_EQ(ended.reply, "ok\r\n\r\n");
    EXPECT_TRUE(ended.sendUsable);

    // Around the end the reply is either whole or stopped, never both, and ended once.
    std::mt19937 random(16);
    for (int i = 0; i < 50; ++i) {
        // Delays from 0 to 19999 µs, around the time the reply takes to end.
        const auto delay = std::chrono::microseconds(random() % 20000);
        const auto start = std::chrono::steady_clock::now();
        const Outcome raced = StopWhen(config, [&](RecordingWindow&) {
            return std::chrono::steady_clock::now() - start >= delay;
        });
        SCOPED_TRACE("stopped after " + std::to_string(delay.count()) + " µs");
        if (raced.whole) {
            EXPECT_EQ(raced.reply, "ok\r\n\r\n");
        } else {
            // Stopped either before "ok" was shown or after it, each time with one notice.
            EXPECT_TRUE(raced.reply == kStopped || raced.reply == "ok\r\n" + std::string(kStopped))
                << raced.reply;
        }
        EXPECT_TRUE(raced.sendUsable);
        if (HasFailure()) break;
    }
}

TEST_F(ExchangeStopTest, ThousandStoppedExchangesHoldNothingBack) {
    // A server per hundred exchanges: it keeps its finished connection threads until it stops.
    constexpr int kRounds = 10, kExchangesPerRound = 100;
    constexpr std::size_t kResidentSlackKiB = 2048;
    // Counts across all rounds; exchanges is the total so far, such as 206 at round 2, exchange 5.
    std::atomic<int> closesSeen = 0;
    ExpectFlatOverRounds(kRounds, kResidentSlackKiB, [&](int round) {
        TestServer server([&](const ReceivedRequest&, ResponseWriter& w) {
            w.Write(std::string(testing::kStreamHead) +
                    ChunkedPiece(standin::ContentEvent("partial")));
            if (w.AwaitClientClose()) ++closesSeen;
        });
        for (int i = 0; i < kExchangesPerRound; ++i) {
            const Outcome outcome =
                StopWhen(Config(server.Url("/v1/chat/completions")),
                         [](RecordingWindow& w) { return ReplyEndsWith(w, "partial"); });
            const int exchanges = round * kExchangesPerRound + i + 1;
            if (outcome.whole || outcome.reply != "partial\r\n" + std::string(kStopped) ||
                !outcome.sendUsable || !WaitUntil([&] { return closesSeen == exchanges; })) {
                ADD_FAILURE() << "exchange " << round << "." << i << ": " << outcome.reply
                              << (closesSeen < exchanges ? " (the server saw no close)" : "");
                return false;
            }
        }
        return true;
    });
}

}  // namespace
}  // namespace velmora
