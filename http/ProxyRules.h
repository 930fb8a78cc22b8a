#pragma once
// Proxies as users write them: the proxy URL, and the list of hosts that go direct.
//
// Pure functions over ASCII text; nothing here touches the network or the environment.
//
// A proxy URL is [scheme://][user[:password]@]host[:port][/]. The schemes are http (also when
// none is given), socks5 (the client resolves the service's name) and socks5h (the proxy does);
// the port is 1080 when absent, as curl has it. User and password are percent-decoded.
//
// A bypass list (no_proxy) follows curl: entries separated by commas or blanks; "*" matches every
// host; a name matches itself and every subdomain, whole labels only and in any case, with or
// without a leading "." (or "*."); an IPv4 or IPv6 address or CIDR range matches addresses. An
// entry may end in ":port" (an IPv6 address then in brackets) and then matches that port only.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

enum class ProxyKind { http, socks5, socks5h };

struct ProxyServer {
    ProxyKind kind = ProxyKind::http;
    std::string host;  // a name or an address; an IPv6 address without brackets
    std::uint16_t port = 1080;
    bool hasCredentials = false;  // the URL had a user part, maybe with an empty password
    std::string user;             // percent-decoded
    std::string password;         // percent-decoded; never shown
};

// The proxy the URL names; nothing when it is unusable (another scheme, no host, a bad port, a
// path, a zero byte or control character after decoding).
[[nodiscard]] std::optional<ProxyServer> ParseProxyUrl(std::string_view url);

// The URL as it may be shown to the user: the password, and anything after the host's port, left
// out. Also for text ParseProxyUrl refuses, so that a mistyped URL can be named in a notice.
[[nodiscard]] std::string ProxyUrlForDisplay(std::string_view url);

// True when a connection to host:port goes direct by the bypass list. host is a name or an
// address as a URL gives it (an IPv6 address with or without brackets).
[[nodiscard]] bool NoProxyMatches(std::string_view noProxy, std::string_view host,
                                  std::uint16_t port);

// localhost (and its subdomains), 127.0.0.0/8 and ::1.
[[nodiscard]] bool IsLoopbackHost(std::string_view host);

}  // namespace velmora
