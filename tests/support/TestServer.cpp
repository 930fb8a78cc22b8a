/*
 * Implements TestServer on detail::Listener. Each accepted socket becomes a ServerConnection that
 * registers its descriptor in openSockets, completes a TLS handshake when configured, and reads
 * one HTTP request. It stores a copy in requests, then hands the request to the test's handler
 * with a ResponseWriter bound to the connection. Through that writer the handler writes, pauses,
 * waits for the client's close, or ends the connection in order or by reset; Serve closes
 * afterwards if the handler did not. On stop, every registered descriptor is shut down so blocked
 * reads and writes return.
 */
#include "tests/support/TestServer.h"

#include <poll.h>
#include <sys/socket.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <set>

#include "tests/support/detail/Listener.h"

namespace velmora::testsupport {

namespace net = boost::asio;
namespace ssl = boost::asio::ssl;
namespace http = boost::beast::http;
using tcp = boost::asio::ip::tcp;
using boost::system::error_code;

struct TestServer::State : detail::Listener {
    RequestHandler handler;
    // Set only when a ServerIdentity was given; then every connection speaks TLS.
    std::optional<ssl::context> tls;
    std::set<int> openSockets;  // for waking blocked reads and writes on stop
    std::vector<ReceivedRequest> requests;

private:
    void ServeConnection(tcp::socket socket) override;
    void ShutDownConnectionsLocked() override {
        for (const int socket : openSockets) ::shutdown(socket, SHUT_RDWR);
    }
};

namespace detail {

class ServerConnection {
public:
    // If the stop already began, the socket is shut down at once so Serve cannot block on it.
    ServerConnection(TestServer::State& server, tcp::socket socket)
        : server_(server), socket_(std::move(socket)) {
        std::lock_guard lock(server_.mutex);
        server_.openSockets.insert(socket_.native_handle());
        if (server_.stopping) ::shutdown(socket_.native_handle(), SHUT_RDWR);
    }

    ~ServerConnection() { Forget(); }

    void Serve() {
        if (server_.tls) {
            tls_.emplace(socket_, *server_.tls);
            error_code ec;
            tls_->handshake(ssl::stream_base::server, ec);
            // A failed handshake ends with a reset, not an orderly close.
            if (ec) return Reset();
        }
        std::optional<ReceivedRequest> request = ReadRequest();
        if (!request) return Close();
        {
            std::lock_guard lock(server_.mutex);
            // Stored before the handler runs, so Requests() shows it even while the handler
            // stalls.
            server_.requests.push_back(*request);
        }
        ResponseWriter writer(*this);
        server_.handler(*request, writer);
        // Does nothing if the handler already closed or reset, since closed_ is then set.
        Close();
    }

    bool Write(std::string_view bytes) {
        // Returns false once closed, or on any write error such as the client having gone.
        if (closed_) return false;
        error_code ec;
        if (tls_) {
            net::write(*tls_, net::buffer(bytes.data(), bytes.size()), ec);
        } else {
            net::write(socket_, net::buffer(bytes.data(), bytes.size()), ec);
        }
        return !ec;
    }

    void Close() {
        if (closed_) return;
        closed_ = true;
        // One close_notify without waiting for the client's.
        if (tls_) SSL_shutdown(tls_->native_handle());
        error_code ignored;
        socket_.shutdown(tcp::socket::shutdown_send, ignored);
        // Let the client read to the end before the socket goes: closing with unread input would
        // turn the orderly close into a reset.
        DrainInput();
        Forget();
        socket_.close(ignored);
    }

    // Returns true only when the client ends its input within kLongestWait while the server is not
    // stopping. Bytes that arrive meanwhile are discarded.
    bool AwaitClientClose() {
        if (closed_) return false;
        // On the socket beneath TLS: the client sends nothing more that needs decrypting.
        const auto deadline = std::chrono::steady_clock::now() + kLongestWait;
        char sink[4096];
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd readable{socket_.native_handle(), POLLIN, 0};
            // Given only the time left to the deadline, so interruptions and discarded data do not
            // stretch the wait.
            const int ready = ::poll(&readable, 1, static_cast<int>(left.count()));
            if (ready < 0 && errno == EINTR) continue;
            if (ready <= 0) return false;
            const ssize_t got = ::recv(socket_.native_handle(), sink, sizeof sink, 0);
            if (got > 0 || (got < 0 && errno == EINTR)) continue;
            // The end of input: the client's close, or the server's own shutdown at its stop.
            std::lock_guard lock(server_.mutex);
            return !server_.stopping;
        }
    }

    void Reset() {
        if (closed_) return;
        closed_ = true;
        error_code ignored;
        // Linger on with a zero timeout makes close send a reset instead of a FIN.
        socket_.set_option(net::socket_base::linger(true, 0), ignored);
        Forget();
        socket_.close(ignored);
    }

    TestServer::State& Server() { return server_; }

private:
    std::optional<ReceivedRequest> ReadRequest() {
        // The head is read as raw bytes first, then parsed with whatever followed it.
        constexpr std::string_view kHeadEnd = "\r\n\r\n";
        std::string received;
        error_code ec;
        std::size_t headSize = 0;
        if (tls_) {
            // The returned length runs up to and including the blank line, but received may
            // already hold bytes beyond it.
            headSize = net::read_until(*tls_, net::dynamic_buffer(received), kHeadEnd, ec);
        } else {
            headSize = net::read_until(socket_, net::dynamic_buffer(received), kHeadEnd, ec);
        }
        if (ec) return std::nullopt;
        boost::beast::flat_buffer buffer;
        // Every byte read so far seeds the parser's buffer, so a body that came with the head is
        // not lost; http::read fetches the rest from the stream.
        buffer.commit(net::buffer_copy(buffer.prepare(received.size()), net::buffer(received)));
        http::request<http::string_body> message;
        if (tls_) {
            http::read(*tls_, buffer, message, ec);
        } else {
            http::read(socket_, buffer, message, ec);
        }
        if (ec) return std::nullopt;
        ReceivedRequest request;
        // Drops only the final CRLF. For "GET / HTTP/1.1", CRLF, "Host: x", CRLF, CRLF, headSize
        // is 27 and head is the first 25 bytes, ending with the Host line's CRLF.
        request.head = received.substr(0, headSize - 2);
        request.method = std::string(message.method_string());
        request.target = std::string(message.target());
        for (const auto& field : message) {
            request.headers.emplace_back(std::string(field.name_string()),
                                         std::string(field.value()));
        }
        request.body = std::move(message.body());
        return request;
    }

    // Reads until the client closes, or until the server stops (which shuts the socket down).
    void DrainInput() {
        char sink[1024];
        error_code ec;
        while (!ec) socket_.read_some(net::buffer(sink), ec);
    }

    // Taken off the stop list before the descriptor is closed, so that a stop never shuts down a
    // descriptor number that has been reused meanwhile.
    void Forget() {
        std::lock_guard lock(server_.mutex);
        server_.openSockets.erase(socket_.native_handle());
    }

    TestServer::State& server_;
    tcp::socket socket_;
    std::optional<ssl::stream<tcp::socket&>> tls_;
    bool closed_ = false;
};

}  // namespace detail

void TestServer::State::ServeConnection(tcp::socket socket) {
    detail::ServerConnection connection(*this, std::move(socket));
    connection.Serve();
}

// Names compare without regard to case. The first match wins, and the result is empty when the
// header is absent.
std::string ReceivedRequest::Header(std::string_view name) const {
    for (const auto& [fieldName, value] : headers) {
        if (boost::beast::iequals(fieldName, {name.data(), name.size()})) return value;
    }
    return {};
}

bool ReceivedRequest::HasHeader(std::string_view name) const {
    for (const auto& field : headers) {
        if (boost::beast::iequals(field.first, {name.data(), name.size()})) return true;
    }
    return false;
}

bool ResponseWriter::Write(std::string_view bytes) {
    return connection_.Write(bytes);
}

void ResponseWriter::Pause(std::chrono::milliseconds duration) {
    // However long the asked duration, it waits at most kLongestWait through the server's WaitFor.
    connection_.Server().WaitFor(std::min<std::chrono::milliseconds>(duration, kLongestWait));
}

void ResponseWriter::Stall() {
    // Keeps the connection silent through the server's WaitFor for up to kLongestWait.
    connection_.Server().WaitFor(kLongestWait);
}

bool ResponseWriter::AwaitClientClose() {
    return connection_.AwaitClientClose();
}

void ResponseWriter::Close() {
    connection_.Close();
}

void ResponseWriter::Reset() {
    connection_.Reset();
}

// One chunk of chunked encoding: a hex size line, the data, then CRLF. 26 bytes get the size line
// "1a". Empty data gives "0" and two CRLFs, the last chunk with no trailers.
std::string ChunkedPiece(std::string_view data) {
    char size[32];
    std::snprintf(size, sizeof size, "%zx\r\n", data.size());
    return std::string(size).append(data).append("\r\n");
}

// The reason phrase is always "Status", and Content-Length is the body's byte count.
std::string ResponseWithLength(int status, std::string_view body, std::string_view contentType) {
    return "HTTP/1.1 " + std::to_string(status) +
           " Status\r\nContent-Type: " + std::string(contentType) +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
}

TestServer::TestServer(RequestHandler handler, const ServerIdentity* identity)
    : state_(std::make_shared<State>()) {
    state_->handler = std::move(handler);
    // Without an identity the server speaks plain HTTP. The PEM-loading calls throw if the chain
    // or the key cannot be used.
    if (identity) {
        state_->tls.emplace(ssl::context::tls_server);
        state_->tls->use_certificate_chain(net::buffer(identity->certificateChainPem));
        state_->tls->use_private_key(net::buffer(identity->privateKeyPem), ssl::context::pem);
    }
    state_->Start();
}

TestServer::~TestServer() {
    state_->Stop();
}

unsigned short TestServer::Port() const {
    return state_->Port();
}

std::string TestServer::Url(std::string_view path) const {
    return std::string(state_->tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(Port()) +
           std::string(path);
}

std::vector<ReceivedRequest> TestServer::Requests() const {
    std::lock_guard lock(state_->mutex);
    // A copy taken under the mutex, so later requests do not change it.
    return state_->requests;
}

}  // namespace velmora::testsupport
