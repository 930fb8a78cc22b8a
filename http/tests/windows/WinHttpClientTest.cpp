// HttpClient over the WinHTTP socket layer, against a plain HTTP server on the loopback inside the
// test process.
#include <gtest/gtest.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "http/HttpClient.h"

namespace velmora {
namespace {

// One connection at a time: reads a request (headers and a Content-Length body), hands it to the
// handler, which writes the raw response, then closes the connection.
class LoopbackServer {
public:
    using Handler = std::function<void(SOCKET, const std::string& request)>;

    explicit LoopbackServer(Handler handler) : handler_(std::move(handler)) {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
        listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(listener_, 4);
        int length = sizeof address;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }
    ~LoopbackServer() {
        closesocket(listener_);
        thread_.join();
        WSACleanup();
    }

    std::string Url(const std::string& path = "/") const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    std::vector<std::string> Requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }

    static void Send(SOCKET connection, const std::string& bytes) {
        send(connection, bytes.data(), static_cast<int>(bytes.size()), 0);
    }

private:
    void Serve() {
        for (;;) {
            SOCKET connection = accept(listener_, nullptr, nullptr);
            if (connection == INVALID_SOCKET) return;
            std::string request = ReadRequest(connection);
            {
                std::lock_guard lock(mutex_);
                requests_.push_back(request);
            }
            handler_(connection, request);
            shutdown(connection, SD_SEND);
            closesocket(connection);
        }
    }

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
    mutable std::mutex mutex_;
    std::vector<std::string> requests_;
};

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

    HttpClient::BodyHandler Handler() {
        return [this](std::uintptr_t, std::uintptr_t, std::uintptr_t data, std::uintptr_t length) {
            std::lock_guard lock(mutex);
            pieces.emplace_back(reinterpret_cast<const char*>(data), length);
            threads.push_back(std::this_thread::get_id());
        };
    }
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
        LoopbackServer::Send(connection, "0\r\n\r\n");
    });
    Received received;
    HttpClient client;
    client.SetBodyHandler(received.Handler());
    const HttpResult result = client.Request(server.Url("/v1/chat?stream=1"), "POST", "", {});
    EXPECT_TRUE(result.completed) << result.reason;
    EXPECT_EQ(result.status, 200);
    EXPECT_EQ(received.Body(), events[0] + events[1] + events[2]);
    ASSERT_FALSE(received.threads.empty());
    for (std::thread::id thread : received.threads) {
        EXPECT_EQ(thread, received.threads.front());
        EXPECT_NE(thread, std::this_thread::get_id());
    }
}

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
    EXPECT_EQ(request.rfind("POST /api/v1/chat/completions?x=1 HTTP/1.1\r\n", 0), 0u) << request;
    EXPECT_NE(request.find("\r\nAuthorization: Bearer sk-test\r\n"), std::string::npos) << request;
    EXPECT_NE(request.find("\r\nContent-Type: application/json\r\n"), std::string::npos);
    EXPECT_NE(request.find("\r\nContent-Length: 15\r\n"), std::string::npos) << request;
    EXPECT_EQ(request.substr(request.size() - 15), "{\"stream\":true}");
}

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

}  // namespace
}  // namespace velmora
