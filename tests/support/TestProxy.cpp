/*
 * Implements TestProxy on detail::Listener, which calls State::ServeConnection for each accepted
 * socket, each on its own thread. A ProxyConnection on that thread's stack reserves a slot in
 * records and joins the live list. It then speaks HTTP or SOCKS5, recording what arrived before it
 * decides to refuse, stall or connect upstream to 127.0.0.1. Once a tunnel is open, Relay copies
 * bytes both ways on two threads until both sides end. Records, the live list and upstream_ change
 * only under the listener's mutex, so a stop can shut down every socket while threads block on
 * them.
 */
#include "tests/support/TestProxy.h"

#include <sys/socket.h>

#include <array>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <mutex>

#include "tests/support/detail/Listener.h"

namespace velmora::testsupport {

namespace net = boost::asio;
namespace http = boost::beast::http;
using tcp = boost::asio::ip::tcp;
using boost::system::error_code;

namespace detail {
class ProxyConnection;
}

struct TestProxy::State : detail::Listener {
    TestProxyOptions options;
    std::vector<detail::ProxyConnection*> live;  // for shutting down on stop
    // One entry per connection in arrival order. Connections refer to theirs by index, because the
    // vector may reallocate as others arrive.
    std::vector<ProxyRecord> records;

    // Lets neverAnswer stall through the listener's WaitFor, for at most kLongestWait.
    void WaitForStop() { WaitFor(kLongestWait); }

private:
    void ServeConnection(tcp::socket socket) override;
    void ShutDownConnectionsLocked() override;
};

namespace detail {

// Base64 with '=' padding, used to build the expected Basic credentials: each 3 input bytes become
// 4 digits. For "a" the group is 0x610000, giving "YQ=="; "a:b" gives "YTpi".
std::string Base64(std::string_view bytes) {
    static constexpr char kDigits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        std::uint32_t group = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) group |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) group |= static_cast<unsigned char>(bytes[i + 2]);
        out += kDigits[(group >> 18) & 63];
        out += kDigits[(group >> 12) & 63];
        out += i + 1 < bytes.size() ? kDigits[(group >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? kDigits[group & 63] : '=';
    }
    return out;
}

// One client connection and, once the way is open, its upstream. The sockets are only shut down
// while others may use them, and closed when the connection is gone from the live list.
class ProxyConnection {
public:
    // If the proxy is already stopping, the sockets are shut down at once, so Serve returns
    // instead of blocking.
    ProxyConnection(TestProxy::State& proxy, tcp::socket socket)
        : proxy_(proxy), client_(std::move(socket)), upstream_(proxy.io) {
        std::lock_guard lock(proxy_.mutex);
        recordIndex_ = proxy_.records.size();
        proxy_.records.emplace_back();
        proxy_.live.push_back(this);
        if (proxy_.stopping) ShutDownLocked();
    }

    // Leaves the live list before the members are destroyed, so a concurrent stop never shuts down
    // a closed socket.
    ~ProxyConnection() {
        std::lock_guard lock(proxy_.mutex);
        std::erase(proxy_.live, this);
    }

    // Whichever path the protocol handler returns by, the same closing sequence follows.
    void Serve() {
        if (proxy_.options.protocol == ProxyProtocol::http) {
            ServeHttp();
        } else {
            ServeSocks();
        }
        // An orderly close: the client reads to the end before the socket goes, since closing
        // with unread input would turn it into a reset.
        error_code ignored;
        client_.shutdown(tcp::socket::shutdown_send, ignored);
        if (upstream_.is_open()) upstream_.shutdown(tcp::socket::shutdown_both, ignored);
        char sink[1024];
        error_code ec;
        while (!ec) client_.read_some(net::buffer(sink), ec);
    }

    // With the proxy's mutex held.
    void ShutDownLocked() {
        ::shutdown(client_.native_handle(), SHUT_RDWR);
        // Uses shutdown rather than close, so a thread blocked in read or write wakes with an
        // error while the descriptor stays valid.
        if (upstream_.is_open()) ::shutdown(upstream_.native_handle(), SHUT_RDWR);
    }

private:
    // Takes the lock because Records() may copy the vector from another thread.
    template <typename Fn>
    void Update(Fn fn) {
        std::lock_guard lock(proxy_.mutex);
        fn(proxy_.records[recordIndex_]);
    }

    bool Write(tcp::socket& socket, std::string_view bytes) {
        error_code ec;
        // Affects only answers to the client. With Nagle off each byte leaves as its own send, so
        // a 40-byte answer becomes 40 writes.
        if (proxy_.options.bytewise && &socket == &client_) {
            socket.set_option(tcp::no_delay(true), ec);
            for (std::size_t i = 0; i < bytes.size() && !ec; ++i) {
                net::write(socket, net::buffer(bytes.data() + i, 1), ec);
            }
        } else {
            net::write(socket, net::buffer(bytes.data(), bytes.size()), ec);
        }
        return !ec;
    }

    bool ConnectUpstream(unsigned short askedPort) {
        const unsigned short port =
            proxy_.options.upstreamPort ? proxy_.options.upstreamPort : askedPort;
        error_code ec;
        tcp::socket socket(proxy_.io);
        socket.connect({net::ip::make_address("127.0.0.1"), port}, ec);
        if (ec) return false;
        std::lock_guard lock(proxy_.mutex);
        upstream_ = std::move(socket);
        if (proxy_.stopping) ShutDownLocked();
        return true;
    }

    // Copies both ways until both sides have ended.
    void Relay(std::string_view pending) {
        if (!pending.empty()) Write(upstream_, pending);
        // Each Copy half-closes its destination when its source ends; that is what lets the other
        // direction finish and the join return.
        std::thread back([this] { Copy(upstream_, client_); });
        Copy(client_, upstream_);
        back.join();
    }

    static void Copy(tcp::socket& from, tcp::socket& to) {
        std::array<char, 16 * 1024> piece;
        error_code ec;
        for (;;) {
            // Any read error, end of stream included, ends the loop.
            const std::size_t n = from.read_some(net::buffer(piece), ec);
            if (ec) break;
            net::write(to, net::buffer(piece.data(), n), ec);
            if (ec) break;
        }
        to.shutdown(tcp::socket::shutdown_send, ec);
    }

    bool CredentialsAccepted(std::string_view user, std::string_view password) const {
        return user == proxy_.options.user && password == proxy_.options.password;
    }

    void ServeHttp() {
        boost::beast::flat_buffer buffer;
        http::request_parser<http::string_body> parser;
        // A body over 1 MiB makes the read fail, and the client gets no answer.
        parser.body_limit(1 << 20);
        error_code ec;
        http::read(client_, buffer, parser, ec);
        if (ec) return;
        const auto& request = parser.get();
        // Bytes the parser read beyond the message, such as a TLS hello the client sent right
        // after CONNECT without waiting.
        const std::string afterHead(static_cast<const char*>(buffer.data().data()), buffer.size());
        // Recorded before any option applies, so refused, dropped and stalled connections still
        // leave a record.
        Update([&](ProxyRecord& record) {
            record.method = std::string(request.method_string());
            record.target = std::string(request.target());
            for (const auto& field : request) {
                record.headers.emplace_back(std::string(field.name_string()),
                                            std::string(field.value()));
            }
            record.afterHead = request.method() == http::verb::connect ? afterHead : request.body();
        });
        const TestProxyOptions& options = proxy_.options;
        if (options.closeAtOnce) return;
        if (options.neverAnswer) return proxy_.WaitForStop();
        // Compares the whole Proxy-Authorization value: with user "a" and password "b" it must be
        // exactly "Basic YTpi".
        if (options.requireCredentials &&
            std::string(request[http::field::proxy_authorization]) !=
                "Basic " + Base64(options.user + ":" + options.password)) {
            Write(client_,
                  "HTTP/1.1 407 Proxy Authentication Required\r\n"
                  "Proxy-Authenticate: Basic realm=\"test\"\r\nContent-Length: 0\r\n\r\n");
            return;
        }
        if (!options.refusal.empty()) {
            Write(client_, options.refusal);
            return;
        }
        if (request.method() == http::verb::connect) {
            const std::string target(request.target());
            const auto colon = target.rfind(':');
            if (!ConnectUpstream(
                    static_cast<unsigned short>(std::stoi(target.substr(colon + 1))))) {
                Write(client_, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n");
                return;
            }
            Write(client_, options.tunnelAnswer);
            return Relay(afterHead);
        }
        Forward(request);
    }

    // An absolute-form request, passed on in origin form.
    void Forward(const http::request<http::string_body>& request) {
        const std::string target(request.target());
        constexpr std::string_view kScheme = "http://";
        const std::size_t hostStart = target.find(kScheme) == 0 ? kScheme.size() : 0;
        const std::size_t pathStart = target.find('/', hostStart);
        const std::string authority = target.substr(hostStart, pathStart - hostStart);
        const std::size_t colon = authority.rfind(':');
        const unsigned short port =
            colon == std::string::npos
                ? 80
                : static_cast<unsigned short>(std::stoi(authority.substr(colon + 1)));
        if (hostStart == 0 || !ConnectUpstream(port)) {
            Write(client_, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n");
            return;
        }
        // Headers keep their order, Host included. Relay writes the head and body upstream before
        // copying starts.
        std::string out = std::string(request.method_string()) + " " +
                          (pathStart == std::string::npos ? "/" : target.substr(pathStart)) +
                          " HTTP/1.1\r\n";
        for (const auto& field : request) {
            if (field.name() == http::field::proxy_authorization) continue;
            out.append(std::string(field.name_string())).append(": ");
            out.append(std::string(field.value())).append("\r\n");
        }
        out.append("\r\n").append(request.body());
        Relay(out);
    }

    // Reads exactly n bytes from the client.
    bool Read(std::string& out, std::size_t n) {
        out.assign(n, '\0');
        error_code ec;
        net::read(client_, net::buffer(out.data(), n), ec);
        return !ec;
    }

    void ServeSocks() {
        const TestProxyOptions& options = proxy_.options;
        std::string head, methods;
        // The greeting is version 5, a method count, then that many method bytes. Anything else
        // closes with no answer.
        if (!Read(head, 2) || head[0] != 5 || !Read(methods, static_cast<unsigned char>(head[1]))) {
            return;
        }
        Update([&](ProxyRecord& record) {
            record.offeredMethods.assign(methods.begin(), methods.end());
        });
        if (options.closeAtOnce) return;
        if (options.neverAnswer) return proxy_.WaitForStop();
        // RFC 1928 method 2 is username/password and 0 no authentication. A client not offering
        // the required one gets 0xFF, meaning no acceptable method.
        const char wanted = options.requireCredentials ? 2 : 0;
        if (methods.find(wanted) == std::string::npos) {
            Write(client_, std::string("\x05\xFF", 2));
            return;
        }
        Write(client_, std::string{5, wanted});
        if (options.requireCredentials) {
            std::string version, length, user, password;
            // RFC 1929 fields, recorded before the check so a rejected attempt still shows what
            // was sent.
            if (!Read(version, 1) || !Read(length, 1) ||
                !Read(user, static_cast<unsigned char>(length[0])) || !Read(length, 1) ||
                !Read(password, static_cast<unsigned char>(length[0]))) {
                return;
            }
            Update([&](ProxyRecord& record) {
                record.user = user;
                record.password = password;
            });
            if (version[0] != 1 || !CredentialsAccepted(user, password)) {
                Write(client_, std::string("\x01\x01", 2));
                return;
            }
            Write(client_, std::string("\x01\x00", 2));
        }
        std::string request, address, port;
        // Only version 5 with command 1, CONNECT, is served.
        if (!Read(request, 4) || request[0] != 5 || request[1] != 1) return;
        const int type = static_cast<unsigned char>(request[3]);
        if (type == 1) {
            if (!Read(address, 4)) return;
            address = net::ip::address_v4({static_cast<unsigned char>(address[0]),
                                           static_cast<unsigned char>(address[1]),
                                           static_cast<unsigned char>(address[2]),
                                           static_cast<unsigned char>(address[3])})
                          .to_string();
        } else if (type == 4) {
            if (!Read(address, 16)) return;
            net::ip::address_v6::bytes_type bytes;
            std::copy(address.begin(), address.end(), bytes.begin());
            address = net::ip::address_v6(bytes).to_string();
        } else if (type == 3) {
            std::string length;
            if (!Read(length, 1) || !Read(address, static_cast<unsigned char>(length[0]))) return;
        } else {
            return;
        }
        if (!Read(port, 2)) return;
        // The port arrives big-endian: bytes 0x1F 0x90 give 8080.
        const auto portNumber = static_cast<unsigned short>(
            static_cast<unsigned char>(port[0]) << 8 | static_cast<unsigned char>(port[1]));
        Update([&](ProxyRecord& record) {
            record.addressType = type;
            record.address = address;
            record.port = portNumber;
        });
        // A nonzero socksReply is sent without connecting; a failed upstream connect turns 0 into
        // 5.
        std::uint8_t reply = options.socksReply;
        if (reply == 0 && !ConnectUpstream(portNumber)) reply = 5;
        Write(client_,
              std::string{5, static_cast<char>(reply), 0, 1, 127, 0, 0, 1, port[0], port[1]});
        if (reply == 0) Relay({});
    }

    TestProxy::State& proxy_;
    tcp::socket client_;
    tcp::socket upstream_;
    std::size_t recordIndex_ = 0;
};

}  // namespace detail

// When Serve returns, the destructor takes the connection off the live list.
void TestProxy::State::ServeConnection(tcp::socket socket) {
    detail::ProxyConnection connection(*this, std::move(socket));
    connection.Serve();
}

void TestProxy::State::ShutDownConnectionsLocked() {
    for (detail::ProxyConnection* connection : live) connection->ShutDownLocked();
}

namespace {

bool HeaderNameIs(std::string_view a, std::string_view b) {
    return boost::beast::iequals(boost::beast::string_view(a.data(), a.size()),
                                 boost::beast::string_view(b.data(), b.size()));
}

}  // namespace

// The first match wins. An empty result means either no such header or an empty value.
std::string ProxyRecord::Header(std::string_view name) const {
    for (const auto& [fieldName, value] : headers) {
        if (HeaderNameIs(fieldName, name)) return value;
    }
    return {};
}

bool ProxyRecord::HasHeader(std::string_view name) const {
    for (const auto& field : headers) {
        if (HeaderNameIs(field.first, name)) return true;
    }
    return false;
}

TestProxy::TestProxy(TestProxyOptions options) : state_(std::make_shared<State>()) {
    state_->options = std::move(options);
    state_->Start();
}

TestProxy::~TestProxy() {
    state_->Stop();
}

unsigned short TestProxy::Port() const {
    return state_->Port();
}

std::string TestProxy::Url(std::string_view scheme) const {
    std::string name(scheme);
    // An empty scheme is chosen from the protocol.
    if (name.empty()) name = state_->options.protocol == ProxyProtocol::http ? "http" : "socks5";
    return name + "://127.0.0.1:" + std::to_string(Port());
}

std::vector<ProxyRecord> TestProxy::Records() const {
    std::lock_guard lock(state_->mutex);
    // A snapshot. Records of connections still in progress may be only partly filled.
    return state_->records;
}

}  // namespace velmora::testsupport
