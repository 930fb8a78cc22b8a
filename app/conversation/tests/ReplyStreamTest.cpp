/*
 * Tests ReplyStream, which takes a chat reply's body chunk by chunk through OnReplyChunk and
 * appends the text of each content delta to a RecordingWindow's transcript. On Finish it either
 * closes the reply with a line break and calls the completion handler, or appends a failure
 * notice; either way Send is enabled again. Most tests go through Stream, which replays a body cut
 * at given offsets. They compare the transcript for every cut point, since the transport may split
 * a reply anywhere.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "app/conversation/ReplyStream.h"
#include "app/conversation/tests/RecordingWindow.h"

namespace velmora {
namespace {

using testing::RecordingWindow;

// A chunk event carrying one delta, as the services send it (content is raw JSON text).
std::string Delta(std::string_view jsonString) {
    // jsonString is spliced in unquoted, so callers pass a quoted JSON string with its escapes, or
    // null.
    return "data: {\"id\":\"c1\",\"object\":\"chat.completion.chunk\",\"choices\":[{\"index\":0,"
           "\"delta\":{\"content\":" +
           std::string(jsonString) + "},\"finish_reason\":null}]}\n\n";
}
// A chunk with a role and no content, which adds nothing to the transcript.
const std::string kRoleOnly =
    "data: {\"choices\":[{\"index\":0,\"delta\":{\"role\":\"assistant\"}}]}\n\n";
const std::string kDone = "data: [DONE]\n\n";

struct StreamRun {
    std::string transcript;
    bool completed;
    bool sendDisabled;
    bool stopped;  // the reply wanted no more of the body
};

// Feeds the body cut at the given offsets, then finishes with the given result.
StreamRun Stream(std::string_view body, const std::vector<std::size_t>& cuts = {}, int status = 200,
                 HttpResult result = {true, 200, ""}, const std::string& secret = "sk-secret",
                 const std::string& contentType = "text/event-stream") {
    RecordingWindow window;
    // Send starts disabled, as during a request, so the run shows whether Finish enables it again.
    window.SetControlDisabled(Control::SendButton, true);
    ReplyStream reply(
        window,
        [status, contentType] {
            return ReplyHead{status, contentType};
        },
        secret);
    bool stopped = false;
    auto feed = [&](std::string_view piece) {
        // Once OnReplyChunk has returned false the reply wants no more, so the rest of the body is
        // not fed, as a caller that stops reading would do.
        if (stopped) return;
        stopped =
            !reply.OnReplyChunk(1, 2, reinterpret_cast<std::uintptr_t>(piece.data()), piece.size());
    };
    std::size_t from = 0;
    for (std::size_t cut : cuts) {
        feed(body.substr(from, cut - from));
        from = cut;
    }
    feed(body.substr(from));
    // A zero result status takes the head's status; a case that gives a nonzero one keeps it.
    result.status = result.status ? result.status : status;
    bool completed = reply.Finish(result);
    return {window.TranscriptUtf8(), completed, window.SendDisabled(), stopped};
}

// Only a whole reply reaches the completion handler, with the deltas as sent, and before Send is
// usable again (the next exchange must find it in the conversation).
TEST(ReplyStream, CompletionHandlerGetsTheReplyAsSent) {
    struct Case {
        const char* name;
        std::string body;
        int status;
        HttpResult result;
        std::optional<std::string> received;
    } cases[] = {
        {"whole reply",
         kRoleOnly + Delta("\"a\\nb\\r\"") + Delta("\"\\nc 😀\"") + kDone,
         200,
         {true, 200, ""},
         "a\nb\r\nc 😀"},
        {"empty reply", kDone, 200, {true, 200, ""}, ""},
        {"no end event", Delta("\"a\""), 200, {true, 200, ""}, std::nullopt},
        {"broken off", Delta("\"a\""), 200, {false, 200, "reset"}, std::nullopt},
        {"error event",
         Delta("\"a\"") + "data: {\"error\":{\"message\":\"x\"}}\n\n" + kDone,
         200,
         {true, 200, ""},
         std::nullopt},
        {"error status", "{}", 500, {true, 500, ""}, std::nullopt},
    };
    // The "whole reply" case shows that the handler gets the text as sent, with its lone \n and
    // \r\n, where the transcript would show CR LF. An error event fails the reply even when [DONE]
    // follows it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingWindow window;
        window.SetControlDisabled(Control::SendButton, true);
        ReplyStream reply(
            window,
            [&c] {
                return ReplyHead{c.status, "text/event-stream"};
            },
            "sk");
        std::vector<std::string> received;
        reply.SetCompletionHandler([&](const TextBuffer& text) {
            EXPECT_TRUE(window.SendDisabled());
            received.push_back(TextToUtf8(text));
        });
        EXPECT_TRUE(reply.OnReplyChunk(0, 0, reinterpret_cast<std::uintptr_t>(c.body.data()),
                                       c.body.size()));
        (void)reply.Finish(c.result);
        EXPECT_EQ(received,
                  c.received ? std::vector<std::string>{*c.received} : std::vector<std::string>{});
    }
}

TEST(ReplyStream, CompleteStreams) {
    struct Case {
        const char* name;
        std::string body;
        std::string transcript;
    } cases[] = {
        {"one event", Delta("\"hi\"") + kDone, "hi\r\n\r\n"},
        {"several in order", kRoleOnly + Delta("\"a\"") + Delta("\"b\"") + Delta("\"c\"") + kDone,
         "abc\r\n\r\n"},
        {"line breaks become CR LF", Delta("\"1\\n2\\r\\n3\\r4\"") + kDone,
         "1\r\n2\r\n3\r\n4\r\n\r\n"},
        {"CR LF split between deltas", Delta("\"1\\r\"") + Delta("\"\\n2\"") + kDone,
         "1\r\n2\r\n\r\n"},
        {"escaped backslash-n stays two characters", Delta("\"a\\\\nb\"") + kDone, "a\\nb\r\n\r\n"},
        {"placeholder text stays", Delta("\"x#换行符y\"") + kDone, "x#换行符y\r\n\r\n"},
        {"end marker inside a delta is text", Delta("\"see [DONE] and data: x\"") + kDone,
         "see [DONE] and data: x\r\n\r\n"},
        {"null content, empty choices, not JSON, no delta",
         "data: {\"choices\":[{\"delta\":{\"content\":null}}]}\n\ndata: {\"choices\":[]}\n\n"
         "data: not json\n\ndata: {}\n\n" +
             Delta("\"ok\"") + kDone,
         "ok\r\n\r\n"},
        {"script is not run",
         "data: (function(){return {choices:[{delta:{content:'x'}}]}})()\n\n" + kDone, "\r\n\r\n"},
        {"second end event and later events change nothing",
         Delta("\"a\"") + kDone + Delta("\"b\"") + kDone, "a\r\n\r\n"},
        {"end marker with white space", Delta("\"a\"") + "data:  [DONE] \n\n", "a\r\n\r\n"},
        {"CR line ends and no space",
         "data:{\"choices\":[{\"delta\":{\"content\":\"z\"}}]}\r\rdata:[DONE]\r\r", "z\r\n\r\n"},
        {"unterminated last end event", Delta("\"a\"") + "data: [DONE]", "a\r\n\r\n"},
        {"Chinese and four-byte characters", Delta("\"你好😀\"") + kDone, "你好😀\r\n\r\n"},
        {"escaped unicode", Delta("\"\\u4f60\\ud83d\\ude00\"") + kDone, "你😀\r\n\r\n"},
        {"U+0000 alone is dropped", Delta("\"a\\u0000b\\u0000\"") + Delta("\"\\u0000c\"") + kDone,
         "abc\r\n\r\n"},
        {"an escaped backslash before u0000 is text", Delta("\"a\\\\u0000b\"") + kDone,
         "a\\u0000b\r\n\r\n"},
        {"leading byte-order mark", "\xEF\xBB\xBF" + Delta("\"hi\"") + kDone, "hi\r\n\r\n"},
        {"CR, empty delta, LF is one line break",
         Delta("\"1\\r\"") + Delta("\"\"") + Delta("\"\\n2\"") + kDone, "1\r\n2\r\n\r\n"},
        {"CR, null content, LF is one line break",
         Delta("\"1\\r\"") + Delta("null") + Delta("\"\\n2\"") + kDone, "1\r\n2\r\n\r\n"},
    };
    // Every transcript ends with CR LF CR LF after the reply's text. \n, \r\n and a lone \r each
    // become one CR LF, and a CR ending one delta followed by LF starting a later one counts as
    // one break, even with an empty or null delta between. U+0000 is dropped, events that are not
    // JSON or carry no content add nothing, and nothing after the first end event is shown.
    for (const auto& c : cases) {
        StreamRun run = Stream(c.body);
        EXPECT_EQ(run.transcript, c.transcript) << c.name;
        EXPECT_TRUE(run.completed) << c.name;
        EXPECT_FALSE(run.sendDisabled) << c.name;
    }
}

TEST(ReplyStream, EverySplitPointGivesTheSameTranscript) {
    const std::string body =
        ": comment\r\n" + kRoleOnly + Delta("\"你好\"") + Delta("\"😀 a\\\\nb\"") +
        "data: {\"choices\":[{\"delta\":{\"content\":\"\\n末\"}}]}\r\n\r\n" + kDone;
    const std::string want = "你好😀 a\\nb\r\n末\r\n\r\n";
    for (std::size_t i = 0; i <= body.size(); ++i) {
        // The comment line, the role-only chunk, the multibyte characters and the CR LF event ends
        // all have to survive a cut anywhere in them.
        StreamRun run = Stream(body, {i});
        ASSERT_EQ(run.transcript, want) << "cut at " << i;
        ASSERT_TRUE(run.completed);
    }
    // Many small chunks: every byte on its own.
    std::vector<std::size_t> everyByte;
    // Cuts at 1 through size-1 feed the body one byte per OnReplyChunk call.
    for (std::size_t i = 1; i < body.size(); ++i) everyByte.push_back(i);
    EXPECT_EQ(Stream(body, everyByte).transcript, want);
}

TEST(ReplyStream, FailuresEndWithANotice) {
    struct Case {
        const char* name;
        std::string body;
        int status;
        HttpResult result;
        std::string transcript;
    } cases[] = {
        {"error status with JSON body",
         "{\"error\":{\"message\":\"Invalid API key\",\"type\":\"x\"}}",
         401,
         {true, 401, ""},
         "（请求失败：HTTP 401 Invalid API key）\r\n\r\n"},
        {"error status with text body",
         "Bad gateway\r\nmore",
         502,
         {true, 502, ""},
         "（请求失败：HTTP 502 Bad gateway）\r\n\r\n"},
        {"error status with empty body",
         "",
         500,
         {true, 500, ""},
         "（请求失败：HTTP 500）\r\n\r\n"},
        {"request failed",
         "",
         200,
         {false, 0, "connection refused"},
         "（请求失败：connection refused）\r\n\r\n"},
        {"closed mid-stream keeps the text",
         Delta("\"par\"") + "data: {\"cho",
         200,
         {false, 200, "connection closed before the reply was complete"},
         "par\r\n（请求失败：connection closed before the reply was complete）\r\n\r\n"},
        {"body without end event",
         Delta("\"part\""),
         200,
         {true, 200, ""},
         "part\r\n（回复不完整：回复结束时没有结束标记）\r\n\r\n"},
        {"error event in the stream",
         Delta("\"a\"") + "data: {\"error\":{\"message\":\"overloaded\"}}\n\n",
         200,
         {true, 200, ""},
         "a\r\n（服务返回错误：overloaded）\r\n\r\n"},
        {"error event as a string",
         Delta("\"a\"") + "data: {\"error\":\"Upstream overloaded\"}\n\n" + kDone,
         200,
         {true, 200, ""},
         "a\r\n（服务返回错误：Upstream overloaded）\r\n\r\n"},
        {"error event as an error object",
         "data: {\"object\":\"error\",\"message\":\"model not found\",\"code\":404}\n\n" + kDone,
         200,
         {true, 200, ""},
         "（服务返回错误：model not found）\r\n\r\n"},
        {"secret masked",
         "{\"error\":{\"message\":\"bad key sk-secret here\"}}",
         401,
         {true, 401, ""},
         "（请求失败：HTTP 401 bad key *** here）\r\n\r\n"},
    };
    // Each failure appends a notice after any text already shown, with a CR LF before it only when
    // text was shown, and leaves the reply not completed with Send enabled. From an error status
    // the notice takes the JSON error message, or else the first line of a text body, or only the
    // status when the body is empty. The secret passed to ReplyStream is replaced with ***
    // wherever it appears.
    for (const auto& c : cases) {
        StreamRun run = Stream(c.body, {}, c.status, c.result);
        EXPECT_EQ(run.transcript, c.transcript) << c.name;
        EXPECT_FALSE(run.completed) << c.name;
        EXPECT_FALSE(run.sendDisabled) << c.name;
    }
}

// A 200 answer that is not an event stream, by its content type and body.
TEST(ReplyStream, AnswersOtherThanAStream) {
    // A chat completion that is not streamed; its message content gets the same line-break
    // conversion as deltas.
    const std::string completion =
        "{\"id\":\"c1\",\"object\":\"chat.completion\",\"choices\":[{\"index\":0,\"message\":"
        "{\"role\":\"assistant\",\"content\":\"你好\\nworld\\r\\n!\"},\"finish_reason\":\"stop\"}]"
        "}";
    struct Case {
        const char* name;
        std::string contentType;
        std::string body;
        std::string transcript;
        bool completed;
    } cases[] = {
        {"whole answer", "application/json", completion, "你好\r\nworld\r\n!\r\n\r\n", true},
        {"whole answer with charset and BOM", "Application/JSON; charset=utf-8",
         "\xEF\xBB\xBF" + completion, "你好\r\nworld\r\n!\r\n\r\n", true},
        {"error string", "application/json", "{\"error\": \"Upstream overloaded\"}",
         "（服务返回错误：Upstream overloaded）\r\n\r\n", false},
        {"error object form", "application/json",
         "{\"object\":\"error\",\"message\":\"bad model\",\"type\":\"x\"}",
         "（服务返回错误：bad model）\r\n\r\n", false},
        {"JSON that is neither", "application/json", "{\"choices\":[]}",
         "（服务返回的不是事件流：application/json）\r\n\r\n", false},
        {"a stream under the JSON name is still read", "application/json",
         Delta("\"streamed\"") + kDone, "streamed\r\n\r\n", true},
        {"HTML", "text/html; charset=utf-8", "<html><body>Welcome</body></html>\n",
         "（服务返回的不是事件流：text/html; charset=utf-8）\r\n\r\n", false},
        {"empty body without a content type", "", "",
         "（服务返回的不是事件流：未注明内容类型）\r\n\r\n", false},
        {"events under another name are a stream", "text/plain", Delta("\"a\""),
         "a\r\n（回复不完整：回复结束时没有结束标记）\r\n\r\n", false},
        {"empty event stream", "text/event-stream", "",
         "（回复不完整：回复结束时没有结束标记）\r\n\r\n", false},
    };
    // Whether the body is read as a stream depends on the body as well as the content type. Events
    // under application/json or text/plain are still read as events, and the JSON completion is
    // read whatever the case of its content type, its charset parameter or a leading byte-order
    // mark. Each case is cut at every offset, so the outcome must not depend on how much of the
    // body the first chunk holds.
    for (const auto& c : cases) {
        for (std::size_t cut = 0; cut <= c.body.size(); ++cut) {
            StreamRun run = Stream(c.body, {cut}, 200, {true, 200, ""}, "sk-secret", c.contentType);
            ASSERT_EQ(run.transcript, c.transcript) << c.name << ", cut at " << cut;
            ASSERT_EQ(run.completed, c.completed) << c.name;
            ASSERT_FALSE(run.sendDisabled) << c.name;
        }
    }
}

TEST(ReplyStream, EverySplitPointOfMarksAndBreaks) {
    const std::string body =
        "\xEF\xBB\xBF" + Delta("\"a\\u0000b\\r\"") + Delta("\"\"") + Delta("\"\\n你\"") + kDone;
    // The body holds a mark, U+0000, and a CR and LF split by an empty delta; every cut must still
    // give the same transcript, with the mark and U+0000 gone.
    for (std::size_t i = 0; i <= body.size(); ++i) {
        ASSERT_EQ(Stream(body, {i}).transcript, "ab\r\n你\r\n\r\n") << "cut at " << i;
    }
}

// A line or an event beyond 8 MiB ends the reply after the text already shown, and the rest of
// the body is not wanted; a 7 MiB delta is shown whole.
TEST(ReplyStream, EventSizeLimit) {
    // Fed in pieces of the socket layer's size.
    auto inPieces = [](const std::string& body) {
        // Cuts every 16384 bytes, so an oversized line arrives over many OnReplyChunk calls rather
        // than in one.
        std::vector<std::size_t> cuts;
        for (std::size_t at = 16384; at < body.size(); at += 16384) cuts.push_back(at);
        return cuts;
    };
    // 7 << 20 is 7 MiB, under the limit, so the delta is shown whole and the reply completes.
    const std::string sevenMiB(7 << 20, 'x');
    StreamRun run = Stream(Delta("\"" + sevenMiB + "\"") + kDone);
    EXPECT_TRUE(run.completed);
    EXPECT_EQ(run.transcript, sevenMiB + "\r\n\r\n");

    const std::string notice = "（回复不完整：一行或一个事件超过 8 MiB）\r\n\r\n";
    // overLimit alone is exactly kMaxEventBytes, so the "data: " or ": " in front of it puts each
    // line past the limit.
    const std::string overLimit(kMaxEventBytes, 'y');
    const struct {
        const char* name;
        std::string body;
        std::string transcript;
    } cases[] = {
        {"endless line", Delta("\"shown\"") + "data: " + overLimit, "shown\r\n" + notice},
        {"long line that ends", "data: " + overLimit + "\n\n" + kDone, notice},
        {"long comment line", ": " + overLimit + "\n" + kDone, notice},
        {"event of many lines",
         [] {
             std::string lines;
             // Nine data lines of 1 MiB each join to more than 8 MiB, though each line alone is
             // under the limit.
             const std::string line = "data: " + std::string(1 << 20, 'z') + "\n";
             for (int i = 0; i < 9; ++i) lines += line;
             return lines + "\n" + kDone;
         }(),
         notice},
    };
    for (const auto& c : cases) {
        run = Stream(c.body, inPieces(c.body));
        // Sizes are compared first and equality is checked without printing, so a failure reports
        // two lengths instead of megabytes of text.
        EXPECT_EQ(run.transcript.size(), c.transcript.size()) << c.name;
        EXPECT_TRUE(run.transcript == c.transcript) << c.name;
        // After the limit the reply refuses further chunks, so the rest of the body, including
        // kDone, is never fed.
        EXPECT_TRUE(run.stopped) << c.name;
        EXPECT_FALSE(run.completed) << c.name;
        EXPECT_FALSE(run.sendDisabled) << c.name;
    }
    // A whole answer is held until it is complete, so it has the same limit.
    run = Stream("{\"x\":\"" + overLimit + "\"}", inPieces(overLimit), 200, {true, 200, ""},
                 "sk-secret", "application/json");
    // The whole answer gets its own notice. The cuts come from overLimit's length, nine bytes
    // short of the body's, so the last piece carries the rest.
    EXPECT_EQ(run.transcript, "（回复不完整：回答超过 8 MiB）\r\n\r\n");
    EXPECT_TRUE(run.stopped);
}

TEST(ReplyStream, TransportFailureAfterTheEndEventChangesNothing) {
    // A failure reported after kDone is ignored, because the reply has already ended well.
    StreamRun run = Stream(Delta("\"a\"") + kDone, {}, 200, {false, 200, "connection closed"});
    EXPECT_EQ(run.transcript, "a\r\n\r\n");
    EXPECT_TRUE(run.completed);
}

TEST(ReplyStream, LongErrorTextIsCut) {
    std::string body = "{\"error\":{\"message\":\"" + std::string(5000, 'x') + "\"}}";
    // A 5000-character error message is cut to fit under 400 bytes and marked with an ellipsis
    // before the closing bracket.
    StreamRun run = Stream(body, {}, 400, {true, 400, ""});
    EXPECT_LT(run.transcript.size(), 400u);
    EXPECT_NE(run.transcript.find("…）"), std::string::npos);
}

// The deltas of one chunk reach the window in one append as soon as the chunk is read: a backlog
// costs the window one operation per chunk, and a slow stream, an event per chunk, still shows
// each delta at once. A notice keeps its place after the deltas before it.
TEST(ReplyStream, EachChunkShowsItsDeltasInOneAppend) {
    RecordingWindow window;
    ReplyStream reply(
        window,
        [] {
            return ReplyHead{200, "text/event-stream"};
        },
        "sk-secret");
    auto feed = [&](std::string_view piece) {
        EXPECT_TRUE(
            reply.OnReplyChunk(1, 2, reinterpret_cast<std::uintptr_t>(piece.data()), piece.size()));
    };
    auto appends = [&] {
        const std::vector<std::string> log = window.Log();
        return std::count(log.begin(), log.end(), "append transcript");
    };
    // Three deltas and a role-only event in one chunk give one append, "ab\r\nc", with the \n
    // already converted.
    feed(Delta("\"a\"") + kRoleOnly + Delta("\"b\\n\"") + Delta("\"c\""));
    EXPECT_EQ(window.TranscriptUtf8(), "ab\r\nc");
    EXPECT_EQ(appends(), 1);
    feed(Delta("\"d\""));
    EXPECT_EQ(window.TranscriptUtf8(), "ab\r\ncd");
    EXPECT_EQ(appends(), 2);
    const std::string unfinished = Delta("\"e\"");
    // The first 30 bytes end no event, so nothing is appended and the count stays at 2.
    feed(std::string_view(unfinished).substr(0, 30));
    EXPECT_EQ(appends(), 2);
    feed(unfinished.substr(30) + "data: {\"error\":{\"message\":\"quota\"}}\n\n");
    const std::string transcript = window.TranscriptUtf8();
    // "e" comes from the rest of the event, and the \r is the start of the CR LF put before the
    // error notice.
    EXPECT_EQ(transcript.substr(0, 8), "ab\r\ncde\r") << transcript;
    EXPECT_NE(transcript.find("quota"), std::string::npos) << transcript;
}

}  // namespace
}  // namespace velmora
