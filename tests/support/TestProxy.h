#pragma once
// An HTTP or SOCKS5 proxy inside the test process, on 127.0.0.1 at a free port, that records what
// it was sent and can refuse or misbehave.
//
// HTTP: CONNECT opens a tunnel; a request in absolute form ("POST http://host:port/path") is passed
// on in origin form, without Proxy-Authorization, and the answer relayed until the service closes.
// SOCKS5 (RFC 1928, with RFC 1929 user/password) opens a tunnel. Every name is taken to mean
// 127.0.0.1: the proxy resolves nothing, so tests may use names no resolver knows.
//
// Each connection is served on a thread of its own; the destructor shuts every connection down
// and joins. Every wait is bounded by the proxy's stop and by kLongestWait.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/TestServer.h"

namespace velmora::testsupport {

enum class ProxyProtocol { http, socks5 };

struct TestProxyOptions {
    ProxyProtocol protocol = ProxyProtocol::http;
    // Credentials the proxy demands (Basic, or RFC 1929); none when requireCredentials is false.
    bool requireCredentials = false;
    std::string user;
    std::string password;
    // HTTP: when set, every request is answered with these bytes and the connection closed.
    std::string refusal;
    // HTTP: the answer that opens a CONNECT tunnel.
    std::string tunnelAnswer = "HTTP/1.1 200 Connection established\r\n\r\n";
    // SOCKS5: the reply code to the connect request; 0 opens the tunnel.
    std::uint8_t socksReply = 0;
    // Close as soon as the request (HTTP) or the greeting (SOCKS5) has arrived.
    bool closeAtOnce = false;
    // Read the request or greeting, then say nothing until the proxy stops.
    bool neverAnswer = false;
    // Write every answer of the proxy's own one byte at a time, so that the client meets every
    // split position.
    bool bytewise = false;
    // Tunnel to this port on 127.0.0.1 whatever was asked for; 0: the port asked for.
    unsigned short upstreamPort = 0;
};

// What one connection sent the proxy before it opened the way, or was refused.
struct ProxyRecord {
    // HTTP.
    std::string method;
    std::string target;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string afterHead;  // bytes that came with or after the head, before the proxy answered
    // SOCKS5.
    std::vector<std::uint8_t> offeredMethods;
    std::string user;
    std::string password;
    int addressType = 0;  // 1 IPv4, 3 name, 4 IPv6
    std::string address;  // dotted or colon form, or the name
    unsigned short port = 0;

    // The first value of a header, by name in any case; empty when absent.
    std::string Header(std::string_view name) const;
    bool HasHeader(std::string_view name) const;
};

class TestProxy {
public:
    explicit TestProxy(TestProxyOptions options);
    ~TestProxy();
    TestProxy(const TestProxy&) = delete;
    TestProxy& operator=(const TestProxy&) = delete;

    unsigned short Port() const;
    // "http://127.0.0.1:<port>" or "socks5://127.0.0.1:<port>"; scheme given to override.
    std::string Url(std::string_view scheme = {}) const;
    // One record per connection, in arrival order.
    std::vector<ProxyRecord> Records() const;

    struct State;  // shared with the connection threads

private:
    std::shared_ptr<State> state_;
};

}  // namespace velmora::testsupport
