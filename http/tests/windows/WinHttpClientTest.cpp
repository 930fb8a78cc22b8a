// HttpClient over the WinHTTP socket layer, against an HTTP server on the loopback inside the
// test process; for HTTPS with socat in front of it, started from here (Wine runs a native
// program), and the test certificates scripts/test-windows.sh makes.
#include <winsock2.h>
// After winsock2.h, which must come first.
#include <windows.h>
// After windows.h, which they need.
#include <gtest/gtest.h>
#include <ws2tcpip.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "http/HttpClient.h"
#include "tests/support/windows/RootStore.h"

namespace velmora {
namespace {

// One connection at a time: reads a request (headers and a Content-Length body), hands it to the
// handler, which writes the raw response, then closes the connection.
class LoopbackServer {
public:
    using Handler = std::function<void(SOCKET, const std::string& request)>;

    // Binding to port 0 on the loopback lets the system pick a free port, which getsockname reads
    // back. The serving thread starts last, after listener_ and port_ are set, because Serve uses
    // listener_ at once. Each server calls WSAStartup and the destructor pairs it with WSACleanup,
    // so servers made one after another keep Winsock initialised.
    explicit LoopbackServer(Handler handler) : handler_(std::move(handler)) {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
        listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        // Connections beyond the one being served wait in a backlog of up to 4.
        listen(listener_, 4);
        int length = sizeof address;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }
    // Closing the listener makes the blocked accept in Serve return INVALID_SOCKET, which ends its
    // loop so the join can return. A handler that is still running delays the join until it
    // finishes.
    ~LoopbackServer() {
        closesocket(listener_);
        thread_.join();
        WSACleanup();
    }

    unsigned short Port() const { return port_; }
    std::string Url(const std::string& path = "/") const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    // Returns a copy taken under the lock, because Serve appends to the list from its own thread.
    std::vector<std::string> Requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }

    static void Send(SOCKET connection, const std::string& bytes) {
        send(connection, bytes.data(), static_cast<int>(bytes.size()), 0);
    }

private:
    // Connections are handled strictly one after another. Each request is recorded before the
    // handler runs. Afterwards the send side is shut down, so the client sees the end of the
    // stream before the socket closes.
    void Serve() {
        for (;;) {
            SOCKET connection = accept(listener_, nullptr, nullptr);
            if (connection == INVALID_SOCKET) return;
            std::string request = ReadRequest(connection);
            if (request.empty()) {  // a probe that only checked the port
                closesocket(connection);
                continue;
            }
            {
                std::lock_guard lock(mutex_);
                requests_.push_back(request);
            }
            handler_(connection, request);
            shutdown(connection, SD_SEND);
            closesocket(connection);
        }
    }

    // Reads until the blank line that ends the headers, then sets wanted to the header length plus
    // the Content-Length value, so the loop stops at the end of the body. For example, headers
    // ending at offset 100 with Content-Length: 15 give wanted = 100 + 4 + 15 = 119. A closed or
    // failing connection ends the read with whatever arrived, which may be nothing.
    static std::string ReadRequest(SOCKET connection) {
        std::string request;
        char buffer[4096];
        std::size_t wanted = std::string::npos;
        while (request.size() < wanted) {
            const int got = recv(connection, buffer, sizeof buffer, 0);
            if (got <= 0) break;
            request.append(buffer, got);
            const std::size_t end = request.find("\r\n\r\n");
            if (end != std::string::npos && wanted == std::string::npos) {
                // The search is case-sensitive and takes the first match. A match past the end of
                // the headers lies in the body and counts as no length.
                const std::size_t field = request.find("Content-Length: ");
                const std::size_t body = field == std::string::npos || field > end
                                             ? 0
                                             : std::stoul(request.substr(field + 16));
                wanted = end + 4 + body;
            }
        }
        return request;
    }

    Handler handler_;
    SOCKET listener_ = INVALID_SOCKET;
    unsigned short port_ = 0;
    std::thread thread_;
    // Guards requests_, which Serve writes and Requests reads from the test thread. It is mutable
    // so that the const Requests can lock it.
    mutable std::mutex mutex_;
    std::vector<std::string> requests_;
};

// A free port on the loopback, as the system picks one.
unsigned short FreePort() {
    // Binding to port 0 makes the system choose a port. That port is read back and then released
    // by closing the probe, so the caller can bind it.
    SOCKET probe = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
    int length = sizeof address;
    getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    closesocket(probe);
    return ntohs(address.sin_port);
}

// Reports whether anything on the loopback accepts a TCP connection on the port. TlsFront polls it
// to learn when socat is listening.
bool Accepts(unsigned short port) {
    SOCKET probe = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    const bool accepted =
        connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    closesocket(probe);
    return accepted;
}

// The directory of the test certificates (PEM: ca, localhost, other.example and localhost signed
// by an unknown CA); empty when the tests run without scripts/test-windows.sh.
std::string TestPki() {
    // When the variable is unset the result is an empty string, which callers take to mean there
    // are no certificates.
    const char* directory = std::getenv("VELMORA_TEST_PKI");
    return directory ? directory : "";
}

// TLS on a port of its own in front of a LoopbackServer: socat, which ends when this object
// closes the control connection it holds (or the test process ends).
class TlsFront {
public:
    // Opens a control listener, then starts a shell that runs socat in the background as a TLS
    // relay from port_ to the backend. The shell's second socat connects to the control port and
    // reads until that connection closes, after which the relay is killed. The constructor accepts
    // that control connection, so holding held_ keeps the relay alive. It then polls the TLS port
    // every 25 ms, up to 200 times (5 s), until the port accepts.
    TlsFront(unsigned short backendPort, const std::string& identity) : port_(FreePort()) {
        control_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(control_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(control_, 1);
        int length = sizeof address;
        getsockname(control_, reinterpret_cast<sockaddr*>(&address), &length);
        const std::string pki = TestPki();
        const std::string script =
            "socat OPENSSL-LISTEN:" + std::to_string(port_) +
            ",bind=127.0.0.1,reuseaddr,fork,verify=0,cert=" + pki + "/" + identity +
            ".pem,key=" + pki + "/" + identity +
            ".key TCP:127.0.0.1:" + std::to_string(backendPort) +
            " & relay=$!; socat -u TCP:127.0.0.1:" + std::to_string(ntohs(address.sin_port)) +
            " OPEN:/dev/null; kill $relay";
        std::string commandLine = "/bin/sh -c \"" + script + "\"";
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        // Wine maps the host's root directory to drive Z:, so Z:\bin\sh starts the native /bin/sh
        // from this Windows process.
        started_ = CreateProcessA("Z:\\bin\\sh", commandLine.data(), nullptr, nullptr, FALSE, 0,
                                  nullptr, nullptr, &startup, &process) != FALSE;
        // The process and thread handles are closed at once because the test never waits on the
        // shell; the shell's end is tied to the control connection instead.
        if (process.hProcess) CloseHandle(process.hProcess);
        if (process.hThread) CloseHandle(process.hThread);
        if (!started_) return;
        // Blocks until the second socat connects. If accept fails, held_ stays INVALID_SOCKET and
        // Started reports false.
        held_ = accept(control_, nullptr, nullptr);
        for (int i = 0; i < 200 && !Accepts(port_); ++i) Sleep(25);
    }
    // Closing held_ gives the watching socat the end of its stream, so the shell kills the relay.
    // Closing control_ afterwards releases the control port.
    ~TlsFront() {
        closesocket(held_);
        closesocket(control_);
    }
    bool Started() const { return started_ && held_ != INVALID_SOCKET; }
    // Addressed by name: Wine's WinHTTP does not match a certificate's IP-address names.
    std::string Url(const std::string& path = "/") const {
        return "https://localhost:" + std::to_string(port_) + path;
    }

private:
    unsigned short port_;
    SOCKET control_ = INVALID_SOCKET;
    SOCKET held_ = INVALID_SOCKET;
    bool started_ = false;
};

// Puts the test CA into the Root store of this Wine prefix: a step for tests only, never the
// program's.
bool TrustTestCa() {
    // Reads at most 16384 bytes of ca.pem into a buffer of that size, shrinks the buffer to what
    // fread returned, and hands the PEM text to the test support code. A missing directory or file
    // gives false.
    const std::string pki = TestPki();
    if (pki.empty()) return false;
    std::FILE* file = std::fopen((pki + "/ca.pem").c_str(), "rb");
    if (file == nullptr) return false;
    std::string pem(16384, '\0');
    pem.resize(std::fread(pem.data(), 1, pem.size(), file));
    std::fclose(file);
    return testsupport::TrustCertificate(pem);
}

// Frames data as one HTTP/1.1 chunk: the size in lowercase hex, CRLF, the bytes, CRLF. The 15-byte
// first event of the streaming test gives "f\r\n", then the event, then "\r\n".
std::string Chunk(std::string_view data) {
    char size[16];
    std::snprintf(size, sizeof size, "%zx\r\n", data.size());
    return size + std::string(data) + "\r\n";
}

// What the body handler saw.
struct Received {
    std::mutex mutex;
    std::vector<std::string> pieces;
    std::vector<std::thread::id> threads;

    // Ignores the first two arguments and reads the third as the address of the piece and the
    // fourth as its length. The bytes are copied at once, and the calling thread is recorded for
    // the single-thread check.
    HttpClient::BodyHandler Handler() {
        return [this](std::uintptr_t, std::uintptr_t, std::uintptr_t data, std::uintptr_t length) {
            std::lock_guard lock(mutex);
            pieces.emplace_back(reinterpret_cast<const char*>(data), length);
            threads.push_back(std::this_thread::get_id());
        };
    }
    // Joins the pieces in arrival order, so the test compares the whole stream however the client
    // split it.
    std::string Body() {
        std::lock_guard lock(mutex);
        std::string body;
        for (const std::string& piece : pieces) body += piece;
        return body;
    }
};

ByteBuffer Bytes(std::string_view s) {
    return ByteBuffer(s.begin(), s.end());
}

// The server sends three events as separate chunks 30 ms apart. The test requires their
// concatenation in order, every piece on one thread, and that thread not to be the one that called
// Request.
TEST(WinHttpClient, HandsOverEveryBodyPieceInOrderOnOneThreadThenCompletes) {
    const std::vector<std::string> events = {
        "data: {\"a\":1}\n\n", "data: {\"b\":\"\xE4\xBD\xA0\"}\n\n", "data: [DONE]\n\n"};
    LoopbackServer server([&](SOCKET connection, const std::string&) {
        LoopbackServer::Send(connection,
                             "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n"
                             "Transfer-Encoding: chunked\r\n\r\n");
        for (const std::string& event : events) {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            LoopbackServer::Send(connection, Chunk(event));
        }
        // The zero-size chunk ends the chunked body.
        LoopbackServer::Send(connection, "0\r\n\r\n");
    });
    Received received;
    HttpClient client;
    client.SetBodyHandler(received.Handler());
    const HttpResult result = client.Request(server.Url("/v1/chat?stream=1"), "POST", "", {});
    EXPECT_TRUE(result.completed) << result.reason;
    EXPECT_EQ(result.status, 200);
    EXPECT_EQ(received.Body(), events[0] + events[1] + events[2]);
    // Asserted first because the loop below reads front().
    ASSERT_FALSE(received.threads.empty());
    for (std::thread::id thread : received.threads) {
        EXPECT_EQ(thread, received.threads.front());
        EXPECT_NE(thread, std::this_thread::get_id());
    }
}

// The server records the raw request. The test checks the request line, that each header line is
// passed through unchanged, that Content-Length matches the 15-byte body, and that the body is the
// last 15 bytes.
TEST(WinHttpClient, SendsMethodTargetHeadersAndBody) {
    LoopbackServer server([](SOCKET connection, const std::string&) {
        LoopbackServer::Send(connection, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
    });
    HttpClient client;
    const HttpResult result =
        client.Request(server.Url("/api/v1/chat/completions?x=1"), "POST",
                       "Authorization: Bearer sk-test\r\nContent-Type: application/json",
                       Bytes("{\"stream\":true}"));
    EXPECT_TRUE(result.completed) << result.reason;
    ASSERT_EQ(server.Requests().size(), 1u);
    const std::string request = server.Requests()[0];
    // rfind from position 0 can only match at the start, so comparing its result with 0 tests for
    // a prefix.
    EXPECT_EQ(request.rfind("POST /api/v1/chat/completions?x=1 HTTP/1.1\r\n", 0), 0u) << request;
    EXPECT_NE(request.find("\r\nAuthorization: Bearer sk-test\r\n"), std::string::npos) << request;
    EXPECT_NE(request.find("\r\nContent-Type: application/json\r\n"), std::string::npos);
    EXPECT_NE(request.find("\r\nContent-Length: 15\r\n"), std::string::npos) << request;
    EXPECT_EQ(request.substr(request.size() - 15), "{\"stream\":true}");
}

// In the first case the reply promises 100 bytes, sends 4, and then the server closes, which must
// count as closedEarly. In the second case a bare LF in the header text would begin a new header
// line, so the request must end as notSent; its server handler does nothing.
TEST(WinHttpClient, FailuresEndTheWaitWithAClearReason) {
    struct Case {
        const char* name;
        LoopbackServer::Handler reply;
        std::string headerText;
        HttpFailure failure;
    };
    const Case cases[] = {
        {"closed in the middle of the body",
         [](SOCKET connection, const std::string&) {
             LoopbackServer::Send(connection, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly");
         },
         "", HttpFailure::closedEarly},
        {"a header that would split the request", [](SOCKET, const std::string&) {},
         "X-A: b\nInjected: yes", HttpFailure::notSent},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackServer server(c.reply);
        Received received;
        HttpClient client;
        client.SetBodyHandler(received.Handler());
        const HttpResult result = client.Request(server.Url(), "POST", c.headerText, Bytes("{}"));
        EXPECT_FALSE(result.completed);
        EXPECT_EQ(result.failure, c.failure) << result.reason;
        EXPECT_FALSE(result.reason.empty());
    }
}

TEST(WinHttpClient, RefusedConnectionAndStalledServerFail) {
    HttpClient client;
    client.SetTimeLimits(std::chrono::seconds(5), std::chrono::milliseconds(500));
    {
        // A port nobody listens on any more.
        std::string url;
        {
            // The server is destroyed at the end of this block, closing its listener, so the URL
            // names a loopback port where nobody listens.
            LoopbackServer gone([](SOCKET, const std::string&) {});
            url = gone.Url();
        }
        const HttpResult result = client.Request(url, "GET", "", {});
        EXPECT_FALSE(result.completed);
        EXPECT_EQ(result.failure, HttpFailure::refused) << result.reason;
    }
    {
        std::atomic<bool> done{false};
        LoopbackServer stalled([&](SOCKET connection, const std::string&) {
            LoopbackServer::Send(connection, "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n");
            // Holds the connection for up to 100 × 50 ms = 5 s after promising 10 bytes and
            // sending none. done, set once Request returns, ends the hold early so the server
            // thread can be joined.
            for (int i = 0; i < 100 && !done; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        });
        const HttpResult result = client.Request(stalled.Url(), "GET", "", {});
        done = true;
        EXPECT_FALSE(result.completed);
        EXPECT_EQ(result.failure, HttpFailure::timedOut) << result.reason;
    }
}

// Trusts the test CA, then puts socat with each identity in front of a fresh server. Only the
// localhost certificate signed by that CA may complete and deliver the body. A rejected
// certificate must stop the request before any bytes reach the backend.
TEST(WinHttpsClient, ChecksTheServerCertificateAgainstTheWindowsStore) {
    if (TestPki().empty())
        GTEST_SKIP() << "VELMORA_TEST_PKI is not set: run scripts/test-windows.sh";
    ASSERT_TRUE(TrustTestCa());
    struct Case {
        const char* identity;
        bool completes;
    } cases[] = {
        {"localhost", true},
        {"unknown-ca", false},     // signed by a CA nobody trusts
        {"other.example", false},  // another host's certificate
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.identity);
        LoopbackServer server([](SOCKET connection, const std::string&) {
            LoopbackServer::Send(connection, "HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nsecret");
        });
        TlsFront front(server.Port(), c.identity);
        ASSERT_TRUE(front.Started());
        Received received;
        HttpClient client;
        client.SetBodyHandler(received.Handler());
        const HttpResult result = client.Request(front.Url("/v1"), "POST", "", Bytes("{}"));
        EXPECT_EQ(result.completed, c.completes) << result.reason;
        if (c.completes) {
            EXPECT_EQ(received.Body(), "secret");
            ASSERT_EQ(server.Requests().size(), 1u);
            EXPECT_EQ(server.Requests()[0].rfind("POST /v1 HTTP/1.1\r\n", 0), 0u);
        } else {
            // Windows names the certificate's fault; Wine's WinHTTP reports it as a failed
            // secure channel (error 12157).
            EXPECT_TRUE(result.failure == HttpFailure::certificate ||
                        result.failure == HttpFailure::tls)
                << result.reason;
            EXPECT_TRUE(server.Requests().empty());  // nothing went to an unverified server
            EXPECT_TRUE(received.Body().empty());
        }
    }
}

}  // namespace
}  // namespace velmora
