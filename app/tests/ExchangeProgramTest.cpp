// Whole exchanges through the real binary: velmora --terminal against the stand-in service.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "app/CommandLine.h"
#include "app/conversation/tests/FaultyServices.h"
#include "app/tests/ProgramRunner.h"
#include "tests/support/TestProxy.h"
#include "tests/support/TestServer.h"
#include "tools/StandInService.h"

namespace velmora {
namespace {

using namespace testing;
using namespace testsupport;

constexpr const char* kKey = "sk-endtoend-5f1c0ffee";

// An environment with nothing configured but what the test gives.
std::vector<std::string> Environment(const std::string& url) {
    return {"VELMORA_API_URL=" + url,
            std::string("VELMORA_API_KEY=") + kKey,
            "VELMORA_MODEL",
            "VELMORA_CONTEXT",
            "VELMORA_SYSTEM",
            "OPENAI_API_KEY",
            "OPENAI_BASE_URL",
            "XDG_CONFIG_HOME=/nonexistent-velmora-test",
            "VELMORA_PROXY",
            "https_proxy",
            "HTTPS_PROXY",
            "http_proxy",
            "HTTP_PROXY",
            "all_proxy",
            "ALL_PROXY",
            "no_proxy",
            "NO_PROXY"};
}

class ExchangeProgram : public ::testing::Test {
protected:
    static void SetUpTestSuite() { TrustTestCa(); }  // the child inherits SSL_CERT_FILE
};

TEST_F(ExchangeProgram, MessageOverHttps) {
    TestServer server(EchoingService(), &TestCertificates().localhost);
    auto run = RunProgram({VELMORA_BINARY, "--terminal", "--message", "你好\nworld 😀"},
                          Environment(server.Url("/v1/chat/completions")));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("我说：你好\nworld 😀\n\nAI说：你好\nworld 😀\n\n"), std::string::npos)
        << run.out;
    EXPECT_EQ(run.out.find('\r'), std::string::npos);
    EXPECT_EQ((run.out + run.err).find(kKey), std::string::npos);
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_NE(server.Requests()[0].body.find("\"content\":\"你好\\r\\nworld 😀\""),
              std::string::npos);
}

TEST_F(ExchangeProgram, LinesFromStandardInputAreExchangesInTurn) {
    TestServer server(EchoingService());
    auto run = RunProgram({VELMORA_BINARY, "--terminal"},
                          Environment(server.Url("/v1/chat/completions")), "first\nsecond\n");
    EXPECT_EQ(run.status, 0) << run.err;
    auto first = run.out.find("我说：first\n\nAI说：first\n\n");
    auto second = run.out.find("我说：second\n\nAI说：second\n\n");
    EXPECT_NE(first, std::string::npos) << run.out;
    EXPECT_NE(second, std::string::npos) << run.out;
    EXPECT_LT(first, second);
}

TEST_F(ExchangeProgram, ContextFromTheSettingsAndANewConversation) {
    TestServer server(EchoingService());
    std::vector<std::string> environment = Environment(server.Url("/v1/chat/completions"));
    environment.push_back("VELMORA_CONTEXT=1");
    environment.push_back("VELMORA_SYSTEM=Be brief.");
    auto run = RunProgram({VELMORA_BINARY, "--terminal"}, environment, "one\ntwo\n/new\nthree\n");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("AI说：two\n\n——新对话——\n\n我说：three\n"), std::string::npos)
        << run.out;
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 3u);
    const std::string system = R"({"role":"system","content":"Be brief."},)";
    EXPECT_NE(requests[1].body.find(
                  "[" + system +
                  R"({"role":"user","content":"one"},{"role":"assistant","content":"one"},)"
                  R"({"role":"user","content":"two"}])"),
              std::string::npos)
        << requests[1].body;
    EXPECT_NE(requests[2].body.find("[" + system + R"({"role":"user","content":"three"}])"),
              std::string::npos)
        << requests[2].body;

    // --context wins: 0 sends each message alone, and /new is a message like any other.
    run = RunProgram({VELMORA_BINARY, "--context", "0", "--terminal"}, environment, "a\n/new\n");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(
        server.Requests().back().body.find("[" + system + R"({"role":"user","content":"/new"}])"),
        std::string::npos);
}

TEST_F(ExchangeProgram, AContextThatIsNoNumberStopsTheStart) {
    std::vector<std::string> environment = Environment("https://127.0.0.1:9/v1/chat/completions");
    environment.push_back("VELMORA_CONTEXT=lots");
    auto run = RunProgram({VELMORA_BINARY, "--terminal"}, environment, "hello\n");
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("VELMORA_CONTEXT=lots"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
    // The command line's value replaces it.
    run = RunProgram({VELMORA_BINARY, "--context", "0", "--help"}, environment);
    EXPECT_EQ(run.status, 0) << run.err;
}

TEST_F(ExchangeProgram, FailuresEndWithANoticeAndANonZeroStatus) {
    struct Case {
        const char* name;
        RequestHandler handler;
        std::string notice;
    } cases[] = {
        {"error status", RefusingTheKey(std::string("Incorrect API key: ") + kKey),
         "AI说：（请求失败：HTTP 401 Incorrect API key: ***）\n\n"},
        {"reset mid-stream", BreakingOffAfter("so far", BreakOff::reset),
         "AI说：so far\n（请求失败："},
        {"error string event",
         Answering(std::string(kStreamHead) +
                   ChunkedPiece("data: {\"error\":\"Upstream overloaded\"}\n\ndata: [DONE]\n\n") +
                   std::string(kLastChunk)),
         "AI说：（服务返回错误：Upstream overloaded）\n\n"},
        {"error object answer",
         Answering(ResponseWithLength(200, "{\"object\":\"error\",\"message\":\"no such model\"}",
                                      "application/json")),
         "AI说：（服务返回错误：no such model）\n\n"},
    };
    for (auto& c : cases) {
        TestServer server(c.handler, &TestCertificates().localhost);
        auto run = RunProgram({VELMORA_BINARY, "--terminal", "--message", "hi"},
                              Environment(server.Url("/v1/chat/completions")));
        EXPECT_EQ(run.status, 1) << c.name;
        EXPECT_NE(run.out.find(c.notice), std::string::npos) << c.name << ": " << run.out;
        EXPECT_EQ((run.out + run.err).find(kKey), std::string::npos) << c.name;
    }
}

TEST_F(ExchangeProgram, KeyWithALineBreakIsRefusedAndNothingIsSent) {
    TestServer server(EchoingService());
    std::vector<std::string> environment = Environment(server.Url("/v1/chat/completions"));
    environment.push_back("VELMORA_API_KEY=sk-a\r\nX-Injected: 1");
    auto run = RunProgram({VELMORA_BINARY, "--terminal", "--message", "hi"}, environment);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("（配置有误：VELMORA_API_KEY 含有控制字符，请求未发送）\n\n"),
              std::string::npos)
        << run.out;
    EXPECT_EQ((run.out + run.err).find("sk-a"), std::string::npos);
    EXPECT_TRUE(server.Requests().empty());
}

// A terminal would obey the control characters in a reply: there they are shown visibly. A file
// or a pipe gets them as they stand.
TEST_F(ExchangeProgram, ControlCharactersInTheReply) {
    TestServer server(Answering(
        std::string(kStreamHead) +
        ChunkedPiece(standin::ContentEvent("a\x1b[2J\x1b]52;c;eA==\x07\x1b[6nb\xC2\x9B")) +
        ChunkedPiece("data: [DONE]\n\n") + std::string(kLastChunk)));
    const std::vector<std::string> argv = {VELMORA_BINARY, "--terminal", "--message", "hi"};
    const auto environment = Environment(server.Url("/v1/chat/completions"));

    auto run = RunProgram(argv, environment);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("AI说：a\x1b[2J\x1b]52;c;eA==\x07\x1b[6nb\xC2\x9B\n\n"),
              std::string::npos)
        << run.out;

    run = RunProgramOnTerminal(argv, environment);
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("AI说：a^[[2J^[]52;c;eA==^G^[[6nb\xEF\xBF\xBD\r\n\r\n"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(run.out.find('\x1b'), std::string::npos) << run.out;
}

TEST_F(ExchangeProgram, RefusedConnection) {
    std::string url;
    {
        TestServer server(EchoingService());
        url = server.Url("/v1/chat/completions");
    }
    auto run = RunProgram({VELMORA_BINARY, "--terminal", "--message", "hi"}, Environment(url));
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("AI说：（请求失败：connection refused）\n\n"), std::string::npos)
        << run.out;
}

TEST_F(ExchangeProgram, ReachesTheServiceThroughEachKindOfProxy) {
    constexpr const char* kPassword = "pr0xy-pa55";
    struct Case {
        const char* name;
        ProxyProtocol protocol;
        const char* proxyScheme;
        bool tls;
        const char* serviceHost;  // other.example: known to the proxy only
        const char* variable;     // where the proxy is named
        bool credentials;
    } cases[] = {
        {"HTTP CONNECT", ProxyProtocol::http, "http", true, "127.0.0.1", "VELMORA_PROXY", true},
        {"HTTP absolute form", ProxyProtocol::http, "http", false, "127.0.0.1", "VELMORA_PROXY",
         true},
        {"HTTP CONNECT from https_proxy", ProxyProtocol::http, "http", true, "other.example",
         "https_proxy", false},
        {"SOCKS5", ProxyProtocol::socks5, "socks5", true, "127.0.0.1", "VELMORA_PROXY", true},
        {"SOCKS5h from all_proxy", ProxyProtocol::socks5, "socks5h", true, "other.example",
         "all_proxy", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool byName = std::string_view(c.serviceHost) == "other.example";
        TestServer server(EchoingService(), c.tls ? (byName ? &TestCertificates().otherHost
                                                            : &TestCertificates().localhost)
                                                  : nullptr);
        TestProxyOptions options;
        options.protocol = c.protocol;
        options.requireCredentials = c.credentials;
        options.user = "user";
        options.password = kPassword;
        TestProxy proxy(options);
        const std::string url = std::string(c.tls ? "https://" : "http://") + c.serviceHost + ":" +
                                std::to_string(server.Port()) + "/v1/chat/completions";
        std::string proxyUrl = proxy.Url(c.proxyScheme);
        if (c.credentials)
            proxyUrl.insert(proxyUrl.find("://") + 3, "user:" + std::string(kPassword) + "@");
        std::vector<std::string> environment = Environment(url);
        environment.push_back(std::string(c.variable) + "=" + proxyUrl);
        auto run =
            RunProgram({VELMORA_BINARY, "--terminal", "--message", "你好 proxy"}, environment);
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_NE(run.out.find("我说：你好 proxy\n\nAI说：你好 proxy\n\n"), std::string::npos)
            << run.out;
        EXPECT_EQ(proxy.Records().size(), 1u);
        EXPECT_EQ(server.Requests().size(), 1u);
        EXPECT_EQ((run.out + run.err).find(kKey), std::string::npos);
        EXPECT_EQ((run.out + run.err).find(kPassword), std::string::npos);
    }
}

TEST_F(ExchangeProgram, AProxyThatRefusesEndsEachExchangeWithANoticeAndSendStaysUsable) {
    TestServer server(EchoingService(), &TestCertificates().localhost);
    TestProxyOptions options;
    options.requireCredentials = true;
    options.user = "user";
    options.password = "right";
    TestProxy proxy(options);
    std::vector<std::string> environment = Environment(server.Url("/v1/chat/completions"));
    environment.push_back("VELMORA_PROXY=http://user:wr0ng-pa55@127.0.0.1:" +
                          std::to_string(proxy.Port()));
    auto run = RunProgram({VELMORA_BINARY, "--terminal"}, environment, "first\nsecond\n");
    EXPECT_EQ(run.status, 1);
    const std::string notice = "（请求失败：代理拒绝了用户名或密码 (407)：http://user@127.0.0.1:" +
                               std::to_string(proxy.Port()) + "）\n\n";
    EXPECT_NE(run.out.find("我说：first\n\nAI说：" + notice + "我说：second\n\nAI说：" + notice),
              std::string::npos)
        << run.out;
    EXPECT_EQ((run.out + run.err).find("wr0ng-pa55"), std::string::npos);
    EXPECT_TRUE(server.Requests().empty());
}

// Waits up to kLongestWait for the service to see `count` connections closed.
bool ClosesSeen(const std::atomic<int>& closesSeen, int count) {
    const auto deadline = std::chrono::steady_clock::now() + kLongestWait;
    while (closesSeen < count && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return closesSeen >= count;
}

// The message "long" gets a reply that stops after its first words until the client closes the
// connection; any other is echoed.
RequestHandler StallingOnLong(std::atomic<int>& closesSeen) {
    return [&closesSeen](const ReceivedRequest& request, ResponseWriter& response) {
        if (request.body.find("\"content\":\"long\"") == std::string::npos) {
            return EchoingService()(request, response);
        }
        response.Write(std::string(kStreamHead) + ChunkedPiece(standin::ContentEvent("so far")));
        if (response.AwaitClientClose()) ++closesSeen;
    };
}

TEST_F(ExchangeProgram, CtrlCStopsTheReplyAndTheNextLineIsSent) {
    std::atomic<int> closesSeen = 0;
    TestServer server(StallingOnLong(closesSeen), &TestCertificates().localhost);
    ProgramOnTerminal program({VELMORA_BINARY, "--terminal"},
                              Environment(server.Url("/v1/chat/completions")));
    ASSERT_TRUE(program.Started());
    program.Type("long\n");
    ASSERT_TRUE(program.WaitForOutput("AI说：so far")) << program.Output();
    program.Type("\x03");
    ASSERT_TRUE(program.WaitForOutput("（已停止）\n\n")) << program.Output();
    program.Type("next\n");
    ASSERT_TRUE(program.WaitForOutput("AI说：next\n\n")) << program.Output();
    EXPECT_TRUE(program.Output().ends_with(
        "我说：long\n\nAI说：so far\n（已停止）\n\n我说：next\n\nAI说：next\n\n"))
        << program.Output();
    EXPECT_TRUE(ClosesSeen(closesSeen, 1)) << "the service saw no close";

    // With no reply coming in, Ctrl+C ends the program as it always does. (Send is enabled just
    // after the reply's blank line is printed: give it that moment.)
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    program.Type("\x03");
    const ProgramOnTerminal::Exit exit = program.WaitForExit();
    EXPECT_EQ(exit.signal, SIGINT) << (exit.status ? *exit.status : -1);
}

TEST_F(ExchangeProgram, CtrlCStopsTheMessageAndTheStatusSaysSo) {
    std::atomic<int> closesSeen = 0;
    TestServer server(StallingOnLong(closesSeen), &TestCertificates().localhost);
    ProgramOnTerminal program({VELMORA_BINARY, "--terminal", "--message", "long"},
                              Environment(server.Url("/v1/chat/completions")));
    ASSERT_TRUE(program.WaitForOutput("AI说：so far")) << program.Output();
    program.Type("\x03");
    const ProgramOnTerminal::Exit exit = program.WaitForExit();
    EXPECT_EQ(exit.status, kExitExchangeFailed);
    EXPECT_TRUE(program.Output().ends_with("AI说：so far\n（已停止）\n\n")) << program.Output();
    EXPECT_TRUE(ClosesSeen(closesSeen, 1)) << "the service saw no close";
}

TEST_F(ExchangeProgram, NotConfiguredSaysWhatToSet) {
    auto run = RunProgram({VELMORA_BINARY, "--terminal", "--message", "hi"},
                          {"VELMORA_API_URL", "VELMORA_API_KEY", "OPENAI_API_KEY",
                           "OPENAI_BASE_URL", "XDG_CONFIG_HOME=/nonexistent-velmora-test"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("VELMORA_API_KEY"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("/nonexistent-velmora-test/velmora/velmora.conf"), std::string::npos);
    EXPECT_EQ(run.out.find("我说："), std::string::npos);
}

}  // namespace
}  // namespace velmora
