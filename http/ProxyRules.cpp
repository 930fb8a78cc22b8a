/*
 * Interprets proxy settings given as text. ParseProxyUrl splits a proxy URL into kind,
 * percent-decoded credentials, host and port. ProxyUrlForDisplay rebuilds the same URL for notices
 * with the password, path, query and fragment dropped. NoProxyMatches tests a host and port
 * against a bypass list separated by commas or blanks, and IsLoopbackHost recognises loopback
 * addresses and localhost names. These share one view of a host: NormalHost lower-cases it and
 * drops brackets and a trailing dot, and ParseAddress turns an IPv4 or IPv6 literal into a 16-byte
 * IpAddress that InRange compares bit by bit against a prefix.
 */
#include "http/ProxyRules.h"

#include <array>
#include <charconv>
#include <vector>

namespace velmora {
namespace {

// Space, tab, carriage return and line feed: the blanks Trim strips from both ends.
constexpr std::string_view kBlanks = " \t\r\n";

std::string_view Trim(std::string_view s) {
    const std::size_t first = s.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return {};
    // Example: in "  ab " first is 2 and the last non-blank is at 3, so the length is 3 - 2 + 1 =
    // 2 and the result is "ab". All-blank text gives an empty view.
    return s.substr(first, s.find_last_not_of(kBlanks) - first + 1);
}

std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        // Only ASCII capitals change; every other byte, including those of multi-byte UTF-8
        // characters, is kept.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

bool IsControl(char c) {
    const auto u = static_cast<unsigned char>(c);
    // Controls below 0x20 and DEL; tab counts as a control too.
    return u < 0x20 || u == 0x7F;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Percent-decoded text; nothing for a broken escape or a control character in the result.
std::optional<std::string> PercentDecode(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c == '%') {
            // Both digits must come before the end, so "%4" at the end or "%zz" fails the whole
            // text. Example: "%41" gives 4 * 16 + 1 = 65, which is 'A', and i skips the two
            // digits.
            const int high = i + 2 < s.size() ? HexValue(s[i + 1]) : -1;
            const int low = i + 2 < s.size() ? HexValue(s[i + 2]) : -1;
            if (high < 0 || low < 0) return std::nullopt;
            c = static_cast<char>(high * 16 + low);
            i += 2;
        }
        // The check runs on the decoded character, so "%0A" is refused just as a raw line feed is.
        if (IsControl(c)) return std::nullopt;
        out += c;
    }
    return out;
}

// A port of 1-65535 in decimal digits only.
std::optional<std::uint16_t> ParsePort(std::string_view s) {
    unsigned value = 0;
    // from_chars takes no sign or blanks, so "+80" and " 80" fail, and a value too large for
    // unsigned reports an error instead of wrapping. Leading zeros pass: "0080" is 80.
    const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (s.empty() || error != std::errc() || end != s.data() + s.size() || value == 0 ||
        value > 65535) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(value);
}

// An IPv4 or IPv6 address in network byte order. Parsed here rather than by the socket library,
// so that these rules stay free of any platform's network headers.
struct IpAddress {
    bool v6 = false;
    std::array<std::uint8_t, 16> bytes{};  // IPv4 in the first four
};

// Dotted decimal, exactly four parts of 0-255.
std::optional<std::array<std::uint8_t, 4>> ParseIpv4(std::string_view s) {
    std::array<std::uint8_t, 4> bytes{};
    for (int part = 0; part < 4; ++part) {
        // The first three parts end at a dot, and the fourth takes all that is left. In
        // "1.2.3.4.5" the fourth part is "4.5", which from_chars stops short of, so the end check
        // refuses it.
        const std::size_t dot = part < 3 ? s.find('.') : s.size();
        if (dot == std::string_view::npos) return std::nullopt;
        const std::string_view digits = s.substr(0, dot);
        unsigned value = 0;
        const auto [end, error] =
            std::from_chars(digits.data(), digits.data() + digits.size(), value);
        // At most three digits per part, so "0001" fails while "01" is 1; every part must be 0 to
        // 255.
        if (digits.empty() || digits.size() > 3 || error != std::errc() ||
            end != digits.data() + digits.size() || value > 255) {
            return std::nullopt;
        }
        bytes[part] = static_cast<std::uint8_t>(value);
        s = part < 3 ? s.substr(dot + 1) : std::string_view();
    }
    return bytes;
}

// Hexadecimal groups with at most one "::", the last 32 bits maybe in dotted decimal; a zone
// ("%eth0") is left out.
std::optional<std::array<std::uint8_t, 16>> ParseIpv6(std::string_view s) {
    // A zone after '%' is cut off before parsing.
    s = s.substr(0, s.find('%'));
    // Groups before the single allowed "::" collect in head and those after it in tail; compressed
    // records that the "::" has been seen.
    std::vector<std::uint16_t> head, tail;
    bool compressed = false;
    if (s.substr(0, 2) == "::") {
        compressed = true;
        s.remove_prefix(2);
    }
    while (!s.empty()) {
        const std::size_t colon = s.find(':');
        const std::string_view group = s.substr(0, colon);
        auto& groups = compressed ? tail : head;
        if (colon == std::string_view::npos && group.find('.') != std::string_view::npos) {
            const auto v4 = ParseIpv4(group);
            if (!v4) return std::nullopt;
            groups.push_back(static_cast<std::uint16_t>((*v4)[0] << 8 | (*v4)[1]));
            groups.push_back(static_cast<std::uint16_t>((*v4)[2] << 8 | (*v4)[3]));
            s = {};
            break;
        }
        unsigned value = 0;
        // Groups are parsed in base 16, one to four digits each.
        const auto [end, error] =
            std::from_chars(group.data(), group.data() + group.size(), value, 16);
        if (group.empty() || group.size() > 4 || error != std::errc() ||
            end != group.data() + group.size()) {
            return std::nullopt;
        }
        groups.push_back(static_cast<std::uint16_t>(value));
        if (colon == std::string_view::npos) {
            s = {};
        } else if (s.substr(colon, 2) == "::") {
            if (compressed) return std::nullopt;
            compressed = true;
            s.remove_prefix(colon + 2);
        } else {
            s.remove_prefix(colon + 1);
            if (s.empty()) return std::nullopt;
        }
    }
    const std::size_t count = head.size() + tail.size();
    // With "::" at least one zero group must be filled in, so at most seven groups may be written;
    // without it there must be exactly eight. Example: "fe80::1" has head [0xfe80] and tail [1],
    // so six zero groups go between them.
    if (compressed ? count > 7 : count != 8) return std::nullopt;
    std::vector<std::uint16_t> groups = head;
    // head is padded with zeros up to 8 minus the tail's length and then the tail is appended,
    // which always gives eight groups.
    groups.resize(8 - tail.size(), 0);
    groups.insert(groups.end(), tail.begin(), tail.end());
    std::array<std::uint8_t, 16> bytes{};
    for (std::size_t i = 0; i < 8; ++i) {
        // Each group is stored high byte first, in network byte order.
        bytes[2 * i] = static_cast<std::uint8_t>(groups[i] >> 8);
        bytes[2 * i + 1] = static_cast<std::uint8_t>(groups[i] & 0xFF);
    }
    return bytes;
}

// An address, in brackets or not; nothing for a name.
std::optional<IpAddress> ParseAddress(std::string_view s) {
    if (s.size() >= 2 && s.front() == '[' && s.back() == ']') s = s.substr(1, s.size() - 2);
    IpAddress address;
    // IPv4 is tried first. Text without any colon is never tried as IPv6, so a host name returns
    // nothing.
    if (const auto v4 = ParseIpv4(s)) {
        std::copy(v4->begin(), v4->end(), address.bytes.begin());
        return address;
    }
    if (s.find(':') == std::string_view::npos) return std::nullopt;
    const auto v6 = ParseIpv6(s);
    if (!v6) return std::nullopt;
    address.v6 = true;
    address.bytes = *v6;
    return address;
}

bool IsHostName(std::string_view s) {
    // Only the character set is checked: letters, digits, '-', '.' and '_', with at least one
    // character.
    if (s.empty()) return false;
    for (const char c : s) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
        if (!ok) return false;
    }
    return true;
}

// Scheme (lower case, empty when none) and what follows "://".
std::pair<std::string, std::string_view> SplitScheme(std::string_view url) {
    const std::size_t marker = url.find("://");
    if (marker == std::string_view::npos) return {"", url};
    return {Lower(url.substr(0, marker)), url.substr(marker + 3)};
}

// The host as a bypass entry compares it: lower case, brackets and a trailing dot left out.
std::string NormalHost(std::string_view host) {
    // Example: "[::1]" becomes "::1" and "Example.COM." becomes "example.com".
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    }
    if (!host.empty() && host.back() == '.') host.remove_suffix(1);
    return Lower(host);
}

bool InRange(const IpAddress& address, const IpAddress& network, unsigned bits) {
    if (address.v6 != network.v6 || bits > (address.v6 ? 128u : 32u)) return false;
    for (unsigned bit = 0; bit < bits; ++bit) {
        const unsigned mask = 0x80u >> (bit % 8);
        if ((address.bytes[bit / 8] & mask) != (network.bytes[bit / 8] & mask)) return false;
    }
    return true;
}

// One bypass entry with its port split off; valid false marks an entry that can match nothing.
struct BypassEntry {
    std::string body;        // name, address or range, without brackets
    std::uint16_t port = 0;  // 0: any
    bool valid = true;
};

// "name:port", "1.2.3.0/24:port", "[::1]:port", "[fd00::]/8:port": the port, when there is one,
// split off. An IPv6 entry without brackets has no port.
BypassEntry SplitEntryPort(std::string_view entry) {
    std::string_view body = entry;
    std::string_view portText;
    bool hasPort = false;
    // entry.front() needs a non-empty entry, and NoProxyMatches passes only non-empty ones.
    if (entry.front() == '[') {
        const std::size_t close = entry.find(']');
        if (close == std::string_view::npos) return {{}, 0, false};
        const std::string_view rest = entry.substr(close + 1);
        const std::size_t colon = rest.find(':');
        // Example: in "[fd00::]/8:443" the ']' is at 7 and rest is "/8:443" with its colon at 2,
        // so the body is the first 10 characters, "[fd00::]/8", and the port text is "443".
        body = entry.substr(0, close + 1 + (colon == std::string_view::npos ? rest.size() : colon));
        hasPort = colon != std::string_view::npos;
        if (hasPort) portText = rest.substr(colon + 1);
    } else if (const std::size_t colon = entry.find(':');
               colon != std::string_view::npos &&
               entry.find(':', colon + 1) == std::string_view::npos) {
        body = entry.substr(0, colon);
        portText = entry.substr(colon + 1);
        hasPort = true;
    }
    BypassEntry result;
    // Dropping the brackets lets ParseAddress take the body as it stands, split at its slash.
    for (const char c : body) {
        if (c != '[' && c != ']') result.body += c;
    }
    if (hasPort) {
        const auto port = ParsePort(portText);
        // A port that ParsePort refuses makes the whole entry invalid rather than portless.
        if (!port) return {{}, 0, false};
        result.port = *port;
    }
    return result;
}

bool EntryMatches(std::string_view entry, const std::string& host,
                  const std::optional<IpAddress>& hostAddress, std::uint16_t port) {
    if (entry == "*") return true;
    const BypassEntry split = SplitEntryPort(entry);
    if (!split.valid || (split.port != 0 && split.port != port)) return false;
    const std::string& body = split.body;
    const std::size_t slash = body.find('/');
    const std::optional<IpAddress> network = ParseAddress(body.substr(0, slash));
    // Address entries match only hosts that are addresses. Without a slash the prefix is the full
    // 32 or 128 bits; a prefix that is empty or not numeric fails here, and one that is too long
    // fails in InRange.
    if (network) {
        if (!hostAddress) return false;
        unsigned bits = network->v6 ? 128 : 32;
        if (slash != std::string::npos) {
            const std::string_view text = std::string_view(body).substr(slash + 1);
            const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), bits);
            if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
                return false;
            }
        }
        return InRange(*hostAddress, *network, bits);
    }
    // A name entry never matches an address host, and a name containing a slash is refused.
    if (hostAddress || slash != std::string::npos) return false;
    std::string_view name = body;
    // "*.example.com", ".example.com" and "example.com." all reduce to "example.com".
    if (name.substr(0, 2) == "*.") name.remove_prefix(2);
    if (!name.empty() && name.front() == '.') name.remove_prefix(1);
    if (!name.empty() && name.back() == '.') name.remove_suffix(1);
    if (name.empty()) return false;
    const std::string lowered = Lower(name);
    if (host == lowered) return true;
    // A suffix counts only at a label boundary. "example.com" matches "a.example.com" because the
    // character before the suffix is '.', but it does not match "badexample.com".
    return host.size() > lowered.size() && host.ends_with(lowered) &&
           host[host.size() - lowered.size() - 1] == '.';
}

}  // namespace

std::optional<ProxyServer> ParseProxyUrl(std::string_view url) {
    const auto [scheme, rest] = SplitScheme(Trim(url));
    ProxyServer proxy;
    // A missing scheme counts as http; any scheme other than http, socks5 or socks5h is refused.
    if (scheme.empty() || scheme == "http") {
        proxy.kind = ProxyKind::http;
    } else if (scheme == "socks5") {
        proxy.kind = ProxyKind::socks5;
    } else if (scheme == "socks5h") {
        proxy.kind = ProxyKind::socks5h;
    } else {
        return std::nullopt;
    }
    // The last "@" ends the user part, so that an unescaped "@" or "/" in a password stays in it.
    std::string_view hostPart = rest;
    if (const std::size_t at = rest.rfind('@'); at != std::string_view::npos) {
        const std::string_view userInfo = rest.substr(0, at);
        hostPart = rest.substr(at + 1);
        // The first ':' splits the user from the password, so a password may hold an unescaped ':'
        // but a user name may not. Without a colon the password is empty and hasCredentials is
        // still set.
        const std::size_t colon = userInfo.find(':');
        auto user = PercentDecode(userInfo.substr(0, colon));
        auto password = PercentDecode(colon == std::string_view::npos ? std::string_view()
                                                                      : userInfo.substr(colon + 1));
        // A broken escape or a control character in either part refuses the whole URL.
        if (!user || !password) return std::nullopt;
        proxy.hasCredentials = true;
        proxy.user = std::move(*user);
        proxy.password = std::move(*password);
    }
    // One trailing '/' is dropped; any other path leaves characters that the host or port check
    // refuses.
    if (!hostPart.empty() && hostPart.back() == '/') hostPart.remove_suffix(1);
    std::string_view portText;
    if (!hostPart.empty() && hostPart.front() == '[') {
        const std::size_t close = hostPart.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        const auto address = ParseAddress(hostPart.substr(0, close + 1));
        // A bracketed host must be an IPv6 literal and is stored without its brackets. After ']'
        // only nothing, or ':' with a port, may follow.
        if (!address || !address->v6) return std::nullopt;
        proxy.host = std::string(hostPart.substr(1, close - 1));
        const std::string_view after = hostPart.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') return std::nullopt;
            portText = after.substr(1);
            if (portText.empty()) return std::nullopt;
        }
    } else {
        const std::size_t colon = hostPart.find(':');
        // Names are stored in lower case. An unbracketed IPv6 literal is refused, because the text
        // before its first colon is taken as the host and the rest as the port.
        proxy.host = Lower(hostPart.substr(0, colon));
        if (!IsHostName(proxy.host)) return std::nullopt;
        if (colon != std::string_view::npos) {
            portText = hostPart.substr(colon + 1);
            // "host:" with nothing after the colon is refused rather than read as having no port.
            if (portText.empty()) return std::nullopt;
        }
    }
    // Without a port, proxy.port keeps ProxyServer's default.
    if (!portText.empty()) {
        const auto port = ParsePort(portText);
        if (!port) return std::nullopt;
        proxy.port = *port;
    }
    return proxy;
}

std::string ProxyUrlForDisplay(std::string_view url) {
    url = Trim(url);
    const std::size_t marker = url.find("://");
    const std::size_t restStart = marker == std::string_view::npos ? 0 : marker + 3;
    std::string shown(url.substr(0, restStart));
    std::string_view rest = url.substr(restStart);
    // The last '@' ends the user part, as in ParseProxyUrl, so the part hidden here is the same
    // password that parsing would use.
    if (const std::size_t at = rest.rfind('@'); at != std::string_view::npos) {
        const std::string_view userInfo = rest.substr(0, at);
        shown.append(userInfo.substr(0, userInfo.find_first_of(":/"))).append("@");
        rest = rest.substr(at + 1);
    }
    shown.append(rest.substr(0, rest.find_first_of("/?#")));
    for (char& c : shown) {
        // Control characters become '?', so the shown text carries none.
        if (IsControl(c)) c = '?';
    }
    return shown;
}

bool NoProxyMatches(std::string_view noProxy, std::string_view host, std::uint16_t port) {
    const std::string normal = NormalHost(host);
    // An empty host never matches, not even the entry "*".
    if (normal.empty()) return false;
    // The host is normalised and parsed once, and each entry is compared against both forms.
    const std::optional<IpAddress> address = ParseAddress(normal);
    std::size_t start = 0;
    while (start < noProxy.size()) {
        // Entries are separated by commas or blanks, and the empty entries between ", " are
        // skipped. Example: with "localhost, .internal:8080", host "svc.internal" on port 8080
        // matches the second entry.
        const std::size_t end = noProxy.find_first_of(", \t\r\n", start);
        const std::string_view entry = noProxy.substr(
            start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!entry.empty() && EntryMatches(entry, normal, address, port)) return true;
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return false;
}

bool IsLoopbackHost(std::string_view host) {
    const std::string normal = NormalHost(host);
    if (const auto address = ParseAddress(normal)) {
        // Function-local statics are initialised once, on first use; the brace list gives the
        // bytes 127, 0, 0, 0.
        static const IpAddress kLoopback4{false, {127}};
        static const IpAddress kLoopback6 = *ParseAddress("::1");
        static const IpAddress kMappedLoopback4 = *ParseAddress("::ffff:127.0.0.0");
        return InRange(*address, kLoopback4, 8) || InRange(*address, kLoopback6, 128) ||
               InRange(*address, kMappedLoopback4, 104);
    }
    return normal == "localhost" || normal.ends_with(".localhost");
}

}  // namespace velmora
