/*
 * The HP-style HTTP client interface on Linux, over Boost.Asio and Beast. A listener owns an
 * io_context and the one thread that runs it. Each client belongs to a listener and has at most
 * one Connection at a time, created on that thread when the client starts. The Connection resolves
 * and connects, opens an HTTP CONNECT or SOCKS5 tunnel and a TLS session where needed, then
 * notifies onHandShake. HP_HttpClient_SendRequest composes the bytes on the caller's thread and
 * posts them. The reply's decoded body is streamed to onBody until onMessageComplete or onClose.
 * Settings sit under settingsMutex, shared flags are atomics, and `connection` stays on the I/O
 * thread.
 */
#include "http/HpSocket.h"

#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <array>
#include <atomic>
#include <boost/asio/connect.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <chrono>
#include <filesystem>
#include <future>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "http/ThreadCheck.h"
#include "http/detail/ListenerCallbacks.h"
#include "http/detail/RequestFraming.h"
#include "http/detail/ResponseHead.h"

namespace net = boost::asio;
namespace ssl = boost::asio::ssl;
namespace http = boost::beast::http;
using tcp = boost::asio::ip::tcp;
using boost::system::error_code;

namespace velmora::detail {
class Connection;

// The proxy as HP_Client_SetProxy checked it. HP_PROXY_NONE means connecting straight to the
// service. port is decimal text, the form the resolver is given.
struct ProxySettings {
    HP_ProxyKind kind = HP_PROXY_NONE;
    std::string host;
    std::string port;
    bool hasCredentials = false;
    std::string user;
    std::string password;
};
}  // namespace velmora::detail

// work keeps io.run() from returning while no operation is pending, so the thread waits for posted
// jobs instead of ending. Every Connection handler and notification runs on this thread.
struct HP_HttpClientListenerObject {
    net::io_context io;
    net::executor_work_guard<net::io_context::executor_type> work{io.get_executor()};
    velmora::detail::ListenerCallbacks callbacks;
    // Last, so that it starts after everything it uses exists.
    std::thread thread{[this] { io.run(); }};

    // Releasing the guard and stopping the context make io.run() return. The join must finish
    // before the members are destroyed, since the thread uses io. Jobs still queued are not run
    // after the stop.
    ~HP_HttpClientListenerObject() {
        work.reset();
        io.stop();
        thread.join();
    }
};

// tls is fixed at creation: an HTTPS client cannot start without an SSL context.
struct HP_HttpClientObject {
    HP_HttpClientObject(HP_HttpClientListenerObject& owner, bool speaksTls)
        : listener(owner), tls(speaksTls) {}

    HP_HttpClientListenerObject& listener;
    const bool tls;

    // Settings: written and read by the threads that call the C functions.
    std::mutex settingsMutex;
    std::shared_ptr<ssl::context> sslContext;
    velmora::detail::ProxySettings proxy;
    std::string hostHeader;
    // Through an HTTP proxy, a plain request's target is absolute: "http://host[:port]".
    std::string absoluteTargetPrefix;
    std::string proxyAuthorization;  // the header's value, or empty
    // Milliseconds, 0 for none. A Connection reads them each time it arms its deadline, so a
    // change applies from its next step.
    std::atomic<unsigned> connectLimit{0};
    std::atomic<unsigned> idleLimit{0};

    // Shared with the I/O thread.
    std::atomic<bool> started{false};        // a connection exists that has not ended
    std::atomic<bool> connected{false};      // ... and it has passed OnHandShake
    velmora::detail::ResponseHead response;  // published on the I/O thread
    // Each start takes the next id. A request posted for an id that is no longer the current
    // connection's is dropped.
    std::atomic<HP_CONNID> lastConnectionId{0};

    // I/O thread only.
    std::shared_ptr<velmora::detail::Connection> connection;

    // The client's own address is the sender value every notification carries.
    std::uintptr_t Sender() const { return reinterpret_cast<std::uintptr_t>(this); }
};

namespace velmora::detail {

ListenerCallbacks& CallbacksOf(HP_HttpClientListenerObject& listener) {
    return listener.callbacks;
}

ResponseHead& ResponseOf(HP_HttpClientObject& client) {
    return client.response;
}

namespace {

void AssertInIoThread(HP_HttpClientListenerObject& listener, const char* expectation) {
    if constexpr (kCheckThreads) {
        AssertThread(listener.io.get_executor().running_in_this_thread(), expectation);
    }
}

// For the calls that wait for the I/O thread, or end it: made there, they would wait for
// themselves.
void AssertOutsideIoThread(HP_HttpClientListenerObject& listener, const char* expectation) {
    if constexpr (kCheckThreads) {
        AssertThread(!listener.io.get_executor().running_in_this_thread(), expectation);
    }
}

// True for any IPv4 or IPv6 literal Asio accepts; a name fails to parse and gives false.
bool IsIpAddress(const std::string& host) {
    error_code ec;
    net::ip::make_address(host, ec);
    return !ec;
}

// Tested in order, so only errors that match none of the cases become HP_CLOSE_NETWORK.
// end_of_stream and partial_message belong to Beast's HTTP category but are caught first as an
// early close. Any other error of that category, found by comparing with bad_version's category,
// counts as a parse error.
HP_CloseCode CloseCodeFor(const error_code& ec) {
    if (ec == net::error::connection_refused) return HP_CLOSE_REFUSED;
    if (ec == net::error::connection_reset || ec == net::error::broken_pipe) return HP_CLOSE_RESET;
    if (ec == net::error::eof || ec == ssl::error::stream_truncated ||
        ec == http::error::end_of_stream || ec == http::error::partial_message) {
        return HP_CLOSE_EARLY;
    }
    if (ec == net::error::timed_out) return HP_CLOSE_TIMED_OUT;
    if (ec.category() == http::make_error_code(http::error::bad_version).category()) {
        return HP_CLOSE_PARSE_ERROR;
    }
    return HP_CLOSE_NETWORK;
}

// Base64 with '=' padding. Each turn packs up to three bytes into a 24-bit group and emits four
// digits, padding the ones with no byte behind them. Example: "ab" makes the group 0x616200, whose
// 6-bit digits are 24, 22 and 8, giving "YWI=".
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

// The Proxy-Authorization value for the proxy's credentials.
std::string BasicCredentials(const ProxySettings& proxy) {
    return "Basic " + Base64(proxy.user + ":" + proxy.password);
}

// "host:port", an IPv6 address in brackets.
std::string Authority(const std::string& host, const std::string& port) {
    // Any colon is taken to mark an IPv6 literal. Example: ::1 with port 443 gives "[::1]:443".
    if (host.find(':') != std::string::npos) return "[" + host + "]:" + port;
    return host + ":" + port;
}

std::string SocksReplyText(unsigned code) {
    static constexpr const char* kReplies[] = {
        "succeeded",           "general failure",       "connection not allowed by ruleset",
        "network unreachable", "host unreachable",      "connection refused",
        "TTL expired",         "command not supported", "address type not supported",
    };
    std::string text = "SOCKS5 reply " + std::to_string(code);
    // Codes 0 to 8 get a text from the table. Example: 5 gives "SOCKS5 reply 5: connection
    // refused", while 9 gives only "SOCKS5 reply 9".
    if (code < std::size(kReplies)) text.append(": ").append(kReplies[code]);
    return text;
}

}  // namespace

// One connection of a client, from start to its single OnClose. Lives on the listener's I/O thread;
// every completion handler holds it alive and does nothing once it has ended, so the client may
// be gone by the time late completions arrive.
class Connection : public std::enable_shared_from_this<Connection> {
public:
    // Resolver, socket and timer are bound to the listener's io_context, so all their handlers run
    // on its one thread and need no lock among themselves. host, port and proxy are the
    // connection's own values, so changing the client's settings does not affect a connection
    // already running.
    Connection(HP_HttpClientObject& client, HP_CONNID id, std::shared_ptr<ssl::context> context,
               std::string host, std::string port, ProxySettings proxy)
        : client_(client),
          id_(id),
          context_(std::move(context)),
          host_(std::move(host)),
          port_(std::move(port)),
          proxy_(std::move(proxy)),
          resolver_(client.listener.io),
          socket_(client.listener.io),
          deadline_(client.listener.io) {
        // A read takes at most the buffer's free room, and no less than 512 bytes: without room
        // of its own the buffer never grows, and a fast stream would come in 512 bytes (two or
        // three events) per read, each a body notification of its own. A TLS record holds 16 KB.
        buffer_.reserve(kReadRoom);
    }

    HP_CONNID Id() const { return id_; }

    // The connect time limit runs from here to OnHandShake: proxy, tunnel and TLS included.
    void Start() {
        ArmDeadline(client_.connectLimit);
        // No proxy: the service's own host and port are resolved and connected.
        if (proxy_.kind == HP_PROXY_NONE) return ResolveAndConnect(host_, port_);
        // A SOCKS5 proxy without "h" is sent an address, so the service's name is resolved here
        // first. An IP literal goes on as it is. socks5h and HTTP proxies are given the name
        // itself, so only the proxy is resolved.
        if (proxy_.kind == HP_PROXY_SOCKS5 && !IsIpAddress(host_)) return ResolveService();
        ResolveAndConnect(proxy_.host, proxy_.port);
    }

    // Runs on the I/O thread, posted by HP_HttpClient_SendRequest once the connection has passed
    // OnHandShake. A fresh parser is made ready before the write, and the idle limit starts
    // counting with it. request_ holds the bytes until the write completes, since async_write
    // keeps only a view of them.
    void Send(std::string request, bool headRequest) {
        request_ = std::move(request);
        headRequest_ = headRequest;
        StartResponse();
        ArmDeadline(client_.idleLimit);
        WithStream([this](auto& stream) {
            net::async_write(stream, net::buffer(request_),
                             [self = shared_from_this()](error_code ec, std::size_t) {
                                 if (self->ended_) return;
                                 if (ec) return self->End(CloseCodeFor(ec), ec.message());
                                 self->ReadMore();
                             });
        });
    }

    // Ends the connection and reports it, once.
    void End(HP_CloseCode code, const std::string& description) {
        if (ended_) return;
        ended_ = true;
        // This reference keeps the connection alive to the end of End: resetting
        // client_.connection below may drop its last owner.
        const auto self = shared_from_this();
        // Cancelling and closing make every pending operation complete with an error. Those
        // handlers find ended_ set and return without a second report.
        deadline_.cancel();
        resolver_.cancel();
        error_code ignored;
        socket_.close(ignored);
        // The client forgets the connection only while it is still its current one.
        if (client_.connection == self) client_.connection.reset();
        client_.connected = false;
        // Both are cleared before onClose, so a caller that learns of the close can start the
        // client again.
        client_.started = false;
        // The description's text lives only until End returns; onClose gets a pointer to it.
        Notify(client_.listener.callbacks.onClose, client_.Sender(), id_, std::uintptr_t{code},
               reinterpret_cast<std::uintptr_t>(description.c_str()));
    }

private:
    template <typename Fn, typename... Args>
    HP_HandleResult Notify(const std::atomic<Fn>& slot, Args... args) {
        AssertInIoThread(client_.listener, "notifications must run on the listener's I/O thread");
        // The routine is loaded at each call, so one set from another thread applies from the next
        // notification. An unset slot counts as HP_HR_OK, so the connection goes on.
        const Fn fn = slot.load();
        if (fn == nullptr) return HP_HR_OK;
        return fn(args...);
    }

    template <typename Fn>
    void WithStream(Fn&& fn) {
        // tls_ exists from the start of the TLS handshake. From then on, reads and writes go
        // through it rather than the bare socket.
        if (tls_) {
            fn(*tls_);
        } else {
            fn(socket_);
        }
    }

    // One timer covers both limits, counted from the last step that made progress. 0 means none.
    // A step only notes the time: setting the timer costs a system call, too much for every read
    // of a fast stream, so a running wait that finds progress since it began waits again.
    void ArmDeadline(unsigned milliseconds) {
        limit_ = std::chrono::milliseconds(milliseconds);
        lastProgress_ = net::steady_timer::clock_type::now();
        if (milliseconds == 0) {
            // The running wait's handler then sees limit_ at 0 and stops.
            deadline_.cancel();
        } else if (!waiting_) {
            // A wait already under way is left to run: its handler compares against the new
            // lastProgress_ and limit_ and waits again for the rest. Example: with 5000 ms, a wait
            // set at t=0 that finds progress at t=3000 wakes at 5000 and waits on until 8000.
            WaitForDeadline();
        }
    }

    void WaitForDeadline() {
        waiting_ = true;
        // The expiry counts from lastProgress_, not from now, so a renewed wait covers only what
        // is left of the limit.
        deadline_.expires_at(lastProgress_ + limit_);
        deadline_.async_wait([self = shared_from_this()](error_code) {
            // Also a cancelled wait looks again: the limit may have been set anew meanwhile.
            self->waiting_ = false;
            if (self->ended_ || self->limit_.count() == 0) return;
            if (self->lastProgress_ + self->limit_ > net::steady_timer::clock_type::now()) {
                return self->WaitForDeadline();
            }
            self->End(HP_CLOSE_TIMED_OUT, "time limit reached");
        });
    }

    void ResolveAndConnect(const std::string& host, const std::string& port) {
        // numeric_service: the port is always decimal text, so no service name is looked up. Any
        // resolution failure, for the service or the proxy alike, becomes HP_CLOSE_HOST_NOT_FOUND.
        resolver_.async_resolve(host, port, tcp::resolver::numeric_service,
                                [self = shared_from_this()](
                                    error_code ec, const tcp::resolver::results_type& endpoints) {
                                    if (self->ended_) return;
                                    if (ec) return self->End(HP_CLOSE_HOST_NOT_FOUND, ec.message());
                                    self->Connect(endpoints);
                                });
    }

    // For SOCKS5 without "h" the service's name is resolved here; its first address is the one
    // the proxy is asked for.
    void ResolveService() {
        resolver_.async_resolve(host_, port_, tcp::resolver::numeric_service,
                                [self = shared_from_this()](
                                    error_code ec, const tcp::resolver::results_type& endpoints) {
                                    if (self->ended_) return;
                                    if (ec || endpoints.empty()) {
                                        return self->End(
                                            HP_CLOSE_HOST_NOT_FOUND,
                                            ec ? ec.message() : "no address for the service");
                                    }
                                    // Only the first result is kept; SocksConnect sends it instead
                                    // of the name.
                                    self->serviceAddress_ = endpoints.begin()->endpoint().address();
                                    self->ResolveAndConnect(self->proxy_.host, self->proxy_.port);
                                });
    }

    void Connect(const tcp::resolver::results_type& endpoints) {
        // async_connect tries the resolved endpoints in turn until one accepts; when all fail, the
        // error is that of the last attempt.
        net::async_connect(socket_, endpoints,
                           [self = shared_from_this()](error_code ec, const tcp::endpoint&) {
                               if (self->ended_) return;
                               if (ec) return self->End(CloseCodeFor(ec), ec.message());
                               self->OpenTunnel();
                           });
    }

    void OpenTunnel() {
        switch (proxy_.kind) {
            case HP_PROXY_NONE:
                return TunnelOpen();
            // An HTTPS client tunnels through an HTTP proxy with CONNECT. A plain client is
            // connected at once, and its requests later carry the absolute target and credentials
            // that ComposeRequest adds.
            case HP_PROXY_HTTP:
                // A plain request goes to the proxy itself, in absolute form.
                return context_ ? SendConnect() : Connected();
            case HP_PROXY_SOCKS5:
            case HP_PROXY_SOCKS5H:
                return SocksGreet();
        }
    }

    // The byte stream reaches the service: TLS, when the client speaks it, runs inside.
    void TunnelOpen() {
        if (context_) return Handshake();
        Connected();
    }

    // A failure while the proxy is answering.
    void EndAtProxy(const error_code& ec) {
        const HP_CloseCode code = CloseCodeFor(ec);
        // An early close or reset, or an answer that is not HTTP, is the proxy's failure rather
        // than the service's. It is reported as HP_CLOSE_PROXY_BROKEN with its own text.
        if (code == HP_CLOSE_EARLY || code == HP_CLOSE_RESET) {
            return End(HP_CLOSE_PROXY_BROKEN, "the proxy closed the connection before answering");
        }
        if (code == HP_CLOSE_PARSE_ERROR) {
            return End(HP_CLOSE_PROXY_BROKEN, "the proxy's answer is not HTTP");
        }
        End(code, ec.message());
    }

    // Only the tunnel's own request goes to the proxy: no header or body of the service's.
    void SendConnect() {
        const std::string authority = Authority(host_, port_);
        // Example: host ::1 and port 8443 give "CONNECT [::1]:8443 HTTP/1.1" and the same
        // authority as Host.
        request_ = "CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n";
        if (proxy_.hasCredentials) {
            request_ += "Proxy-Authorization: " + BasicCredentials(proxy_) + "\r\n";
        }
        request_ += "\r\n";
        net::async_write(socket_, net::buffer(request_),
                         [self = shared_from_this()](error_code ec, std::size_t) {
                             if (self->ended_) return;
                             if (ec) return self->EndAtProxy(ec);
                             self->ReadConnectReply();
                         });
    }

    void ReadConnectReply() {
        // buffer_ is shared with the later reads of the service's response, which is why bytes
        // left after this head are checked below.
        connectReply_.emplace();
        // Any body a 2xx announces is not read: what follows its head is the tunnel.
        connectReply_->skip(true);
        http::async_read_header(
            socket_, buffer_, *connectReply_,
            [self = shared_from_this()](error_code ec, std::size_t) {
                if (self->ended_) return;
                if (ec) return self->EndAtProxy(ec);
                const unsigned status = self->connectReply_->get().result_int();
                // 407 has its own code, so missing or wrong credentials can be told from other
                // refusals. Any status outside 200 to 299 is a refusal with the status as its
                // text.
                if (status == 407) return self->End(HP_CLOSE_PROXY_AUTH, "HTTP 407");
                if (status < 200 || status > 299) {
                    return self->End(HP_CLOSE_PROXY_REFUSED, "HTTP " + std::to_string(status));
                }
                // The service speaks only after the client has: anything here is the proxy's.
                if (self->buffer_.size() > 0) {
                    return self->End(HP_CLOSE_PROXY_BROKEN,
                                     "the proxy sent data into the tunnel before it was used");
                }
                self->TunnelOpen();
            });
    }

    // Writes socksOut_, reads `replyBytes` into socksIn_, then runs next(*this).
    template <typename Next>
    void SocksStep(std::size_t replyBytes, Next next) {
        // socksOut_ must stay unchanged until the write completes; each step rebuilds it only
        // after the previous reply has arrived.
        net::async_write(socket_, net::buffer(socksOut_),
                         [self = shared_from_this(), replyBytes, next](error_code ec, std::size_t) {
                             if (self->ended_) return;
                             if (ec) return self->EndAtProxy(ec);
                             self->SocksRead(replyBytes, next);
                         });
    }

    template <typename Next>
    void SocksRead(std::size_t bytes, Next next) {
        // Reads exactly `bytes` into the front of socksIn_, over the previous reply. The largest
        // read, a 255-byte name plus its two port bytes, is 257, within the 258 bytes of socksIn_.
        net::async_read(socket_, net::buffer(socksIn_.data(), bytes),
                        [self = shared_from_this(), next](error_code ec, std::size_t) {
                            if (self->ended_) return;
                            if (ec) return self->EndAtProxy(ec);
                            next(*self);
                        });
    }

    void SocksGreet() {
        // No authentication, and user/password when there are credentials.
        socksOut_ = proxy_.hasCredentials ? std::vector<std::uint8_t>{5, 2, 0, 2}
                                          : std::vector<std::uint8_t>{5, 1, 0};
        SocksStep(2, [](Connection& c) { c.OnSocksMethod(); });
    }

    void OnSocksMethod() {
        if (socksIn_[0] != 5) return End(HP_CLOSE_PROXY_BROKEN, "the proxy's answer is not SOCKS5");
        if (socksIn_[1] == 0) return SocksConnect();
        // Method 2 is taken only if it was offered, that is, with credentials. 0xFF means the
        // proxy accepts none of the methods offered.
        if (socksIn_[1] == 2 && proxy_.hasCredentials) return SocksAuthenticate();
        if (socksIn_[1] == 0xFF) {
            return End(HP_CLOSE_PROXY_AUTH, "SOCKS5: no acceptable authentication method");
        }
        End(HP_CLOSE_PROXY_BROKEN, "the SOCKS5 proxy chose a method that was not offered");
    }

    // RFC 1929.
    void SocksAuthenticate() {
        // Sub-negotiation version 1, then user and password, each after a one-byte length.
        // HP_Client_SetProxy refuses either beyond 255 bytes for SOCKS, so the casts keep the full
        // length.
        socksOut_ = {1, static_cast<std::uint8_t>(proxy_.user.size())};
        socksOut_.insert(socksOut_.end(), proxy_.user.begin(), proxy_.user.end());
        socksOut_.push_back(static_cast<std::uint8_t>(proxy_.password.size()));
        socksOut_.insert(socksOut_.end(), proxy_.password.begin(), proxy_.password.end());
        // The answer is a version and a status; any status but 0 is a refusal.
        SocksStep(2, [](Connection& c) {
            if (c.socksIn_[1] != 0) {
                return c.End(HP_CLOSE_PROXY_AUTH, "SOCKS5: user name or password refused");
            }
            c.SocksConnect();
        });
    }

    void SocksConnect() {
        // Version 5, command 1 (connect), a reserved 0, then the address: type 1 with four IPv4
        // bytes, type 4 with sixteen IPv6 bytes, or type 3 with a length byte and a name for the
        // proxy to resolve.
        socksOut_ = {5, 1, 0};
        // serviceAddress_ is set only for SOCKS5 with a name. An IP literal is sent as an address
        // for either kind, and socks5h with a name sends the name.
        std::optional<net::ip::address> address = serviceAddress_;
        if (!address && IsIpAddress(host_)) address = net::ip::make_address(host_);
        if (address && address->is_v4()) {
            const auto bytes = address->to_v4().to_bytes();
            socksOut_.push_back(1);
            socksOut_.insert(socksOut_.end(), bytes.begin(), bytes.end());
        } else if (address) {
            const auto bytes = address->to_v6().to_bytes();
            socksOut_.push_back(4);
            socksOut_.insert(socksOut_.end(), bytes.begin(), bytes.end());
        } else if (host_.size() > 255) {
            return End(HP_CLOSE_HOST_NOT_FOUND, "the name is too long for SOCKS5");
        } else {
            socksOut_.push_back(3);
            socksOut_.push_back(static_cast<std::uint8_t>(host_.size()));
            socksOut_.insert(socksOut_.end(), host_.begin(), host_.end());
        }
        // The port is sent high byte first. Example: 8443 is sent as 0x20 and 0xFB.
        const unsigned port = static_cast<unsigned>(std::stoul(port_));
        socksOut_.push_back(static_cast<std::uint8_t>(port >> 8));
        socksOut_.push_back(static_cast<std::uint8_t>(port & 0xFF));
        // Version, reply, reserved, address type; the bound address follows.
        SocksStep(4, [](Connection& c) { c.OnSocksReply(); });
    }

    void OnSocksReply() {
        if (socksIn_[0] != 5) return End(HP_CLOSE_PROXY_BROKEN, "the proxy's answer is not SOCKS5");
        if (socksIn_[1] != 0) return End(HP_CLOSE_PROXY_REFUSED, SocksReplyText(socksIn_[1]));
        const auto tunnelOpen = [](Connection& c) { c.TunnelOpen(); };
        // After version, reply, reserved and type, the bound address and port are read and
        // dropped, at a length the type decides: 4 + 2 bytes for IPv4, 16 + 2 for IPv6.
        switch (socksIn_[3]) {
            case 1:
                return SocksRead(4 + 2, tunnelOpen);
            case 4:
                return SocksRead(16 + 2, tunnelOpen);
            case 3:
                // A name comes with a length byte first: one read gets it, a second reads the name
                // and the two port bytes.
                return SocksRead(1, [tunnelOpen](Connection& c) {
                    c.SocksRead(std::size_t{c.socksIn_[0]} + 2, tunnelOpen);
                });
            default:
                return End(HP_CLOSE_PROXY_BROKEN, "the proxy's answer is not SOCKS5");
        }
    }

    void Handshake() {
        // tls_ wraps the connected socket by reference, so TLS runs inside any tunnel opened on
        // it.
        tls_.emplace(socket_, *context_);
        SSL* ssl = tls_->native_handle();
        // An IP literal is matched against the certificate's addresses. A name is sent as SNI and
        // matched against the certificate's names. The match is checked only when the context
        // verifies the peer.
        if (IsIpAddress(host_)) {
            X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), host_.c_str());
        } else {
            SSL_set_tlsext_host_name(ssl, host_.c_str());
            SSL_set1_host(ssl, host_.c_str());
        }
        tls_->async_handshake(ssl::stream_base::client, [self = shared_from_this()](error_code ec) {
            if (self->ended_) return;
            if (!ec) return self->Connected();
            // When the failure comes from certificate verification, the verify result names why,
            // and the close is HP_CLOSE_CERTIFICATE; any other failure is HP_CLOSE_TLS.
            const long verification = SSL_get_verify_result(self->tls_->native_handle());
            if (verification != X509_V_OK) {
                return self->End(HP_CLOSE_CERTIFICATE, X509_verify_cert_error_string(verification));
            }
            self->End(HP_CLOSE_TLS, ec.message());
        });
    }

    void Connected() {
        // The connect limit ends here: until a request is sent, the connection has no time limit.
        ArmDeadline(0);
        // Set before the notification, so a request sent from inside onHandShake is accepted. Any
        // result other than HP_HR_OK from the routine ends the connection.
        client_.connected = true;
        if (Notify(client_.listener.callbacks.onHandShake, client_.Sender(), id_) != HP_HR_OK) {
            End(HP_CLOSE_ABORTED, "stopped by the handshake notification");
        }
    }

    // A fresh parser for the next response on the connection: the first, or the one after an
    // interim response.
    void StartResponse() {
        parser_.emplace();
        // A streamed reply has no natural size limit. (Not boost::none: Boost 1.74 compares a
        // Content-Length against an empty limit as exceeding it.)
        parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
        // A reply to HEAD has a head only: skip keeps the parser from waiting for the body its
        // Content-Length announces.
        parser_->skip(headRequest_);
        // Each response, interim ones included, has its own coding checked.
        codingChecked_ = false;
        OfferPiece();
    }

    // The whole of piece_ as room for the decoded body.
    void OfferPiece() {
        auto& body = parser_->get().body();
        // The parser lowers body.size by what it decodes, so piece_.size() minus the remaining
        // size is the amount decoded, which OnRead relies on.
        body.data = piece_.data();
        body.size = piece_.size();
        body.more = true;
    }

    // An informational response (RFC 9110 section 15.2) comes before the final one and has no
    // body. 101 Switching Protocols is final: after it the connection speaks something else.
    bool IsInterim() const {
        // A head still arriving is never taken for an interim one.
        if (!parser_->is_header_done()) return false;
        const unsigned status = parser_->get().result_int();
        return status >= 100 && status < 200 && status != 101;
    }

    // The codings of the body other than identity, as a short printable text, or empty when the
    // body needs none. Several Content-Encoding fields make one list.
    std::string ForeignContentCoding() const {
        std::string codings;
        for (const auto& field : parser_->get()) {
            if (field.name() != http::field::content_encoding) continue;
            const boost::beast::string_view value = field.value();
            std::size_t at = 0;
            // Each value is split on commas and its blanks trimmed, skipping "identity". Example:
            // "gzip, identity" and a second field "br" give "gzip, br".
            while (at <= value.size()) {
                std::size_t comma = value.find(',', at);
                if (comma == boost::beast::string_view::npos) comma = value.size();
                boost::beast::string_view coding = value.substr(at, comma - at);
                while (!coding.empty() && (coding.front() == ' ' || coding.front() == '\t')) {
                    coding.remove_prefix(1);
                }
                while (!coding.empty() && (coding.back() == ' ' || coding.back() == '\t')) {
                    coding.remove_suffix(1);
                }
                if (!coding.empty() && !boost::beast::iequals(coding, "identity")) {
                    if (!codings.empty()) codings += ", ";
                    codings.append(coding.data(), coding.size());
                }
                at = comma + 1;
            }
        }
        // The text comes from the network and ends up in front of the user: only what a coding's
        // name is made of, and not much of it.
        constexpr std::size_t kMaxShown = 40;
        for (char& c : codings) {
            const bool shown =
                (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                std::string_view("!#$%&'*+-.^_`|~, ").find(c) != std::string_view::npos;
            // Bytes outside the allowed set become '?'. A list longer than 40 characters is cut to
            // its first 40 plus "...".
            if (!shown) c = '?';
        }
        if (codings.size() > kMaxShown) codings = codings.substr(0, kMaxShown) + "...";
        return codings;
    }

    void ReadMore() {
        // The previous notification has already used piece_, so the whole of it is offered again.
        // The idle limit counts anew from this read.
        OfferPiece();
        ArmDeadline(client_.idleLimit);
        WithStream([this](auto& stream) {
            http::async_read_some(
                stream, buffer_, *parser_,
                [self = shared_from_this()](error_code ec, std::size_t) { self->OnRead(ec); });
        });
    }

    // A read hands over one step of the parser: a chunk header, or the data of one chunk. What
    // else has already arrived is parsed here too, so one body notification carries it all; a
    // service that sends each event in a chunk of its own would otherwise cost a notification
    // and a read per event. Parsing stops where the received bytes end, never waiting for more.
    void ParseReceived(error_code& ec) {
        // The loop stops on an error, at the message's end, when nothing is buffered, or when
        // piece_ is full. Bytes that do not fit stay in buffer_ for the next round.
        while (!ec && !parser_->is_done() && buffer_.size() > 0 && parser_->get().body().size > 0) {
            const std::size_t used = parser_->put(buffer_.data(), ec);
            buffer_.consume(used);
            // need_more means the buffered bytes ended mid-element, and need_buffer that piece_ is
            // full; neither is a failure here.
            if (ec == http::error::need_more || ec == http::error::need_buffer) ec = {};
            // A put that takes nothing would otherwise loop forever.
            if (used == 0) break;
        }
    }

    void OnRead(error_code ec) {
        if (ended_) return;
        // need_buffer means piece_ filled up: its contents go out below, and the next read offers
        // room again.
        if (ec == http::error::need_buffer) ec = {};
        ParseReceived(ec);
        // What follows an interim response may already be here.
        while (!ec && IsInterim()) {
            StartResponse();
            ParseReceived(ec);
        }
        // Published once per start, for the first final head; Status() 0 means nothing has been
        // published yet.
        if (parser_->is_header_done() && client_.response.Status() == 0 && !IsInterim()) {
            const auto contentType = parser_->get()[http::field::content_type];
            client_.response.Publish(static_cast<unsigned short>(parser_->get().result_int()),
                                     {contentType.data(), contentType.size()});
        }
        // Example: with 16384 bytes of room, if 15384 are left after parsing, then decoded is
        // 1000.
        const std::size_t decoded = piece_.size() - parser_->get().body().size;
        if (parser_->is_header_done() && !IsInterim() && !codingChecked_) {
            codingChecked_ = true;
            // A non-identity coding ends the connection only when the response has a body. A reply
            // to HEAD passes, since its parse is done with nothing decoded. The close's
            // description is the list of codings.
            const bool hasBody = decoded > 0 || !parser_->is_done();
            if (std::string coding = ForeignContentCoding(); hasBody && !coding.empty()) {
                return End(HP_CLOSE_ENCODED, coding);
            }
        }
        // Body parsed before an error is still handed over first. onBody gets piece_'s address and
        // the decoded size, valid only during the call, since the next read reuses piece_.
        if (decoded > 0 && Notify(client_.listener.callbacks.onBody, client_.Sender(), id_,
                                  reinterpret_cast<std::uintptr_t>(piece_.data()),
                                  std::uintptr_t{decoded}) != HP_HR_OK) {
            return End(HP_CLOSE_ABORTED, "stopped by the body notification");
        }
        if (ec) {
            const HP_CloseCode code = CloseCodeFor(ec);
            // A parse error is also reported through onParseError, with Beast's error value and
            // text, before onClose.
            if (code == HP_CLOSE_PARSE_ERROR) {
                const std::string description = ec.message();
                Notify(client_.listener.callbacks.onParseError, client_.Sender(), id_,
                       static_cast<std::uintptr_t>(ec.value()),
                       reinterpret_cast<std::uintptr_t>(description.c_str()));
            }
            return End(code, ec.message());
        }
        if (parser_->is_done()) {
            // The connection stays open, unread, until the client is stopped.
            ArmDeadline(0);
            Notify(client_.listener.callbacks.onMessageComplete, client_.Sender(), id_);
            return;
        }
        ReadMore();
    }

    HP_HttpClientObject& client_;
    const HP_CONNID id_;
    const std::shared_ptr<ssl::context> context_;  // null for plain HTTP
    const std::string host_;
    const std::string port_;
    const ProxySettings proxy_;
    std::optional<net::ip::address> serviceAddress_;  // SOCKS5: the service's, resolved here
    // A member, so it outlives the asynchronous read of the proxy's answer.
    std::optional<http::response_parser<http::empty_body>> connectReply_;
    std::vector<std::uint8_t> socksOut_;
    std::array<std::uint8_t, 256 + 2> socksIn_{};
    tcp::resolver resolver_;
    tcp::socket socket_;
    // Declared after socket_, so it is destroyed first and never outlives the socket it refers to.
    std::optional<ssl::stream<tcp::socket&>> tls_;
    net::steady_timer deadline_;
    std::string request_;
    static constexpr std::size_t kReadRoom = 32 * 1024;  // buffer_'s own room, two TLS records
    boost::beast::flat_buffer buffer_;
    std::optional<http::response_parser<http::buffer_body>> parser_;
    // Room for decoded body: at most 16 KB goes out per onBody.
    std::array<char, 16 * 1024> piece_;
    std::chrono::milliseconds limit_{0};
    net::steady_timer::time_point lastProgress_;
    bool waiting_ = false;        // a wait on deadline_ is under way
    bool headRequest_ = false;    // the response has no body whatever its head says
    bool codingChecked_ = false;  // the current response's content coding has been looked at
    // Set once, by End; every handler returns at once when it finds it set.
    bool ended_ = false;
};

namespace {

bool OnIoThread(const HP_HttpClientObject& client) {
    return client.listener.io.get_executor().running_in_this_thread();
}

// Runs fn on the client's I/O thread and returns when it has run.
template <typename Fn>
void RunOnIoThread(HP_HttpClientObject& client, Fn fn) {
    // On the I/O thread fn runs at once: waiting there for a posted job would never end.
    if (OnIoThread(client)) return fn();
    // done and fn live on this stack; the wait below keeps them alive until the posted job has
    // run.
    std::promise<void> done;
    net::post(client.listener.io, [&] {
        fn();
        done.set_value();
    });
    done.get_future().wait();
}

HP_HttpClient CreateClient(HP_HttpClientListener listener, bool tls) {
    if (listener == nullptr) return nullptr;
    AssertOutsideIoThread(*listener, "clients must not be created inside a notification");
    // nothrow new: an allocation failure gives nullptr rather than an exception across the C
    // interface.
    return new (std::nothrow) HP_HttpClientObject(*listener, tls);
}

void DestroyClient(HP_HttpClient client) {
    if (client == nullptr) return;
    AssertOutsideIoThread(client->listener, "clients must not be destroyed inside a notification");
    // Stop waits on the I/O thread until the connection has ended and reported its close. Its
    // later completions find it ended and do not touch the freed client.
    HP_Client_Stop(client);
    delete client;
}

bool IsAnyAddress(const char* address) {
    const std::string_view text = address ? address : "";
    // Only the default binding is supported: a null, empty or wildcard address.
    return text.empty() || text == "0.0.0.0" || text == "::";
}

// The request's bytes, or nothing when a part of it could break its framing.
// Through an HTTP proxy the target is absolute (targetPrefix "http://host[:port]") and the
// proxy's credentials travel with it.
std::optional<std::string> ComposeRequest(std::string_view method, std::string_view path,
                                          const std::string& hostHeader,
                                          const std::string& targetPrefix,
                                          const std::string& proxyAuthorization,
                                          const HP_THeader* headers, int headerCount,
                                          const std::uint8_t* body, int length) {
    // The method must be a token, and the path non-empty with no space or control character, so
    // neither can end the request line early.
    if (!IsToken(method) || path.empty() || !IsFieldText(path, false)) return std::nullopt;
    std::string out;
    out.append(method).append(" ").append(targetPrefix).append(path).append(" HTTP/1.1\r\n");
    if (!proxyAuthorization.empty()) {
        out.append("Proxy-Authorization: ").append(proxyAuthorization).append("\r\n");
    }
    bool hasHost = false;
    bool hasLength = false;
    bool hasAcceptEncoding = false;
    for (int i = 0; i < headerCount; ++i) {
        const boost::beast::string_view name = headers[i].name ? headers[i].name : "";
        const std::string_view value = headers[i].value ? headers[i].value : "";
        // A header without a name is skipped; a null value is sent empty.
        if (name.empty()) continue;
        // One bad header name or value refuses the whole request.
        if (!IsToken({name.data(), name.size()}) || !IsFieldText(value, true)) return std::nullopt;
        // The caller's own Host, Accept-Encoding and framing headers, in any case, take the place
        // of the ones added below.
        hasHost = hasHost || boost::beast::iequals(name, "Host");
        hasAcceptEncoding = hasAcceptEncoding || boost::beast::iequals(name, "Accept-Encoding");
        hasLength = hasLength || boost::beast::iequals(name, "Content-Length") ||
                    boost::beast::iequals(name, "Transfer-Encoding");
        out.append(name.data(), name.size()).append(": ").append(value).append("\r\n");
    }
    if (!hasHost) out.append("Host: ").append(hostHeader).append("\r\n");
    // Without it a server may use any content coding, and none is decoded here.
    if (!hasAcceptEncoding) out.append("Accept-Encoding: identity\r\n");
    // POST, PUT and PATCH always carry a length, "Content-Length: 0" for an empty body; other
    // methods carry one only when they have a body.
    const bool bodyExpected = method == "POST" || method == "PUT" || method == "PATCH";
    if (!hasLength && (length > 0 || bodyExpected)) {
        out.append("Content-Length: ").append(std::to_string(length)).append("\r\n");
    }
    out.append("\r\n");
    if (length > 0) out.append(reinterpret_cast<const char*>(body), length);
    return out;
}

}  // namespace
}  // namespace velmora::detail

using namespace velmora::detail;

extern "C" {

HP_HttpClientListener Create_HP_HttpClientListener() {
    // The constructor starts the I/O thread; any exception, a thread that cannot start among them,
    // gives nullptr.
    try {
        return new HP_HttpClientListenerObject;
    } catch (...) {
        return nullptr;
    }
}

void Destroy_HP_HttpClientListener(HP_HttpClientListener listener) {
    if (listener == nullptr) return;
    AssertOutsideIoThread(*listener, "a listener must not be destroyed on its own I/O thread");
    // The destructor joins the I/O thread, so this cannot run there.
    delete listener;
}

HP_HttpClient Create_HP_HttpsClient(HP_HttpClientListener listener) {
    return CreateClient(listener, true);
}

HP_HttpClient Create_HP_HttpClient(HP_HttpClientListener listener) {
    return CreateClient(listener, false);
}

void Destroy_HP_HttpsClient(HP_HttpClient client) {
    DestroyClient(client);
}

void Destroy_HP_HttpClient(HP_HttpClient client) {
    DestroyClient(client);
}

bool HP_SSLClient_SetupSSLContext(HP_HttpClient client, int verifyMode, const char* pemCertFile,
                                  const char* pemKeyFile, const char* keyPassword,
                                  const char* caPemCertFileOrPath) {
    if (client == nullptr || !client->tls) return false;
    // A whole new context is built and installed only when every step has succeeded, so a failure
    // keeps the earlier one. The first error skips the later steps. TLS 1.2 is the lowest version
    // allowed.
    try {
        auto context = std::make_shared<ssl::context>(ssl::context::tls_client);
        SSL_CTX_set_min_proto_version(context->native_handle(), TLS1_2_VERSION);
        error_code ec;
        // Only the HP_SSL_VM_PEER bit counts: set, the server's certificate is verified; unset,
        // nothing is.
        context->set_verify_mode(verifyMode & HP_SSL_VM_PEER ? ssl::verify_peer : ssl::verify_none,
                                 ec);
        if (!ec && caPemCertFileOrPath && *caPemCertFileOrPath) {
            // A CA directory is added as a lookup path and a file is loaded as a bundle. Without
            // either, the system's default paths are used.
            if (std::filesystem::is_directory(caPemCertFileOrPath)) {
                context->add_verify_path(caPemCertFileOrPath, ec);
            } else {
                context->load_verify_file(caPemCertFileOrPath, ec);
            }
        } else if (!ec) {
            context->set_default_verify_paths(ec);
        }
        if (!ec && keyPassword) {
            // The callback holds its own copy of keyPassword, so the caller's string need not
            // outlive this call.
            context->set_password_callback(
                [password = std::string(keyPassword)](std::size_t, ssl::context::password_purpose) {
                    return password;
                });
        }
        if (!ec && pemCertFile && *pemCertFile)
            context->use_certificate_chain_file(pemCertFile, ec);
        if (!ec && pemKeyFile && *pemKeyFile) {
            context->use_private_key_file(pemKeyFile, ssl::context::pem, ec);
        }
        if (ec) return false;
        std::lock_guard lock(client->settingsMutex);
        // A connection already running keeps the context it was given; this one applies from the
        // next start.
        client->sslContext = std::move(context);
        return true;
    } catch (...) {
        return false;
    }
}

void HP_SSLClient_CleanupSSLContext(HP_HttpClient client) {
    if (client == nullptr) return;
    std::lock_guard lock(client->settingsMutex);
    // A running connection keeps its own reference. Until a new context is set, an HTTPS client
    // refuses to start.
    client->sslContext.reset();
}

void HP_Client_SetTimeLimits(HP_HttpClient client, unsigned connectMilliseconds,
                             unsigned idleMilliseconds) {
    if (client == nullptr) return;
    // Atomic stores without the lock: each applies when a connection next arms its deadline.
    client->connectLimit = connectMilliseconds;
    client->idleLimit = idleMilliseconds;
}

bool HP_Client_SetProxy(HP_HttpClient client, int kind, const char* host, unsigned short port,
                        const char* user, const char* password) {
    if (client == nullptr) return false;
    ProxySettings proxy;
    // HP_PROXY_NONE stores empty settings, which removes the proxy.
    if (kind != HP_PROXY_NONE) {
        if (kind != HP_PROXY_HTTP && kind != HP_PROXY_SOCKS5 && kind != HP_PROXY_SOCKS5H) {
            return false;
        }
        if (host == nullptr || *host == '\0' || port == 0) return false;
        proxy.kind = static_cast<HP_ProxyKind>(kind);
        proxy.host = host;
        proxy.port = std::to_string(port);
        // Either pointer set means credentials, so a user without a password is sent with an empty
        // password.
        proxy.hasCredentials = user != nullptr || password != nullptr;
        proxy.user = user ? user : "";
        proxy.password = password ? password : "";
        const bool socks = kind != HP_PROXY_HTTP;
        // The host may hold no space or control character, and user and password no control
        // character, since they go into a header line. SOCKS5 sends each of the two after a single
        // length byte, hence 255.
        if (!IsFieldText(proxy.host, false) || !IsFieldText(proxy.user, true) ||
            !IsFieldText(proxy.password, true) ||
            (socks && (proxy.user.size() > 255 || proxy.password.size() > 255))) {
            return false;
        }
    }
    std::lock_guard lock(client->settingsMutex);
    // A running connection keeps the settings it started with.
    client->proxy = std::move(proxy);
    return true;
}

bool HP_Client_StartWithBindAddressAndLocalPort(HP_HttpClient client, const char* remoteAddress,
                                                unsigned short port, bool asyncConnect,
                                                const char* bindAddress, unsigned short localPort) {
    // Only asynchronous connects from any local address and port are supported; every other
    // request is refused.
    if (client == nullptr || remoteAddress == nullptr || *remoteAddress == '\0' || !asyncConnect ||
        !IsAnyAddress(bindAddress) || localPort != 0) {
        return false;
    }
    // exchange claims the client, so a second start while a connection exists returns false. Each
    // failure below gives the claim back.
    if (client->started.exchange(true)) return false;
    std::shared_ptr<ssl::context> context;
    ProxySettings proxy;
    {
        std::lock_guard lock(client->settingsMutex);
        if (client->tls && !client->sslContext) {
            client->started = false;
            return false;
        }
        context = client->sslContext;
        proxy = client->proxy;
        // Example: example.com on port 8080 of a plain client gives Host "example.com:8080"; port
        // 80 gives "example.com".
        const bool defaultPort = port == (client->tls ? 443 : 80);
        client->hostHeader = remoteAddress;
        if (!defaultPort) client->hostHeader += ":" + std::to_string(port);
        // Absolute form is used only for plain HTTP through an HTTP proxy; an HTTPS client tunnels
        // and sends origin-form targets.
        const bool absoluteForm = proxy.kind == HP_PROXY_HTTP && !client->tls;
        client->absoluteTargetPrefix = absoluteForm ? "http://" + client->hostHeader : "";
        client->proxyAuthorization =
            absoluteForm && proxy.hasCredentials ? BasicCredentials(proxy) : "";
    }
    // Cleared before the new connection can publish, so Status() reads 0 until its response head
    // arrives.
    client->response.Clear();
    // Taken on the caller's thread, so SendRequest can tie its posted job to this connection.
    const HP_CONNID id = ++client->lastConnectionId;
    try {
        // The Connection is made on the I/O thread, the only one that touches client->connection.
        // If post throws, the claim is released.
        net::post(client->listener.io, [client, id, context, host = std::string(remoteAddress),
                                        service = std::to_string(port),
                                        proxy = std::move(proxy)]() mutable {
            client->connection =
                std::make_shared<Connection>(*client, id, context, host, service, std::move(proxy));
            client->connection->Start();
        });
    } catch (...) {
        client->started = false;
        return false;
    }
    return true;
}

bool HP_Client_Stop(HP_HttpClient client) {
    if (client == nullptr) return false;
    // Waits until End has run on the I/O thread, onClose with HP_CLOSE_STOPPED included. Without a
    // connection, it only waits for the queue to reach the job.
    RunOnIoThread(*client, [client] {
        if (client->connection) client->connection->End(HP_CLOSE_STOPPED, "");
    });
    return true;
}

bool HP_HttpClient_SendRequest(HP_HttpClient client, const char* method, const char* path,
                               const HP_THeader headers[], int headerCount,
                               const std::uint8_t* body, int length) {
    if (client == nullptr || method == nullptr || path == nullptr || headerCount < 0 ||
        (headerCount > 0 && headers == nullptr) || length < 0 || (length > 0 && body == nullptr) ||
        !client->connected) {
        return false;
    }
    std::string hostHeader, targetPrefix, proxyAuthorization;
    {
        // Copied under the lock, so the request is composed from one consistent set of settings.
        std::lock_guard lock(client->settingsMutex);
        hostHeader = client->hostHeader;
        targetPrefix = client->absoluteTargetPrefix;
        proxyAuthorization = client->proxyAuthorization;
    }
    std::optional<std::string> request =
        ComposeRequest(method, path, hostHeader, targetPrefix, proxyAuthorization, headers,
                       headerCount, body, length);
    if (!request) return false;
    const bool headRequest = std::string_view(method) == "HEAD";
    // If that connection has ended, or another has replaced it, by the time the job runs, the
    // request is dropped without notice: true means only that it was queued.
    const HP_CONNID id = client->lastConnectionId;
    net::post(client->listener.io,
              [client, id, headRequest, request = std::move(*request)]() mutable {
                  if (client->connection && client->connection->Id() == id) {
                      client->connection->Send(std::move(request), headRequest);
                  }
              });
    return true;
}

bool HP_HttpClientListener_InIoThread(HP_HttpClientListener listener) {
    // True only on the listener's own I/O thread, for example inside a notification.
    return listener && listener->io.get_executor().running_in_this_thread();
}

}  // extern "C"
