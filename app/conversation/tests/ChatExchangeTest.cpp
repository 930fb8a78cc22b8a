/*
 * Drives SendChatMessage end to end against a local TestServer. A RecordingWindow stands in for
 * the chat window, and the server records each request and answers it with a chosen handler. Each
 * test checks the transcript, the exact request body and whether Send is left usable. Send types
 * the input into InputBox and runs one exchange on the test's own thread, and passing a
 * Conversation carries earlier exchanges into later bodies. The handlers cover echoing, scripted
 * deltas, refusals, stalls, broken streams and wrong content types, so every failure notice is
 * checked by its exact text.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "app/conversation/ChatExchange.h"
#include "app/conversation/tests/FaultyServices.h"
#include "app/conversation/tests/RecordingWindow.h"
#include "encoding/Utf8Text.h"
#include "json/JsonDocument.h"
#include "tests/support/TestServer.h"
#include "tools/StandInService.h"

namespace velmora {
namespace {

using namespace testing;
using namespace testsupport;

// The key is long and distinctive, so its absence from every transcript shows that an error
// message quoting it was masked.
constexpr const char* kKey = "sk-test-0123456789abcdefghijklmnopqrstuvwxyz";

// Answers the n-th request with the n-th handler, and any later one with the last.
RequestHandler InTurn(const std::vector<RequestHandler>& handlers) {
    // The counter is shared, so every copy of the returned handler advances the same turn.
    auto answered = std::make_shared<std::atomic<std::size_t>>(0);
    return [handlers, answered](const ReceivedRequest& request, ResponseWriter& response) {
        // fetch_add returns the count before this request, and std::min pins it at the last
        // handler: with four handlers, the fifth request gets the fourth.
        const std::size_t turn = std::min(answered->fetch_add(1), handlers.size() - 1);
        handlers[turn](request, response);
    };
}

// A whole streamed reply made of these deltas (UTF-8), one event each, in one chunk.
RequestHandler Replying(const std::vector<std::string>& deltas) {
    return [deltas](const ReceivedRequest&, ResponseWriter& response) {
        std::string events;
        // Each delta becomes one content event, and the [DONE] event that follows marks the reply
        // as complete.
        for (const std::string& delta : deltas) events += standin::ContentEvent(delta);
        events += "data: [DONE]\n\n";
        // The events go out as a single piece of a chunked body, followed by the terminating
        // chunk.
        response.Write(std::string(kStreamHead) + ChunkedPiece(events) + std::string(kLastChunk));
    };
}

// The body the template gives for this `messages` array (JSON text) and the default model.
std::string BodyWithMessages(std::string_view messages) {
    // Bodies are compared as exact strings, so the field order here must match the template byte
    // for byte.
    return "{\"stream\":true,\"temperature\":0.7,\"messages\":[" + std::string(messages) +
           "],\"max_tokens\":800,\"top_p\":1,\"frequency_penalty\":0,\"model\":"
           "\"gpt-3.5-turbo\",\"presence_penalty\":0}";
}

class ChatExchangeTest : public ::testing::Test {
protected:
    // Runs once for the whole suite, so that the HTTPS test server's certificate is accepted.
    static void SetUpTestSuite() { TrustTestCa(); }

    ChatConfig Config(const TestServer& server) {
        // configFile names no real file. Only the URL, the key and the model shape the request.
        return ChatConfig{.url = server.Url("/api/v1/chat/completions"),
                          .key = kKey,
                          .model = "gpt-3.5-turbo",
                          .configFile = "/nowhere/velmora.conf"};
    }

    // Types text (UTF-8) into the input box and presses Send once.
    bool Send(const ChatConfig& config, std::string_view utf8Input,
              Conversation* conversation = nullptr) {
        // The input is set the way typing would set it, and SendChatMessage reads it from the
        // window. A null conversation sends no earlier turns.
        window.SetControlText(Control::InputBox, Utf8ToText(utf8Input));
        return SendChatMessage(window, config, conversation);
    }

    RecordingWindow window;
};

// Over HTTPS with the localhost certificate, the user's line comes first and the reply second,
// each closed by a blank line. Afterwards the input box is cleared and Send is enabled again.
TEST_F(ChatExchangeTest, TranscriptOrderOverHttps) {
    TestServer server(EchoingService(), &TestCertificates().localhost);
    EXPECT_TRUE(Send(Config(server), "你好, 😀 world"));
    EXPECT_EQ(window.TranscriptUtf8(), "我说：你好, 😀 world\r\n\r\nAI说：你好, 😀 world\r\n\r\n");
    EXPECT_EQ(window.ReadControlText(Control::InputBox), "");
    EXPECT_FALSE(window.SendDisabled());
}

// Empty input is not skipped: exactly one request is made, and both lines appear with empty text.
TEST_F(ChatExchangeTest, EmptyInputRunsAFullExchange) {
    TestServer server(EchoingService());
    EXPECT_TRUE(Send(Config(server), ""));
    EXPECT_EQ(window.TranscriptUtf8(), "我说：\r\n\r\nAI说：\r\n\r\n");
    ASSERT_EQ(server.Requests().size(), 1u);
}

// Checks the method, the target path, the bearer authorization, the JSON content type and the body
// byte for byte.
TEST_F(ChatExchangeTest, RequestBytesExactly) {
    TestServer server(EchoingService());
    Send(Config(server), "hello");
    auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    const ReceivedRequest& request = requests[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/api/v1/chat/completions");
    EXPECT_EQ(request.Header("Authorization"), std::string("Bearer ") + kKey);
    EXPECT_EQ(request.Header("Content-Type"), "application/json");
    EXPECT_EQ(request.body,
              "{\"stream\":true,\"temperature\":0.7,\"messages\":[{\"role\":\"user\",\"content\":"
              "\"hello\"}],\"max_tokens\":800,\"top_p\":1,\"frequency_penalty\":0,\"model\":"
              "\"gpt-3.5-turbo\",\"presence_penalty\":0}");
}

TEST_F(ChatExchangeTest, ContentDecodesToExactlyTheInput) {
    TestServer server(EchoingService());
    // Each input exercises a different JSON escape: quotes, backslashes including a literal \n, CR
    // LF, the U+2028 and U+2029 separators, tab, and characters beyond the Basic Multilingual
    // Plane.
    const std::string inputs[] = {
        "say \"hi\" and 'bye'",
        "back\\slash, \\n, trailing\\",
        "two\r\nlines",
        "separators \u2028 and \u2029, tab\t",
        "中文和😀",
        "#换行符 stays",
    };
    for (const auto& input : inputs) {
        Send(Config(server), input);
        auto requests = server.Requests();
        ASSERT_FALSE(requests.empty());
        JsonDocument body;
        // The sent body must pass strict JSON parsing and give back exactly the input.
        ASSERT_TRUE(body.LoadStrictJson(Utf8ToText(requests.back().body))) << requests.back().body;
        EXPECT_EQ(TextToUtf8(body.GetText("messages[0].content")), input);
        // The stand-in echoes the content: the reply shows the text, its line break as CR LF.
        EXPECT_NE(window.TranscriptUtf8().rfind("AI说：" + input), std::string::npos) << input;
    }
}

TEST_F(ChatExchangeTest, ModelFromTheConfiguration) {
    TestServer server(EchoingService());
    ChatConfig config = Config(server);
    config.model = "local-model";
    Send(config, "x");
    // The configured model sits just before presence_penalty, where the template puts it.
    EXPECT_NE(server.Requests().at(0).body.find("\"model\":\"local-model\",\"presence_penalty\""),
              std::string::npos);
}

TEST_F(ChatExchangeTest, ContextCarriesTheEarlierTurnsExactly) {
    // Quotes, backslashes (one before "n"), line breaks and characters beyond U+FFFF on both
    // sides; the first reply's CR LF is split between two deltas, the second's is a lone LF, which
    // the transcript shows as CR LF but the service gets back as it sent it.
    TestServer server(InTurn({
        Replying({"He said \"ok\" \\", "n C:\\dir\r", "\n😀 end"}),
        Replying({"reply \\\"two\\\"", "\n", "𝄞"}),
        Replying({"3"}),
        Replying({"4"}),
    }));
    // At most two exchanges are kept, so the fourth request drops the first one.
    Conversation conversation(2);
    const ChatConfig config = Config(server);
    // Each Send must complete, because only completed exchanges are kept.
    EXPECT_TRUE(Send(config, "a \"quote\" \\ back\\slash\r\n😀 one", &conversation));
    EXPECT_TRUE(Send(config, "second \"turn\"\\\r\n𝄞", &conversation));
    EXPECT_TRUE(Send(config, "third", &conversation));
    EXPECT_TRUE(Send(config, "fourth", &conversation));

    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 4u);
    // The first request has no earlier turns, so it carries only the user's message.
    EXPECT_EQ(
        requests[0].body,
        R"({"stream":true,"temperature":0.7,"messages":[{"role":"user","content":"a \"quote\" \\ back\\slash\r\n😀 one"}],"max_tokens":800,"top_p":1,"frequency_penalty":0,"model":"gpt-3.5-turbo","presence_penalty":0})");
    // The third body carries both earlier exchanges. The first reply is the three deltas joined,
    // with the CR LF that was split across deltas whole again, and the second reply keeps its lone
    // LF.
    EXPECT_EQ(
        requests[2].body,
        R"({"stream":true,"temperature":0.7,"messages":[{"role":"user","content":"a \"quote\" \\ back\\slash\r\n😀 one"},{"role":"assistant","content":"He said \"ok\" \\n C:\\dir\r\n😀 end"},{"role":"user","content":"second \"turn\"\\\r\n𝄞"},{"role":"assistant","content":"reply \\\"two\\\"\n𝄞"},{"role":"user","content":"third"}],"max_tokens":800,"top_p":1,"frequency_penalty":0,"model":"gpt-3.5-turbo","presence_penalty":0})");
    // Two exchanges at most: the first has gone.
    EXPECT_EQ(
        requests[3].body,
        BodyWithMessages(
            R"({"role":"user","content":"second \"turn\"\\\r\n𝄞"},{"role":"assistant","content":"reply \\\"two\\\"\n𝄞"},)"
            R"({"role":"user","content":"third"},{"role":"assistant","content":"3"},)"
            R"({"role":"user","content":"fourth"})"));
    // The transcript is as without context.
    EXPECT_NE(window.TranscriptUtf8().find("AI说：He said \"ok\" \\n C:\\dir\r\n😀 end\r\n\r\n"),
              std::string::npos);
}

// A Conversation of size 0 and no Conversation at all both send only the newest message.
TEST_F(ChatExchangeTest, WithoutContextEveryBodyIsTheSingleMessage) {
    TestServer server(EchoingService());
    Conversation off(0);
    // The cast gives the initializer list a single element type.
    for (Conversation* conversation : {&off, static_cast<Conversation*>(nullptr)}) {
        EXPECT_TRUE(Send(Config(server), "first", conversation));
        EXPECT_TRUE(Send(Config(server), "second", conversation));
        EXPECT_EQ(server.Requests().back().body,
                  "{\"stream\":true,\"temperature\":0.7,\"messages\":[{\"role\":\"user\","
                  "\"content\":\"second\"}],\"max_tokens\":800,\"top_p\":1,\"frequency_penalty\":"
                  "0,\"model\":\"gpt-3.5-turbo\",\"presence_penalty\":0}");
    }
}

TEST_F(ChatExchangeTest, OnlyCompletedExchangesEnterTheContext) {
    // Six turns: a completed reply, a stream closed midway, a 401, a stall, a reply whose delta
    // merely looks like an error object, and a final completed reply.
    TestServer server(InTurn({
        Replying({"one"}),
        BreakingOffAfter("half", BreakOff::close),
        RefusingTheKey("no"),
        StallingAfter(""),
        Replying({R"({"error":"not JSON"})"}),
        Replying({"six"}),
    }));
    ChatConfig config = Config(server);
    // A short idle limit makes the stalled exchange fail quickly instead of holding up the test.
    config.idleTimeLimit = std::chrono::milliseconds(300);
    Conversation conversation(10);
    EXPECT_TRUE(Send(config, "1", &conversation));
    EXPECT_FALSE(Send(config, "broken off", &conversation));
    EXPECT_FALSE(Send(config, "refused", &conversation));
    EXPECT_FALSE(Send(config, "stalled", &conversation));
    // The text that looks like JSON arrives as an ordinary content delta, so the exchange
    // completes and its text enters the context.
    EXPECT_TRUE(Send(config, "5", &conversation));
    EXPECT_TRUE(Send(config, "6", &conversation));
    // The last body holds only the two completed earlier exchanges; the failed ones left nothing
    // behind.
    EXPECT_EQ(
        server.Requests().back().body,
        BodyWithMessages(
            R"({"role":"user","content":"1"},{"role":"assistant","content":"one"},)"
            R"({"role":"user","content":"5"},{"role":"assistant","content":"{\"error\":\"not JSON\"}"},)"
            R"({"role":"user","content":"6"})"));
}

// Even with room for ten exchanges, the context is limited by its size in text, and each echoed
// exchange holds its input twice.
TEST_F(ChatExchangeTest, ContextKeepsToItsBudget) {
    // The stand-in echoes: each exchange sends its text twice.
    TestServer server(EchoingService());
    Conversation conversation(10);
    const std::string large(30000, 'a'), small(3000, 'b');
    EXPECT_TRUE(Send(Config(server), large, &conversation));
    EXPECT_TRUE(Send(Config(server), small, &conversation));
    EXPECT_TRUE(Send(Config(server), "next", &conversation));
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 3u);
    // Two copies of 30000 characters plus the new message still fit, so the large exchange is sent
    // along.
    EXPECT_EQ(requests[1].body,
              BodyWithMessages(R"({"role":"user","content":")" + large +
                               R"("},{"role":"assistant","content":")" + large +
                               R"("},{"role":"user","content":")" + small + "\"}"));
    // Once the small exchange is added, the large one no longer fits and is dropped whole. The
    // small one stays, so exchanges are dropped oldest first.
    EXPECT_EQ(requests[2].body, BodyWithMessages(R"({"role":"user","content":")" + small +
                                                 R"("},{"role":"assistant","content":")" + small +
                                                 R"("},{"role":"user","content":"next"})"));
    // Trimming the context leaves no notice in the transcript. Notices start with the full-width
    // parenthesis searched for here.
    EXPECT_EQ(window.TranscriptUtf8().find("（"), std::string::npos) << "nothing said about it";
}

// The system message leads the messages array whether or not context is kept, and its quotes and
// backslash are escaped.
TEST_F(ChatExchangeTest, SystemMessageComesFirst) {
    TestServer server(EchoingService());
    ChatConfig config = Config(server);
    config.system = Utf8ToText("Be \"brief\" \\ 简洁");
    const std::string system = R"({"role":"system","content":"Be \"brief\" \\ 简洁"},)";
    EXPECT_TRUE(Send(config, "hi"));
    EXPECT_EQ(server.Requests().back().body,
              BodyWithMessages(system + R"({"role":"user","content":"hi"})"));
    // With one exchange kept, the body holds the system message, then the previous exchange, then
    // the new message.
    Conversation conversation(1);
    EXPECT_TRUE(Send(config, "one", &conversation));
    EXPECT_TRUE(Send(config, "two", &conversation));
    EXPECT_EQ(
        server.Requests().back().body,
        BodyWithMessages(system +
                         R"({"role":"user","content":"one"},{"role":"assistant","content":"one"},)"
                         R"({"role":"user","content":"two"})"));
}

// With no URL and no key, nothing is sent. The transcript names the variables and the file to set,
// shows no user line, and leaves the input in place for another try.
TEST_F(ChatExchangeTest, NotConfiguredKeepsTheInputAndSend) {
    ChatConfig config{.url = "",
                      .key = "",
                      .model = "gpt-3.5-turbo",
                      .configFile = "/home/u/.config/velmora/velmora.conf"};
    EXPECT_FALSE(Send(config, "keep me"));
    std::string transcript = window.TranscriptUtf8();
    EXPECT_NE(transcript.find("VELMORA_API_URL"), std::string::npos);
    EXPECT_NE(transcript.find("VELMORA_API_KEY"), std::string::npos);
    EXPECT_NE(transcript.find("/home/u/.config/velmora/velmora.conf"), std::string::npos);
    EXPECT_EQ(transcript.find("我说："), std::string::npos);
    EXPECT_EQ(TextToUtf8(window.ReadControlText(Control::InputBox)), "keep me");
    EXPECT_FALSE(window.SendDisabled());
}

TEST_F(ChatExchangeTest, FailuresEndWithANoticeAndAUsableSend) {
    struct Case {
        const char* name;
        RequestHandler handler;
        std::string notice;
    } cases[] = {
        {"error status", RefusingTheKey(std::string("Invalid API key ") + kKey),
         "（请求失败：HTTP 401 Invalid API key ***）"},
        {"close mid-stream", BreakingOffAfter("partial", BreakOff::close),
         "partial\r\n（请求失败：connection closed before the reply was complete）"},
        {"complete without the end event",
         Answering(std::string(kStreamHead) + ChunkedPiece(standin::ContentEvent("partial")) +
                   std::string(kLastChunk)),
         "partial\r\n（回复不完整：回复结束时没有结束标记）"},
        {"HTML page", Answering(ResponseWithLength(200, "<html>hi</html>", "text/html")),
         "（服务返回的不是事件流：text/html）"},
        {"error string",
         Answering(
             ResponseWithLength(200, "{\"error\": \"Upstream overloaded\"}", "application/json")),
         "（服务返回错误：Upstream overloaded）"},
        {"error object form",
         Answering(ResponseWithLength(200, "{\"object\":\"error\",\"message\":\"no such model\"}",
                                      "application/json")),
         "（服务返回错误：no such model）"},
    };
    // Each case gets a new server, while window keeps the transcript across cases, so find is used
    // instead of an equality check.
    for (auto& c : cases) {
        TestServer server(c.handler);
        EXPECT_FALSE(Send(Config(server), "question")) << c.name;
        std::string transcript = window.TranscriptUtf8();
        EXPECT_NE(transcript.find("AI说：" + c.notice + "\r\n\r\n"), std::string::npos)
            << c.name << ": " << transcript;
        // The key never reaches the transcript, whichever failure occurred.
        EXPECT_EQ(transcript.find(kKey), std::string::npos) << c.name;
        EXPECT_FALSE(window.SendDisabled()) << c.name;
    }
}

// A non-streamed chat.completion body is accepted as well. Its message content is shown with \n
// turned into CR LF, and the exchange counts as completed.
TEST_F(ChatExchangeTest, WholeAnswerInsteadOfAStream) {
    TestServer server(Answering(ResponseWithLength(
        200,
        "{\"id\":\"c1\",\"object\":\"chat.completion\",\"choices\":[{\"index\":0,\"message\":"
        "{\"role\":\"assistant\",\"content\":\"第一行\\n第二行\"},\"finish_reason\":\"stop\"}]}",
        "application/json")));
    EXPECT_TRUE(Send(Config(server), "q"));
    EXPECT_EQ(window.TranscriptUtf8(), "我说：q\r\n\r\nAI说：第一行\r\n第二行\r\n\r\n");
    EXPECT_FALSE(window.SendDisabled());
}

// A refused setting stops the exchange before any connection. Only the configuration notice
// appears, the input stays, and the server records nothing.
TEST_F(ChatExchangeTest, RefusedSettingSendsNothing) {
    TestServer server(EchoingService());
    ChatConfig config = Config(server);
    config.key = "sk-a\r\nX-Injected: 1";
    config.refusedSetting = "VELMORA_API_KEY";
    EXPECT_FALSE(Send(config, "keep me"));
    EXPECT_EQ(window.TranscriptUtf8(),
              "（配置有误：VELMORA_API_KEY 含有控制字符，请求未发送）\r\n\r\n");
    EXPECT_EQ(TextToUtf8(window.ReadControlText(Control::InputBox)), "keep me");
    EXPECT_FALSE(window.SendDisabled());
    EXPECT_TRUE(server.Requests().empty());
}

// The server is destroyed at the end of this block, so its port is closed and the connection is
// refused.
TEST_F(ChatExchangeTest, RefusedConnection) {
    unsigned short port;
    {
        TestServer server(EchoingService());
        port = server.Port();
    }
    ChatConfig config{.url = "http://127.0.0.1:" + std::to_string(port) + "/v1/chat/completions",
                      .key = kKey,
                      .model = "m",
                      .configFile = ""};
    EXPECT_FALSE(Send(config, "anyone?"));
    EXPECT_EQ(window.TranscriptUtf8(),
              "我说：anyone?\r\n\r\nAI说：（请求失败：connection refused）\r\n\r\n");
    EXPECT_FALSE(window.SendDisabled());
}

TEST_F(ChatExchangeTest, InterimResponsesBeforeTheReply) {
    TestServer server([](const ReceivedRequest& request, ResponseWriter& response) {
        response.Write("HTTP/1.1 100 Continue\r\n\r\n");
        response.Write("HTTP/1.1 103 Early Hints\r\nLink: </a>; rel=preload\r\n\r\n");
        standin::ServeChatCompletions({}, request, response);
    });
    EXPECT_TRUE(Send(Config(server), "after a hint"));
    EXPECT_EQ(window.TranscriptUtf8(), "我说：after a hint\r\n\r\nAI说：after a hint\r\n\r\n");
}

TEST_F(ChatExchangeTest, RepliesAndUrlsTheClientRefusesEndWithANamedNotice) {
    TestServer server([](const ReceivedRequest&, ResponseWriter& response) {
        // A 13-byte body marked as gzip. The client refuses that encoding rather than decoding it.
        const std::string gzipped("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03\x4b\x04\x00", 13);
        response.Write(
            "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nContent-Encoding: gzip\r\n"
            "Content-Length: 13\r\n\r\n" +
            gzipped);
    });
    struct Case {
        const char* name;
        std::string url;
        std::string notice;
    } cases[] = {
        {"a compressed reply", server.Url("/v1/chat/completions"),
         "（请求失败：服务的回复使用了不支持的内容编码 gzip）"},
        // Once read as the server's own port.
        {"a port beyond 65535",
         "http://127.0.0.1:" + std::to_string(server.Port() + 65536) + "/v1/chat/completions",
         "（请求失败：网址中的端口无效，须为 1 到 65535 之间的数字）"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChatConfig config = Config(server);
        config.url = c.url;
        EXPECT_FALSE(Send(config, "question"));
        // ends_with checks that this case's notice is the last thing in the shared transcript.
        EXPECT_TRUE(window.TranscriptUtf8().ends_with("AI说：" + c.notice + "\r\n\r\n"))
            << window.TranscriptUtf8();
        EXPECT_FALSE(window.SendDisabled());
    }
    EXPECT_EQ(server.Requests().size(), 1u);  // the refused URL sent nothing
}

}  // namespace
}  // namespace velmora
