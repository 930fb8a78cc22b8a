// HttpClient through HTTP and SOCKS5 proxies in the test process, in front of the test server.

#include <gtest/gtest.h>

#include <mutex>
#include <string>

#include "encoding/Utf8Text.h"
#include "http/HttpClient.h"
#include "tests/support/TestCertificates.h"
#include "tests/support/TestProxy.h"
#include "tests/support/TestServer.h"

namespace velmora {
namespace {

using namespace std::chrono_literals;
using testsupport::ProxyProtocol;
using testsupport::ProxyRecord;
using testsupport::ReceivedRequest;
using testsupport::ResponseWithLength;
using testsupport::ResponseWriter;
using testsupport::TestCertificates;
using testsupport::TestProxy;
using testsupport::TestProxyOptions;
using testsupport::TestServer;

constexpr std::string_view kReply = "data: {\"through\":\"the tunnel\"}\n\ndata: [DONE]\n\n";
constexpr std::string_view kBody = "{\"secret body\":1}";
constexpr std::string_view kServiceKey = "sk-never-for-the-proxy";
constexpr std::string_view kPassword = "pa55:w@rd";
constexpr std::string_view kPasswordInUrl = "pa55%3Aw%40rd";

ByteView Bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

void Reply(const ReceivedRequest&, ResponseWriter& writer) {
    writer.Write(ResponseWithLength(200, kReply, "text/event-stream"));
}

// "scheme://[user:password@]127.0.0.1:port" for the proxy.
std::string ProxyUrl(const TestProxy& proxy, std::string_view scheme,
                     std::string_view credentials = {}) {
    std::string url = proxy.Url(scheme);
    if (!credentials.empty()) url.insert(url.find("://") + 3, std::string(credentials) + "@");
    return url;
}

struct Outcome {
    HttpResult result;
    std::string body;
};

class HttpClientProxyTest : public testing::Test {
protected:
    static void SetUpTestSuite() { testsupport::TrustTestCa(); }

    Outcome Send(const std::string& url, const std::string& proxyUrl) {
        HttpClient client;
        client.SetTimeLimits(2s, 5s);
        client.SetProxy(proxyUrl);
        std::mutex mutex;
        std::string body;
        client.SetBodyHandler(
            [&](std::uintptr_t, std::uintptr_t, std::uintptr_t data, std::uintptr_t length) {
                std::lock_guard lock(mutex);
                body.append(reinterpret_cast<const char*>(data), length);
            });
        const std::string header = "Authorization: Bearer " + std::string(kServiceKey) +
                                   "\r\nContent-Type: application/json";
        HttpResult result = client.Request(url, "POST", header, Bytes(kBody));
        std::lock_guard lock(mutex);
        return {std::move(result), body};
    }

    const testsupport::TestPki& pki = TestCertificates();
};

// The service got the request, whole, and nothing of the proxy's.
void ExpectServiceGotTheRequest(const TestServer& server) {
    ASSERT_EQ(server.Requests().size(), 1u);
    const ReceivedRequest request = server.Requests()[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/v1/chat/completions");
    EXPECT_EQ(request.Header("Authorization"), "Bearer " + std::string(kServiceKey));
    EXPECT_FALSE(request.HasHeader("Proxy-Authorization"));
    EXPECT_EQ(request.body, kBody);
}

// A CONNECT carries its own request only: no header or body meant for the service.
void ExpectOnlyTheTunnelRequest(const ProxyRecord& record, const std::string& authority) {
    EXPECT_EQ(record.method, "CONNECT");
    EXPECT_EQ(record.target, authority);
    EXPECT_EQ(record.Header("Host"), authority);
    for (const auto& [name, value] : record.headers) {
        EXPECT_TRUE(name == "Host" || name == "Proxy-Authorization") << name << ": " << value;
        EXPECT_EQ(value.find(kServiceKey), std::string::npos);
    }
    EXPECT_EQ(record.afterHead, "");
}

TEST_F(HttpClientProxyTest, HttpsThroughAConnectTunnel) {
    struct Case {
        const char* name;
        bool credentials;
        std::string tunnelAnswer;
        bool bytewise = false;
    } cases[] = {
        {"no credentials", false, "HTTP/1.1 200 Connection established\r\n\r\n"},
        {"Basic credentials", true, "HTTP/1.1 200 Connection established\r\n\r\n"},
        // A 2xx opens the tunnel whatever body it announces.
        {"200 with a length", false, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n"},
        {"204 chunked", false, "HTTP/1.1 204 No Content\r\nTransfer-Encoding: chunked\r\n\r\n"},
        {"answer split at every byte", true,
         "HTTP/1.1 200 Connection established\r\nVia: test\r\n\r\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestServer server(Reply, &pki.localhost);
        TestProxyOptions options;
        options.requireCredentials = c.credentials;
        options.user = "alice";
        options.password = std::string(kPassword);
        options.tunnelAnswer = c.tunnelAnswer;
        options.bytewise = c.bytewise;
        TestProxy proxy(options);
        const Outcome outcome = Send(
            server.Url("/v1/chat/completions"),
            ProxyUrl(proxy, "http", c.credentials ? "alice:" + std::string(kPasswordInUrl) : ""));
        EXPECT_TRUE(outcome.result.completed) << outcome.result.reason;
        EXPECT_EQ(outcome.result.status, 200);
        EXPECT_EQ(outcome.body, kReply);
        ExpectServiceGotTheRequest(server);
        ASSERT_EQ(proxy.Records().size(), 1u);
        const ProxyRecord record = proxy.Records()[0];
        ExpectOnlyTheTunnelRequest(record, "127.0.0.1:" + std::to_string(server.Port()));
        EXPECT_EQ(record.HasHeader("Proxy-Authorization"), c.credentials);
    }
}

TEST_F(HttpClientProxyTest, HttpThroughAnHttpProxyInAbsoluteForm) {
    for (const bool credentials : {false, true}) {
        SCOPED_TRACE(credentials ? "credentials" : "no credentials");
        TestServer server(Reply);
        TestProxyOptions options;
        options.requireCredentials = credentials;
        options.user = "alice";
        options.password = std::string(kPassword);
        TestProxy proxy(options);
        const Outcome outcome = Send(
            server.Url("/v1/chat/completions"),
            ProxyUrl(proxy, "http", credentials ? "alice:" + std::string(kPasswordInUrl) : ""));
        EXPECT_TRUE(outcome.result.completed) << outcome.result.reason;
        EXPECT_EQ(outcome.body, kReply);
        ExpectServiceGotTheRequest(server);
        ASSERT_EQ(proxy.Records().size(), 1u);
        const ProxyRecord record = proxy.Records()[0];
        EXPECT_EQ(record.method, "POST");
        EXPECT_EQ(record.target, server.Url("/v1/chat/completions"));
        EXPECT_EQ(record.Header("Host"), "127.0.0.1:" + std::to_string(server.Port()));
        EXPECT_EQ(record.HasHeader("Proxy-Authorization"), credentials);
    }
}

TEST_F(HttpClientProxyTest, AProxysAnswerToAPlainRequestIsNotTakenForTheService) {
    TestServer server(Reply);
    TestProxyOptions options;
    options.requireCredentials = true;
    options.user = "alice";
    options.password = "right";
    TestProxy proxy(options);
    for (const std::string credentials : {"", "alice:wr0ng"}) {
        SCOPED_TRACE(credentials);
        const Outcome outcome =
            Send(server.Url("/v1/chat/completions"), ProxyUrl(proxy, "http", credentials));
        EXPECT_FALSE(outcome.result.completed);
        EXPECT_EQ(outcome.result.failure, HttpFailure::proxy);
        EXPECT_EQ(outcome.result.reason,
                  Utf8ToText((credentials.empty() ? "代理需要认证 (407)：http://"
                                                  : "代理拒绝了用户名或密码 (407)：http://alice@") +
                             std::string("127.0.0.1:") + std::to_string(proxy.Port())));
    }
    EXPECT_TRUE(server.Requests().empty());
}

TEST_F(HttpClientProxyTest, ThroughSocks5) {
    struct Case {
        const char* name;
        const char* scheme;
        bool credentials;
        const char* host;  // of the service URL
        int addressType;   // what the proxy is asked for
        const char* address;
        bool bytewise = false;
    } cases[] = {
        {"socks5", "socks5", false, "127.0.0.1", 1, "127.0.0.1"},
        {"socks5 with user and password", "socks5", true, "127.0.0.1", 1, "127.0.0.1"},
        // The name goes to the proxy unresolved; TLS still checks it.
        {"socks5h by name", "socks5h", false, "other.example", 3, "other.example"},
        {"socks5h with user and password", "socks5h", true, "other.example", 3, "other.example"},
        {"socks5h with an address", "socks5h", false, "127.0.0.1", 1, "127.0.0.1"},
        {"answers split at every byte", "socks5", true, "127.0.0.1", 1, "127.0.0.1", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool byName = c.addressType == 3;
        TestServer server(Reply, byName ? &pki.otherHost : &pki.localhost);
        TestProxyOptions options;
        options.protocol = ProxyProtocol::socks5;
        options.requireCredentials = c.credentials;
        options.bytewise = c.bytewise;
        options.user = "bob";
        options.password = std::string(kPassword);
        TestProxy proxy(options);
        const std::string url = "https://" + std::string(c.host) + ":" +
                                std::to_string(server.Port()) + "/v1/chat/completions";
        const Outcome outcome = Send(
            url,
            ProxyUrl(proxy, c.scheme, c.credentials ? "bob:" + std::string(kPasswordInUrl) : ""));
        EXPECT_TRUE(outcome.result.completed) << outcome.result.reason;
        EXPECT_EQ(outcome.body, kReply);
        ExpectServiceGotTheRequest(server);
        ASSERT_EQ(proxy.Records().size(), 1u);
        const ProxyRecord record = proxy.Records()[0];
        EXPECT_EQ(record.addressType, c.addressType);
        EXPECT_EQ(record.address, c.address);
        EXPECT_EQ(record.port, server.Port());
        if (c.credentials) {
            EXPECT_EQ(record.offeredMethods, (std::vector<std::uint8_t>{0, 2}));
            EXPECT_EQ(record.user, "bob");
            EXPECT_EQ(record.password, kPassword);
        } else {
            EXPECT_EQ(record.offeredMethods, (std::vector<std::uint8_t>{0}));
        }
    }
}

TEST_F(HttpClientProxyTest, EveryFailureEndsWithANoticeNamingTheProxyWithoutItsPassword) {
    struct Case {
        const char* name;
        TestProxyOptions options;
        std::string credentials;  // in the proxy URL
        HttpFailure failure;
        std::string reason;  // UTF-8; "<proxy>" stands for the proxy URL as shown
    };
    auto http = [](auto change) {
        TestProxyOptions options;
        change(options);
        return options;
    };
    auto socks = [](auto change) {
        TestProxyOptions options;
        options.protocol = ProxyProtocol::socks5;
        change(options);
        return options;
    };
    const std::string wrong = "alice:wrong%40pass";
    const Case cases[] = {
        {"407 without credentials", http([](auto& o) {
             o.requireCredentials = true;
             o.user = "alice";
             o.password = "x";
         }),
         "", HttpFailure::proxy, "代理需要认证 (407)：<proxy>"},
        {"407 with wrong credentials", http([](auto& o) {
             o.requireCredentials = true;
             o.user = "alice";
             o.password = "x";
         }),
         wrong, HttpFailure::proxy, "代理拒绝了用户名或密码 (407)：<proxy>"},
        {"403",
         http([](auto& o) { o.refusal = "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n"; }),
         "", HttpFailure::proxy, "代理未建立连接 (HTTP 403)：<proxy>"},
        {"502", http([](auto& o) {
             o.refusal = "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 5\r\n\r\nnope!";
         }),
         "", HttpFailure::proxy, "代理未建立连接 (HTTP 502)：<proxy>"},
        {"not HTTP", http([](auto& o) { o.refusal = "SSH-2.0-OpenSSH\r\n"; }), "",
         HttpFailure::proxy, "代理出错 (the proxy's answer is not HTTP)：<proxy>"},
        {"data in the tunnel before use",
         http([](auto& o) { o.tunnelAnswer = "HTTP/1.1 200 OK\r\n\r\nunasked"; }), "",
         HttpFailure::proxy,
         "代理出错 (the proxy sent data into the tunnel before it was used)：<proxy>"},
        {"HTTP proxy closes", http([](auto& o) { o.closeAtOnce = true; }), "", HttpFailure::proxy,
         "代理出错 (the proxy closed the connection before answering)：<proxy>"},
        {"HTTP proxy never answers", http([](auto& o) { o.neverAnswer = true; }), "",
         HttpFailure::timedOut, "经代理 <proxy>：timed out"},
        {"SOCKS5 wants credentials", socks([](auto& o) {
             o.requireCredentials = true;
             o.user = "alice";
             o.password = "x";
         }),
         "", HttpFailure::proxy,
         "代理需要认证 (SOCKS5: no acceptable authentication method)：<proxy>"},
        {"SOCKS5 refuses the credentials", socks([](auto& o) {
             o.requireCredentials = true;
             o.user = "alice";
             o.password = "x";
         }),
         wrong, HttpFailure::proxy,
         "代理拒绝了用户名或密码 (SOCKS5: user name or password refused)：<proxy>"},
        {"SOCKS5 closes", socks([](auto& o) { o.closeAtOnce = true; }), "", HttpFailure::proxy,
         "代理出错 (the proxy closed the connection before answering)：<proxy>"},
        {"SOCKS5 never answers", socks([](auto& o) { o.neverAnswer = true; }), "",
         HttpFailure::timedOut, "经代理 <proxy>：timed out"},
    };
    TestServer server(Reply, &pki.localhost);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestProxy proxy(c.options);
        const std::string scheme = c.options.protocol == ProxyProtocol::http ? "http" : "socks5";
        const Outcome outcome =
            Send(server.Url("/v1/chat/completions"), ProxyUrl(proxy, scheme, c.credentials));
        const std::string shown = scheme + "://" + (c.credentials.empty() ? "" : "alice@") +
                                  "127.0.0.1:" + std::to_string(proxy.Port());
        std::string reason = c.reason;
        reason.replace(reason.find("<proxy>"), 7, shown);
        EXPECT_FALSE(outcome.result.completed);
        EXPECT_EQ(outcome.result.failure, c.failure);
        EXPECT_EQ(outcome.result.reason, Utf8ToText(reason));
        EXPECT_EQ(outcome.result.reason.find("wrong"), std::string::npos);
        EXPECT_EQ(outcome.body, "");
    }
    EXPECT_TRUE(server.Requests().empty());
}

TEST_F(HttpClientProxyTest, EachSocks5ReplyCodeIsNamed) {
    const char* replies[] = {
        "",
        "general failure",
        "connection not allowed by ruleset",
        "network unreachable",
        "host unreachable",
        "connection refused",
        "TTL expired",
        "command not supported",
        "address type not supported",
    };
    TestServer server(Reply, &pki.localhost);
    for (std::uint8_t code = 1; code <= 9; ++code) {
        SCOPED_TRACE(code);
        TestProxyOptions options;
        options.protocol = ProxyProtocol::socks5;
        options.socksReply = code;
        TestProxy proxy(options);
        const Outcome outcome = Send(server.Url("/v1/chat/completions"), proxy.Url());
        const std::string named = code < 9 ? std::string(": ") + replies[code] : "";
        EXPECT_EQ(outcome.result.failure, HttpFailure::proxy);
        EXPECT_EQ(outcome.result.reason,
                  Utf8ToText("代理未建立连接 (SOCKS5 reply " + std::to_string(code) + named +
                             ")：" + proxy.Url()));
    }
    EXPECT_TRUE(server.Requests().empty());
}

TEST_F(HttpClientProxyTest, TheServiceCertificateIsCheckedInsideTheTunnel) {
    // The proxy tunnels to a server whose certificate names another host.
    TestServer impostor(Reply, &pki.otherHost);
    for (const ProxyProtocol protocol : {ProxyProtocol::http, ProxyProtocol::socks5}) {
        TestProxyOptions options;
        options.protocol = protocol;
        options.upstreamPort = impostor.Port();
        TestProxy proxy(options);
        const Outcome outcome = Send("https://127.0.0.1:9/v1/chat/completions", proxy.Url());
        EXPECT_EQ(outcome.result.failure, HttpFailure::certificate) << outcome.result.reason;
        EXPECT_EQ(outcome.result.reason.find(Utf8ToText("经代理 " + proxy.Url() + "：certificate")),
                  0u)
            << outcome.result.reason;
    }
    EXPECT_TRUE(impostor.Requests().empty());
}

TEST_F(HttpClientProxyTest, AProxyNobodyListensAtOrAnUnusableUrl) {
    std::string url;
    {
        TestProxy gone({});
        url = gone.Url();
    }
    Outcome outcome = Send("https://127.0.0.1:9/v1/chat/completions", url);
    EXPECT_EQ(outcome.result.failure, HttpFailure::proxy);
    EXPECT_EQ(outcome.result.reason, Utf8ToText("无法连接到代理 (connection refused)：" + url));

    outcome = Send("https://127.0.0.1:9/", "ftp://carol:hunter2@proxy.example:21");
    EXPECT_EQ(outcome.result.failure, HttpFailure::proxy);
    EXPECT_EQ(outcome.result.reason, Utf8ToText("代理地址无效：ftp://carol@proxy.example:21"));
}

}  // namespace
}  // namespace velmora
