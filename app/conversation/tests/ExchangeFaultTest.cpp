// Whole exchanges meeting faults on the network, against a real server in the test process: a
// reply cut at every byte, a reset, stalls, a very large delta, and many exchanges in a row.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/conversation/ChatExchange.h"
#include "app/conversation/tests/FaultyServices.h"
#include "app/conversation/tests/ProcessResources.h"
#include "app/conversation/tests/RecordingWindow.h"
#include "encoding/Utf8Text.h"
#include "tests/support/TestServer.h"
#include "tools/StandInService.h"

namespace velmora {
namespace {

using namespace std::chrono_literals;
using namespace testsupport;
using testing::ExpectFlatOverRounds;
using testing::RecordingWindow;

// A fixed key, so every request carries the same credentials.
constexpr const char* kKey = "sk-faults-0123456789abcdef";
// Start of every failure notice; the reason follows it and the notice closes with "）" and a blank
// line.
constexpr std::string_view kFailed = "（请求失败：";
// The end event in server-sent event form; a reply is whole only once this has arrived.
constexpr std::string_view kDone = "data: [DONE]\n\n";

// Only StallsEndAtTheIdleLimit passes a shorter idle limit; the config file path does not exist.
ChatConfig Config(const TestServer& server, std::chrono::milliseconds idleLimit = 10s) {
    return ChatConfig{.url = server.Url("/v1/chat/completions"),
                      .key = kKey,
                      .model = "gpt-3.5-turbo",
                      .configFile = "/nowhere/velmora.conf",
                      .connectTimeLimit = 10s,
                      .idleTimeLimit = idleLimit};
}

// Null selects plain http; otherwise the server presents the localhost certificate.
const ServerIdentity* Tls(bool tls) {
    return tls ? &TestCertificates().localhost : nullptr;
}

// whole holds SendChatMessage's result; sendUsable whether the Send button is enabled again
// afterwards.
struct Outcome {
    bool whole = false;
    std::string reply;  // the transcript after "AI说：", UTF-8
    bool sendUsable = false;
};

// Types input into the window and presses Send once.
Outcome Exchange(RecordingWindow& window, const ChatConfig& config,
                 const std::string& input = "question") {
    window.SetControlText(Control::InputBox, Utf8ToText(input));
    Outcome outcome;
    outcome.whole = SendChatMessage(window, config);
    const std::string transcript = window.TranscriptUtf8();
    // The window echoes the input, a blank line, then the reply label, before any reply text.
    const std::string echo = "我说：" + input + "\r\n\r\nAI说：";
    EXPECT_TRUE(transcript.starts_with(echo)) << transcript;
    // If the echo is missing the failure is already recorded, and reply stays empty.
    if (transcript.starts_with(echo)) outcome.reply = transcript.substr(echo.size());
    outcome.sendUsable = !window.SendDisabled();
    return outcome;
}

// "" when equal; else where the texts part, without dumping megabytes.
std::string Difference(const std::string& actual, const std::string& expected) {
    if (actual == expected) return {};
    std::size_t at = 0;
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
    // Shows 80 bytes starting up to 40 before the first difference: a difference at byte 100 shows
    // bytes 60 to 139 of each text.
    const std::size_t from = at < 40 ? 0 : at - 40;
    return "sizes " + std::to_string(actual.size()) + " and " + std::to_string(expected.size()) +
           ", first difference at byte " + std::to_string(at) + ": \"" + actual.substr(from, 80) +
           "\" instead of \"" + expected.substr(from, 80) + "\"";
}

bool WaitUntil(const std::function<bool()>& ready) {
    // Polls every millisecond until ready holds, giving up with false after kLongestWait.
    const auto deadline = std::chrono::steady_clock::now() + kLongestWait;
    while (!ready()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

class ExchangeFaultTest : public ::testing::Test {
protected:
    // Runs once before the suite, so the client accepts the test certificates of the https
    // servers.
    static void SetUpTestSuite() { TrustTestCa(); }
};

// A short streamed reply, and what the transcript shows once each of its events has arrived.
struct StreamedReply {
    std::string bytes;
    struct Event {
        // Counts the event's bytes but not the CRLF that chunked encoding puts after the chunk's
        // data.
        std::size_t end;    // offset just past the event's last byte
        std::string shown;  // the reply text once it has been shown
    };
    std::vector<Event> events;
    // Same offset for the end event; a cut at or past it must still give a whole reply.
    std::size_t endEventEnd = 0;
};

StreamedReply ShortReply() {
    StreamedReply reply;
    reply.bytes = testing::kStreamHead;
    std::string shown;
    // Pairs of what is sent and what the transcript shows: an empty delta shows nothing, and a
    // line feed shows as CRLF.
    const std::pair<std::string, std::string> deltas[] = {
        {"", ""}, {"你好", "你好"}, {", world\n", ", world\r\n"}, {"😀", "😀"}};
    for (const auto& [delta, onScreen] : deltas) {
        const std::string event = standin::ContentEvent(delta);
        reply.bytes += ChunkedPiece(event);
        shown += onScreen;
        // Subtracting 2 leaves out the chunk's closing CRLF, so the event counts as arrived once
        // its data is in.
        reply.events.push_back({reply.bytes.size() - 2, shown});
    }
    reply.bytes += ChunkedPiece(kDone);
    reply.endEventEnd = reply.bytes.size() - 2;
    reply.bytes += kLastChunk;
    return reply;
}

TEST_F(ExchangeFaultTest, ClosedAtEveryByteOfAStreamedReply) {
    const StreamedReply reply = ShortReply();
    for (const bool tls : {false, true}) {
        // Atomic because the server's connection thread reads it while the test loop sets it.
        std::atomic<std::size_t> cut{0};
        TestServer server(
            [&](const ReceivedRequest&, ResponseWriter& response) {
                // Sends the first cut bytes, then closes; a cut of 0 closes before any response.
                response.Write(std::string_view(reply.bytes).substr(0, cut));
                response.Close();
            },
            Tls(tls));
        // Every cut short of the full length, so the final terminating chunk never arrives.
        for (std::size_t at = 0; at < reply.bytes.size(); ++at) {
            SCOPED_TRACE((tls ? "https, closed after " : "http, closed after ") +
                         std::to_string(at) + " bytes");
            cut = at;
            std::string shown;
            // The text of the last event whose data had fully arrived before the cut.
            for (const auto& event : reply.events) {
                if (event.end <= at) shown = event.shown;
            }
            RecordingWindow window;
            const Outcome outcome = Exchange(window, Config(server));
            EXPECT_TRUE(outcome.sendUsable);
            if (reply.endEventEnd <= at) {
                // The end event came: the reply is whole, however the connection ends after it.
                EXPECT_TRUE(outcome.whole);
                EXPECT_EQ(outcome.reply, shown + "\r\n\r\n");
            } else {
                EXPECT_FALSE(outcome.whole);
                // The text shown so far, a line break only when some text was shown, then the
                // failure notice.
                const std::string notice = shown + (shown.empty() ? "" : "\r\n") + kFailed.data();
                EXPECT_TRUE(outcome.reply.starts_with(notice)) << outcome.reply;
                EXPECT_TRUE(outcome.reply.ends_with("）\r\n\r\n")) << outcome.reply;
                // A close is noticed when it happens, not when the idle limit runs out.
                EXPECT_EQ(outcome.reply.find("timed out"), std::string::npos) << outcome.reply;
            }
            // One failing offset is enough; going on would repeat it for every later byte.
            if (HasFailure()) break;
        }
        // And the next exchange on a sound service goes through.
        TestServer sound(testing::EchoingService(), Tls(tls));
        RecordingWindow window;
        const Outcome outcome = Exchange(window, Config(sound));
        EXPECT_TRUE(outcome.whole);
        EXPECT_EQ(outcome.reply, "question\r\n\r\n");
    }
}

TEST_F(ExchangeFaultTest, ResetAfterTheFirstDelta) {
    RecordingWindow window;
    TestServer server(
        [&window](const ReceivedRequest&, ResponseWriter& response) {
            response.Write(std::string(testing::kStreamHead) +
                           ChunkedPiece(standin::ContentEvent("so far")));
            // Once the text is shown, so that the reset cannot overtake it.
            WaitUntil([&window] { return window.TranscriptUtf8().ends_with("so far"); });
            response.Reset();
        },
        &TestCertificates().localhost);
    const Outcome outcome = Exchange(window, Config(server));
    EXPECT_FALSE(outcome.whole);
    EXPECT_EQ(outcome.reply,
              "so far\r\n（请求失败：connection closed before the reply was complete）\r\n\r\n");
    EXPECT_TRUE(outcome.sendUsable);
}

TEST_F(ExchangeFaultTest, StallsEndAtTheIdleLimit) {
    const std::string firstEvent = ChunkedPiece(standin::ContentEvent("waiting"));
    const std::string nextEvent = ChunkedPiece(standin::ContentEvent("never shown"));
    const struct {
        const char* name;
        std::string sent;
        std::string reply;
    } cases[] = {
        {"before the head", "", "（请求失败：timed out）\r\n\r\n"},
        {"after the head", std::string(testing::kStreamHead), "（请求失败：timed out）\r\n\r\n"},
        {"inside an event",
         std::string(testing::kStreamHead) + firstEvent + nextEvent.substr(0, nextEvent.size() / 2),
         "waiting\r\n（请求失败：timed out）\r\n\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestServer server(testing::StallingAfter(c.sent), &TestCertificates().localhost);
        RecordingWindow window;
        // One second, so each stall ends at the idle limit well before the test's own waits.
        const Outcome outcome = Exchange(window, Config(server, 1s));
        EXPECT_FALSE(outcome.whole);
        EXPECT_EQ(outcome.reply, c.reply);
        EXPECT_TRUE(outcome.sendUsable);
    }
}

TEST_F(ExchangeFaultTest, MegabyteDeltaArrivesWhole) {
    constexpr std::size_t kSize = 1 << 20;
    std::string delta;
    const std::string unit = "一段很长的回复 a long reply 😀\n";
    while (delta.size() + unit.size() <= kSize) delta += unit;
    delta.resize(kSize, '.');
    std::string shown;
    // Every line feed shows as CRLF in the transcript.
    for (const char c : delta) {
        if (c == '\n') shown += '\r';
        shown += c;
    }

    TestServer server(
        [&delta](const ReceivedRequest&, ResponseWriter& response) {
            // Chunks of a prime size, so that their borders fall inside characters.
            const std::string event = standin::ContentEvent(delta);
            std::string bytes(testing::kStreamHead);
            // Pieces of 7919 bytes; with multi-byte characters in the unit, some borders fall
            // inside a character.
            for (std::size_t at = 0; at < event.size(); at += 7919) {
                bytes += ChunkedPiece(std::string_view(event).substr(at, 7919));
            }
            bytes += ChunkedPiece(kDone);
            bytes += kLastChunk;
            response.Write(bytes);
        },
        &TestCertificates().localhost);
    RecordingWindow window;
    const Outcome outcome = Exchange(window, Config(server));
    EXPECT_TRUE(outcome.whole);
    // Compares without printing a megabyte on failure.
    EXPECT_EQ(Difference(outcome.reply, shown + "\r\n\r\n"), "");
}

TEST_F(ExchangeFaultTest, EndlessLineEndsTheReplyAndTheConnection) {
    // At most 64 MiB, so that a client that keeps reading still ends the test.
    constexpr std::size_t kPiece = 64 * 1024, kMostSent = 64 << 20;
    std::atomic<std::size_t> sent{0};
    TestServer server(
        [&sent](const ReceivedRequest&, ResponseWriter& response) {
            std::string bytes = std::string(testing::kStreamHead) +
                                ChunkedPiece(standin::ContentEvent("shown")) +
                                ChunkedPiece("data: ");
            const std::string endless = ChunkedPiece(std::string(kPiece, 'a'));
            // Write fails once the client has closed; sent counts only writes that went through.
            while (sent < kMostSent && response.Write(bytes)) {
                sent += bytes.size();
                bytes = endless;
            }
        },
        &TestCertificates().localhost);
    RecordingWindow window;
    const Outcome outcome = Exchange(window, Config(server));
    EXPECT_FALSE(outcome.whole);
    // The text shown before the endless line, then the over-length notice in place of the failure
    // notice.
    EXPECT_EQ(outcome.reply, "shown\r\n（回复不完整：一行或一个事件超过 8 MiB）\r\n\r\n");
    EXPECT_TRUE(outcome.sendUsable);
    // The client closed the connection rather than reading on.
    EXPECT_LT(sent.load(), kMostSent);
}

TEST_F(ExchangeFaultTest, ThousandExchangesInARowHoldNothingBack) {
    // A server per hundred exchanges: it keeps its finished connection threads until it stops.
    constexpr int kRounds = 10, kExchangesPerRound = 100;
    constexpr std::size_t kResidentSlackKiB = 2048;
    ExpectFlatOverRounds(kRounds, kResidentSlackKiB, [&](int round) {
        TestServer server(testing::EchoingService());
        for (int i = 0; i < kExchangesPerRound; ++i) {
            // Unique per exchange and with non-ASCII text, so the echoed reply proves this
            // exchange's own request went through.
            const std::string input =
                "exchange " + std::to_string(round) + "." + std::to_string(i) + " 你好";
            RecordingWindow window;
            const Outcome outcome = Exchange(window, Config(server), input);
            // The first bad exchange records a failure and ends the round with false.
            if (!outcome.whole || outcome.reply != input + "\r\n\r\n" || !outcome.sendUsable) {
                ADD_FAILURE() << input << ": " << outcome.reply;
                return false;
            }
        }
        return true;
    });
}

}  // namespace
}  // namespace velmora
