#include <gtest/gtest.h>
#include <netdb.h>

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <future>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "encoding/Utf8Text.h"
#include "http/HttpClient.h"
#include "http/PumpingDelay.h"
#include "http/ThreadCheck.h"
#include "tests/support/TestCertificates.h"
#include "tests/support/TestServer.h"

namespace velmora {
namespace {

using namespace std::chrono_literals;
using testsupport::ChunkedPiece;
using testsupport::kLastChunk;
using testsupport::ReceivedRequest;
using testsupport::ResponseWithLength;
using testsupport::ResponseWriter;
using testsupport::TestCertificates;
using testsupport::TestServer;

constexpr std::string_view kChunkedHead =
    "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nTransfer-Encoding: chunked\r\n\r\n";

ByteView Bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// What the body handler saw, and whether anything came after Request returned.
class BodyRecorder {
public:
    void Attach(HttpClient& client) {
        client.SetBodyHandler([this, &client](std::uintptr_t, std::uintptr_t, std::uintptr_t data,
                                              std::uintptr_t length) {
            const int status = client.StatusCode();
            std::lock_guard lock(mutex_);
            if (returned_) ++late_;
            pieces_.emplace_back(reinterpret_cast<const char*>(data), length);
            statuses_.push_back(status);
        });
    }
    void RequestReturned() {
        std::lock_guard lock(mutex_);
        returned_ = true;
    }
    void NextRequest() {
        std::lock_guard lock(mutex_);
        returned_ = false;
        pieces_.clear();
        statuses_.clear();
    }
    std::string Body() const {
        std::lock_guard lock(mutex_);
        std::string all;
        for (const std::string& piece : pieces_) all += piece;
        return all;
    }
    std::vector<int> Statuses() const {
        std::lock_guard lock(mutex_);
        return statuses_;
    }
    int Late() const {
        std::lock_guard lock(mutex_);
        return late_;
    }
    std::size_t PieceCount() const {
        std::lock_guard lock(mutex_);
        return pieces_.size();
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> pieces_;
    std::vector<int> statuses_;
    bool returned_ = false;
    int late_ = 0;
};

class HttpClientTest : public testing::Test {
protected:
    static void SetUpTestSuite() { testsupport::TrustTestCa(); }

    // A request through a fresh client with the recorder attached.
    HttpResult Send(const std::string& url, std::string_view method = "POST",
                    std::string_view headers = "Content-Type: application/json",
                    std::string_view body = "{}") {
        recorder.Attach(client);
        HttpResult result = client.Request(url, method, headers, Bytes(body));
        recorder.RequestReturned();
        return result;
    }

    const testsupport::TestPki& pki = TestCertificates();
    BodyRecorder recorder;
    HttpClient client;
};

// Writes `response` in the pieces given, pausing between them so that they travel apart.
void WritePieces(ResponseWriter& writer, const std::vector<std::string>& pieces) {
    for (const std::string& piece : pieces) {
        writer.Write(piece);
        writer.Pause(10ms);
    }
}

// Every byte on its own write: the response parser meets every split position.
void WriteBytewise(ResponseWriter& writer, std::string_view response) {
    for (const char byte : response) writer.Write(std::string_view(&byte, 1));
}

TEST_F(HttpClientTest, HandsOverEveryBodyPieceInOrderThenCompletes) {
    const std::string events = "data: {\"a\":1}\n\ndata: {\"b\":2}\n\ndata: [DONE]\n\n";
    std::string chunked(kChunkedHead);
    for (const std::string_view event :
         {"data: {\"a\":1}\n\n", "data: {\"b\":2}\n\n", "data: [DONE]\n\n"}) {
        chunked += ChunkedPiece(event);
    }
    chunked += kLastChunk;
    struct Case {
        const char* name;
        std::function<void(ResponseWriter&)> respond;
        int status;
    };
    const Case cases[] = {
        {"chunked in pieces",
         [&](ResponseWriter& w) {
             WritePieces(w, {std::string(kChunkedHead), ChunkedPiece("data: {\"a\":1}\n\n"),
                             ChunkedPiece("data: {\"b\":2}\n\n") + ChunkedPiece("data: [DONE]\n\n"),
                             std::string(kLastChunk)});
         },
         200},
        {"chunked bytewise", [&](ResponseWriter& w) { WriteBytewise(w, chunked); }, 200},
        {"content-length in pieces",
         [&](ResponseWriter& w) {
             const std::string whole = ResponseWithLength(200, events);
             WritePieces(w, {whole.substr(0, 20), whole.substr(20, 70), whole.substr(90)});
         },
         200},
        {"content-length bytewise",
         [&](ResponseWriter& w) { WriteBytewise(w, ResponseWithLength(200, events)); }, 200},
        {"error status", [&](ResponseWriter& w) { w.Write(ResponseWithLength(429, events)); }, 429},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestServer server([&](const ReceivedRequest&, ResponseWriter& w) { c.respond(w); },
                          &pki.localhost);
        recorder.NextRequest();
        const HttpResult result = Send(server.Url("/v1/chat?stream=1"));
        EXPECT_TRUE(result.completed) << result.reason;
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(recorder.Body(), events);
        // The handler can tell an error reply from its first piece on.
        for (const int status : recorder.Statuses()) EXPECT_EQ(status, c.status);
    }
    EXPECT_EQ(recorder.Late(), 0);
}

// A fast service's backlog, an event to a chunk, comes in pieces of the size of what each read
// finds waiting, not a few events at a time: every piece is a body notification and, in the
// terminal, a write.
TEST_F(HttpClientTest, ABacklogOfSmallChunksComesInFewPieces) {
    std::string events;
    std::string chunked(kChunkedHead);
    for (int i = 0; i < 2000; ++i) {
        const std::string event =
            "data: {\"n\":" + std::to_string(i) + ",\"pad\":\"" + std::string(80, 'x') + "\"}\n\n";
        events += event;
        chunked += ChunkedPiece(event);
    }
    chunked += kLastChunk;
    TestServer server([&](const ReceivedRequest&, ResponseWriter& w) { w.Write(chunked); },
                      &pki.localhost);
    const HttpResult result = Send(server.Url("/v1/chat"));
    EXPECT_TRUE(result.completed) << result.reason;
    EXPECT_EQ(recorder.Body(), events);
    // About 200 KB: thirteen TLS records of 16 KB, at most a few pieces each (512-byte reads
    // made some 400).
    EXPECT_LE(recorder.PieceCount(), 64U);
}

TEST_F(HttpClientTest, SendsMethodTargetHeadersAndBody) {
    TestServer server(
        [](const ReceivedRequest&, ResponseWriter& w) { w.Write(ResponseWithLength(200, "ok")); },
        &pki.localhost);
    const std::string body = "{\"messages\":[{\"content\":\"hi\"}]}";
    const HttpResult result = Send(server.Url("/api/v1/chat/completions?x=1"), "POST",
                                   "Authorization: Bearer sk-1\r\n"
                                   "Content-Type: application/json\r\n"
                                   "X-Target: https://a.example:8443/p\r\n",
                                   body);
    ASSERT_TRUE(result.completed) << result.reason;
    const std::vector<ReceivedRequest> requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    const ReceivedRequest& got = requests[0];
    EXPECT_EQ(got.method, "POST");
    EXPECT_EQ(got.target, "/api/v1/chat/completions?x=1");
    EXPECT_EQ(got.Header("Authorization"), "Bearer sk-1");
    EXPECT_EQ(got.Header("Content-Type"), "application/json");
    // A value holding colons arrives whole.
    EXPECT_EQ(got.Header("X-Target"), "https://a.example:8443/p");
    EXPECT_EQ(got.Header("Host"), "127.0.0.1:" + std::to_string(server.Port()));
    // No content coding is wanted: none is decoded.
    EXPECT_EQ(got.Header("Accept-Encoding"), "identity");
    EXPECT_EQ(got.body, body);
}

TEST_F(HttpClientTest, SendsFieldValuesWithoutSurroundingWhiteSpace) {
    TestServer server(
        [](const ReceivedRequest&, ResponseWriter& w) { w.Write(ResponseWithLength(200, "ok")); },
        &pki.localhost);
    const HttpResult result = Send(server.Url(), "POST",
                                   "Authorization: Bearer sk-1\r\n"
                                   "Content-Type:application/json\r\n"
                                   "X-Padded: \t  two words \t\r\n"
                                   "Accept-Encoding:  identity ",
                                   "{}");
    ASSERT_TRUE(result.completed) << result.reason;
    const std::string head = server.Requests().at(0).head;
    // The parsed values hide extra blanks; the bytes on the wire show them.
    for (const std::string_view line :
         {"\r\nAuthorization: Bearer sk-1\r\n", "\r\nContent-Type: application/json\r\n",
          "\r\nX-Padded: two words\r\n", "\r\nAccept-Encoding: identity\r\n"}) {
        EXPECT_NE(head.find(line), std::string::npos) << line << " not in:\n" << head;
    }
    // The caller's Accept-Encoding stands alone.
    EXPECT_EQ(head.find("Accept-Encoding", head.find("Accept-Encoding") + 1), std::string::npos);
}

TEST_F(HttpClientTest, EmptyHeaderTextAndEmptyBody) {
    TestServer server(
        [](const ReceivedRequest&, ResponseWriter& w) { w.Write(ResponseWithLength(204, "")); },
        &pki.localhost);
    const HttpResult result = Send(server.Url("/"), "GET", "", "");
    ASSERT_TRUE(result.completed) << result.reason;
    EXPECT_EQ(result.status, 204);
    EXPECT_EQ(recorder.Body(), "");
    const ReceivedRequest got = server.Requests().at(0);
    EXPECT_EQ(got.method, "GET");
    EXPECT_TRUE(got.HasHeader("Host"));
    EXPECT_FALSE(got.HasHeader("Content-Length"));
    EXPECT_EQ(got.Header("Accept-Encoding"), "identity");
    EXPECT_EQ(got.headers.size(), 2u);
}

TEST_F(HttpClientTest, CompletesWithoutABodyHandler) {
    TestServer server(
        [](const ReceivedRequest&, ResponseWriter& w) {
            w.Write(std::string(kChunkedHead) + ChunkedPiece("dropped") + std::string(kLastChunk));
        },
        &pki.localhost);
    const HttpResult result =
        client.Request(server.Url(), "POST", "Content-Type: text/plain", Bytes("x"));
    EXPECT_TRUE(result.completed) << result.reason;
    EXPECT_EQ(result.status, 200);
}

TEST_F(HttpClientTest, PlainHttpForHttpAndSchemelessUrls) {
    TestServer server([](const ReceivedRequest&, ResponseWriter& w) {
        w.Write(ResponseWithLength(200, "plain"));
    });
    const std::string port = std::to_string(server.Port());
    for (const std::string& url : {"http://127.0.0.1:" + port + "/p",
                                   "HTTP://127.0.0.1:" + port + "/p", "127.0.0.1:" + port + "/p"}) {
        SCOPED_TRACE(url);
        recorder.NextRequest();
        const HttpResult result = Send(url);
        EXPECT_TRUE(result.completed) << result.reason;
        EXPECT_EQ(recorder.Body(), "plain");
    }
    EXPECT_EQ(server.Requests().size(), 3u);
}

bool NameResolves(const char* name) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &found) != 0) return false;
    freeaddrinfo(found);
    return true;
}

TEST_F(HttpClientTest, VerifiesTheServerCertificateAndName) {
    struct Case {
        const char* name;
        const testsupport::ServerIdentity* identity;
        const char* host;
        bool accepted;
    };
    const Case cases[] = {
        {"trusted, by address", &pki.localhost, "127.0.0.1", true},
        {"trusted, by name", &pki.localhost, "localhost", true},
        {"unknown CA", &pki.unknownCa, "127.0.0.1", false},
        {"another host's certificate, by address", &pki.otherHost, "127.0.0.1", false},
        {"another host's certificate, by name", &pki.otherHost, "localhost", false},
    };
    // A machine without /etc/hosts (a bare chroot) has no name "localhost"; the cases by
    // address still run there.
    const bool localhostResolves = NameResolves("localhost");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (std::string_view(c.host) == "localhost" && !localhostResolves) continue;
        TestServer server([](const ReceivedRequest&,
                             ResponseWriter& w) { w.Write(ResponseWithLength(200, "secret")); },
                          c.identity);
        recorder.NextRequest();
        const HttpResult result =
            Send("https://" + std::string(c.host) + ":" + std::to_string(server.Port()) + "/");
        EXPECT_EQ(result.completed, c.accepted) << result.reason;
        if (c.accepted) continue;
        EXPECT_EQ(result.failure, HttpFailure::certificate);
        EXPECT_EQ(result.reason.rfind("certificate verify failed: ", 0), 0u) << result.reason;
        EXPECT_GT(result.reason.size(), std::string("certificate verify failed: ").size());
        EXPECT_TRUE(server.Requests().empty());
        EXPECT_EQ(recorder.Body(), "");
    }
}

TEST_F(HttpClientTest, RefusedConnectionFailsAtOnce) {
    unsigned short port = 0;
    {
        boost::asio::io_context io;
        boost::asio::ip::tcp::acceptor probe(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
        port = probe.local_endpoint().port();
    }
    for (const char* scheme : {"https", "http"}) {
        SCOPED_TRACE(scheme);
        const HttpResult result =
            Send(std::string(scheme) + "://127.0.0.1:" + std::to_string(port) + "/");
        EXPECT_FALSE(result.completed);
        EXPECT_EQ(result.failure, HttpFailure::refused);
        EXPECT_EQ(result.reason, "connection refused");
    }
}

TEST_F(HttpClientTest, ConnectionEndingMidReplyEndsTheWaitWithFailure) {
    struct Case {
        const char* name;
        std::function<void(ResponseWriter&)> respond;
    };
    const Case cases[] = {
        {"close in a content-length body",
         [](ResponseWriter& w) {
             w.Write("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nfirst part");
             w.Pause(20ms);
             w.Close();
         }},
        {"close in a chunked body",
         [](ResponseWriter& w) {
             w.Write(std::string(kChunkedHead) + ChunkedPiece("first part"));
             w.Pause(20ms);
             w.Close();
         }},
        {"reset in a chunked body",
         [](ResponseWriter& w) {
             w.Write(std::string(kChunkedHead) + ChunkedPiece("first part"));
             w.Pause(20ms);
             w.Reset();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestServer server([&](const ReceivedRequest&, ResponseWriter& w) { c.respond(w); },
                          &pki.localhost);
        recorder.NextRequest();
        const HttpResult result = Send(server.Url());
        EXPECT_FALSE(result.completed);
        EXPECT_EQ(result.failure, HttpFailure::closedEarly) << result.reason;
        EXPECT_EQ(result.reason, "connection closed before the reply was complete");
        EXPECT_EQ(result.status, 200);
        EXPECT_EQ(recorder.Body(), "first part");
    }
}

TEST_F(HttpClientTest, InterimResponsesArePassedOverForTheFinalOne) {
    const std::string final = ResponseWithLength(200, "the reply");
    const std::string finalChunked = std::string(kChunkedHead) + ChunkedPiece("the ") +
                                     ChunkedPiece("reply") + std::string(kLastChunk);
    const std::string earlyHints =
        "HTTP/1.1 103 Early Hints\r\nLink: </style.css>; rel=preload; as=style\r\n\r\n";
    const std::string continueHead = "HTTP/1.1 100 Continue\r\n\r\n";
    struct Case {
        const char* name;
        std::vector<std::string> pieces;  // written apart
        int status;
        const char* body;
    };
    const Case cases[] = {
        {"100 Continue", {continueHead + final}, 200, "the reply"},
        {"103 Early Hints apart, chunked", {earlyHints, finalChunked}, 200, "the reply"},
        {"several interim responses",
         {continueHead, earlyHints + "HTTP/1.1 199 Misc\r\n\r\n", continueHead + finalChunked},
         200,
         "the reply"},
        // An interim response with a Content-Length still has no body.
        {"interim with a length",
         {"HTTP/1.1 100 Continue\r\nContent-Length: 5\r\n\r\n" + final},
         200,
         "the reply"},
        {"an error after the interim", {earlyHints + ResponseWithLength(503, "busy")}, 503, "busy"},
        // 101 is final: the connection speaks another protocol after it.
        {"101 Switching Protocols",
         {"HTTP/1.1 101 Switching Protocols\r\nUpgrade: h2c\r\nConnection: Upgrade\r\n\r\n"},
         101,
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestServer server(
            [&](const ReceivedRequest&, ResponseWriter& w) {
                WritePieces(w, c.pieces);
                w.Stall();  // the reply's end is its own, not the connection's
            },
            &pki.localhost);
        recorder.NextRequest();
        const HttpResult result = Send(server.Url());
        EXPECT_TRUE(result.completed) << result.reason;
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(recorder.Body(), c.body);
        for (const int status : recorder.Statuses()) EXPECT_EQ(status, c.status);
    }
}

TEST_F(HttpClientTest, InterimAndFinalResponseSplitAtEveryByte) {
    const std::string response = "HTTP/1.1 100 Continue\r\n\r\n" + std::string(kChunkedHead) +
                                 ChunkedPiece("data") + std::string(kLastChunk);
    std::atomic<std::size_t> split{0};
    TestServer server([&](const ReceivedRequest&, ResponseWriter& w) {
        w.Write(std::string_view(response).substr(0, split));
        w.Pause(2ms);
        w.Write(std::string_view(response).substr(split));
    });
    for (std::size_t at = 1; at < response.size(); ++at) {
        SCOPED_TRACE("split after " + std::to_string(at) + " bytes");
        split = at;
        recorder.NextRequest();
        const HttpResult result = Send(server.Url());
        EXPECT_TRUE(result.completed) << result.reason;
        EXPECT_EQ(result.status, 200);
        EXPECT_EQ(recorder.Body(), "data");
        if (HasFailure()) break;
    }
}

TEST_F(HttpClientTest, ConnectionClosedAfterAnInterimResponseFails) {
    TestServer server(
        [](const ReceivedRequest&, ResponseWriter& w) { w.Write("HTTP/1.1 100 Continue\r\n\r\n"); },
        &pki.localhost);
    const HttpResult result = Send(server.Url());
    EXPECT_FALSE(result.completed);
    EXPECT_EQ(result.failure, HttpFailure::closedEarly) << result.reason;
    EXPECT_EQ(result.status, 0);  // no final status arrived
}

TEST_F(HttpClientTest, BodyWithAContentCodingIsRefusedNamingIt) {
    const std::string gzipped("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03\x4b\x04\x00", 13);
    const auto withCoding = [&](std::string_view fields, std::string_view body) {
        return "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n" + std::string(fields) +
               "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
    };
    struct Case {
        const char* name;
        std::string response;
        std::string refusedCoding;  // empty: the reply is taken
    };
    const Case cases[] = {
        {"gzip", withCoding("Content-Encoding: gzip\r\n", gzipped), "gzip"},
        {"chunked deflate",
         "HTTP/1.1 200 OK\r\nContent-Encoding: deflate\r\nTransfer-Encoding: chunked\r\n\r\n" +
             ChunkedPiece(gzipped) + std::string(kLastChunk),
         "deflate"},
        {"a list", withCoding("Content-Encoding: identity, GZIP , br\r\n", gzipped), "GZIP, br"},
        {"two fields", withCoding("Content-Encoding: gzip\r\nContent-Encoding: br\r\n", gzipped),
         "gzip, br"},
        // The name comes from the network: only the characters a name may have, and not many.
        {"odd characters", withCoding("Content-Encoding: x\"\xe4\xbd\xa0(y)\r\n", gzipped),
         "x?????y?"},
        {"a long name", withCoding("Content-Encoding: " + std::string(60, 'z') + "\r\n", gzipped),
         std::string(40, 'z') + "..."},
        {"error status",
         "HTTP/1.1 500 Oops\r\nContent-Encoding: gzip\r\nContent-Length: 13\r\n\r\n" + gzipped,
         "gzip"},
        {"identity", withCoding("Content-Encoding: identity\r\n", "plain"), ""},
        {"no body to decode", withCoding("Content-Encoding: gzip\r\n", ""), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestServer server([&](const ReceivedRequest&, ResponseWriter& w) { w.Write(c.response); },
                          &pki.localhost);
        recorder.NextRequest();
        const HttpResult result = Send(server.Url());
        if (c.refusedCoding.empty()) {
            EXPECT_TRUE(result.completed) << result.reason;
            continue;
        }
        EXPECT_FALSE(result.completed);
        EXPECT_EQ(result.failure, HttpFailure::contentCoding) << result.reason;
        EXPECT_EQ(result.reason, Utf8ToText("服务的回复使用了不支持的内容编码 ") + c.refusedCoding);
        // Nothing of the coded body reaches the handler.
        EXPECT_EQ(recorder.Body(), "");
    }
}

TEST_F(HttpClientTest, UrlWithoutAUsablePortIsRefusedBeforeAnythingIsSent) {
    TestServer server(
        [](const ReceivedRequest&, ResponseWriter& w) { w.Write(ResponseWithLength(200, "ok")); },
        &pki.localhost);
    const std::string port = std::to_string(server.Port());
    // Each of these was read as a port number near the one written, the first two as the server's.
    const std::string portTexts[] = {std::to_string(server.Port() + 65536),
                                     std::to_string(server.Port() + 131072),
                                     port + "abc",
                                     port + " ",
                                     "+" + port,
                                     "-1",
                                     "0",
                                     "",
                                     "99999",
                                     "4294967296" + port};
    for (const std::string& portText : portTexts) {
        SCOPED_TRACE(portText);
        recorder.NextRequest();
        const HttpResult result = Send("https://127.0.0.1:" + portText + "/v1/chat");
        EXPECT_FALSE(result.completed);
        EXPECT_EQ(result.failure, HttpFailure::badUrl);
        EXPECT_EQ(result.reason, Utf8ToText("网址中的端口无效，须为 1 到 65535 之间的数字"));
    }
    EXPECT_TRUE(server.Requests().empty());
    // Leading zeros are still digits.
    const HttpResult result = Send("https://127.0.0.1:00" + port + "/v1/chat");
    EXPECT_TRUE(result.completed) << result.reason;
    EXPECT_EQ(server.Requests().size(), 1u);
}

TEST_F(HttpClientTest, MalformedReplyFails) {
    TestServer server(
        [](const ReceivedRequest&, ResponseWriter& w) { w.Write("NOT HTTP AT ALL\r\n\r\n"); },
        &pki.localhost);
    const HttpResult result = Send(server.Url());
    EXPECT_FALSE(result.completed);
    EXPECT_EQ(result.failure, HttpFailure::malformedReply) << result.reason;
}

TEST_F(HttpClientTest, StalledServerHitsTheIdleLimit) {
    TestServer server(
        [](const ReceivedRequest&, ResponseWriter& w) {
            w.Write(std::string(kChunkedHead) + ChunkedPiece("data: first\n\n"));
            w.Stall();
        },
        &pki.localhost);
    client.SetTimeLimits(10s, 500ms);
    const HttpResult result = Send(server.Url());
    EXPECT_FALSE(result.completed);
    EXPECT_EQ(result.failure, HttpFailure::timedOut);
    EXPECT_EQ(result.reason, "timed out");
    EXPECT_EQ(recorder.Body(), "data: first\n\n");
}

TEST_F(HttpClientTest, UnansweredHandshakeHitsTheConnectLimit) {
    // Listens, so the connection is made, but never accepts: the TLS handshake gets no answer.
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor silent(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
    client.SetTimeLimits(200ms, 10s);
    const HttpResult result =
        Send("https://127.0.0.1:" + std::to_string(silent.local_endpoint().port()) + "/");
    EXPECT_FALSE(result.completed);
    EXPECT_EQ(result.failure, HttpFailure::timedOut);
}

TEST_F(HttpClientTest, StopFromAnotherThreadClosesTheConnectionAtOnce) {
    std::promise<bool> clientClosed;
    TestServer server(
        [&](const ReceivedRequest&, ResponseWriter& w) {
            w.Write(std::string(kChunkedHead) + ChunkedPiece("data: first\n\n"));
            clientClosed.set_value(w.AwaitClientClose());
        },
        &pki.localhost);
    // Far beyond the test's own waits: only the stop can end the request in time.
    client.SetTimeLimits(60s, 60s);
    std::stop_source stop;
    std::thread stopper([&] {
        for (int i = 0; i < 10000 && recorder.Body().empty(); ++i) std::this_thread::sleep_for(1ms);
        stop.request_stop();
    });
    recorder.Attach(client);
    const HttpResult result =
        client.Request(server.Url(), "POST", "", Bytes("{}"), stop.get_token());
    recorder.RequestReturned();
    stopper.join();
    EXPECT_FALSE(result.completed);
    EXPECT_EQ(result.failure, HttpFailure::cancelled) << result.reason;
    EXPECT_EQ(result.status, 200);
    EXPECT_EQ(recorder.Body(), "data: first\n\n");
    EXPECT_EQ(recorder.Late(), 0);
    EXPECT_TRUE(clientClosed.get_future().get()) << "the server saw the connection closed";

    // A stop already requested: nothing is started, and the object serves the next request.
    TestServer next(
        [](const ReceivedRequest&, ResponseWriter& w) { w.Write(ResponseWithLength(200, "ok")); },
        &pki.localhost);
    recorder.NextRequest();
    EXPECT_EQ(client.Request(next.Url(), "GET", "", {}, stop.get_token()).failure,
              HttpFailure::cancelled);
    EXPECT_TRUE(next.Requests().empty());
    EXPECT_TRUE(Send(next.Url(), "GET", "", "").completed);
    EXPECT_EQ(recorder.Body(), "ok");
}

TEST_F(HttpClientTest, WaitOnAThreadWithAnEventPumpKeepsPumping) {
    TestServer server(
        [](const ReceivedRequest&, ResponseWriter& w) {
            w.Pause(300ms);  // the response cannot be complete at the first look
            w.Write(ResponseWithLength(200, "late"));
        },
        &pki.localhost);
    int pumped = 0;
    SetEventPump(std::this_thread::get_id(), [&pumped] { ++pumped; });
    const HttpResult result = Send(server.Url());
    SetEventPump(std::this_thread::get_id(), {});
    EXPECT_TRUE(result.completed) << result.reason;
    EXPECT_EQ(recorder.Body(), "late");
    EXPECT_GT(pumped, 0);
}

TEST_F(HttpClientTest, RefusesHeadersThatWouldSplitTheRequest) {
    TestServer server(
        [](const ReceivedRequest&, ResponseWriter& w) { w.Write(ResponseWithLength(200, "ok")); },
        &pki.localhost);
    const HttpResult result = Send(server.Url(), "POST", "X-A: b\nInjected: yes", "{}");
    EXPECT_FALSE(result.completed);
    EXPECT_EQ(result.failure, HttpFailure::notSent);
    EXPECT_TRUE(server.Requests().empty());
}

TEST_F(HttpClientTest, RequestsInARowOnOneObject) {
    const auto reply = [](const std::string& text) {
        return [text](const ReceivedRequest&, ResponseWriter& w) {
            w.Write(std::string(kChunkedHead) + ChunkedPiece(text) + std::string(kLastChunk));
        };
    };
    TestServer secure(reply("secure"), &pki.localhost);
    TestServer plain(reply("plain"));
    const std::string refused = "https://127.0.0.1:1/";
    struct Step {
        std::string url;
        bool completed;
        const char* body;
    };
    const Step steps[] = {
        {secure.Url("/1"), true, "secure"}, {secure.Url("/2"), true, "secure"},
        {plain.Url("/3"), true, "plain"},   {refused, false, ""},
        {secure.Url("/4"), true, "secure"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.url);
        recorder.NextRequest();
        const HttpResult result = Send(step.url);
        EXPECT_EQ(result.completed, step.completed) << result.reason;
        EXPECT_EQ(recorder.Body(), step.body);
    }
    EXPECT_EQ(secure.Requests().size(), 3u);
    EXPECT_EQ(plain.Requests().size(), 1u);
    EXPECT_EQ(recorder.Late(), 0);
}

TEST(HttpClientThreads, RequestInsideItsOwnBodyHandlerIsCaughtInTheCheckingBuilds) {
    if constexpr (!kCheckThreads) GTEST_SKIP() << "threads are checked in the sanitizer builds";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Unchecked, the inner request would wait for the I/O thread it blocks: a hang, not a failure.
    const auto requestInsideTheHandler = [] {
        TestServer server([](const ReceivedRequest&, ResponseWriter& w) {
            w.Write(ResponseWithLength(200, "x"));
        });
        HttpClient client;
        client.SetBodyHandler([&](std::uintptr_t, std::uintptr_t, std::uintptr_t, std::uintptr_t) {
            (void)client.Request(server.Url(), "GET", "", {});
        });
        (void)client.Request(server.Url(), "GET", "", {});
    };
    EXPECT_DEATH(requestInsideTheHandler(),
                 "HttpClient::Request must not run on the socket layer's I/O thread");
}

TEST(HttpClientTable, HoldsTheNotificationRoutinesAtTheirPositions) {
    const std::span<const RoutineAddress> table = HttpClient::RoutineTable();
    ASSERT_EQ(table.size(), 9u);
    EXPECT_EQ(table[1], nullptr);  // Copy: copying is forbidden
    for (std::size_t i = 0; i < table.size(); ++i) {
        if (i != 1) {
            EXPECT_NE(table[i], nullptr) << i;
        }
    }
}

// The body handler reads the response's Content-Type and wants nothing after the first piece: the
// connection is closed rather than read to its end.
TEST_F(HttpClientTest, ContentTypeAndStoppingTheRest) {
    TestServer server([](const ReceivedRequest&, ResponseWriter& response) {
        response.Write(
            "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n"
            "Transfer-Encoding: chunked\r\n\r\n");
        const std::string piece = ChunkedPiece(std::string(64 * 1024, 'x'));
        for (int i = 0; i < 1024 && response.Write(piece); ++i) {
        }
    });
    std::string contentType;
    int pieces = 0;
    client.SetBodyHandler([&](std::uintptr_t, std::uintptr_t, std::uintptr_t, std::uintptr_t) {
        if (pieces++ == 0) contentType = client.ContentType();
        client.StopReceiving();
    });
    const HttpResult result = client.Request(server.Url("/"), "GET", "", {});
    EXPECT_EQ(contentType, "text/html; charset=utf-8");
    EXPECT_FALSE(result.completed);
    EXPECT_EQ(result.failure, HttpFailure::stopped);
    EXPECT_EQ(pieces, 1);
}

}  // namespace
}  // namespace velmora
