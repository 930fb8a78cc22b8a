#include <gtest/gtest.h>

#include "http/ProxyRules.h"

namespace velmora {
namespace {

TEST(NoProxyMatches, Table) {
    struct Case {
        const char* noProxy;
        const char* host;
        std::uint16_t port;
        bool direct;
    } cases[] = {
        // Every host.
        {"*", "api.example.com", 443, true},
        {"intranet, *", "10.1.2.3", 443, true},
        // Names: itself and its subdomains, whole labels, any case, leading "." or "*.".
        {"example.com", "example.com", 443, true},
        {"example.com", "api.example.com", 443, true},
        {"example.com", "a.b.example.com", 443, true},
        {".example.com", "example.com", 443, true},
        {".example.com", "api.example.com", 443, true},
        {"*.example.com", "api.example.com", 443, true},
        {"example.com", "notexample.com", 443, false},
        {"example.com", "example.com.evil.net", 443, false},
        {"api.example.com", "example.com", 443, false},
        {"EXAMPLE.com", "Api.Example.COM", 443, true},
        {"example.com.", "example.com", 443, true},
        {"example.com", "example.com.", 443, true},
        // Separators: commas, blanks, both, and empty entries.
        {"a.test,example.com", "example.com", 443, true},
        {"a.test example.com", "example.com", 443, true},
        {" a.test , ,\texample.com ", "example.com", 443, true},
        {"a.test,b.test", "example.com", 443, false},
        {"", "example.com", 443, false},
        // Addresses and ranges match addresses only.
        {"10.0.0.1", "10.0.0.1", 80, true},
        {"10.0.0.1", "10.0.0.2", 80, false},
        {"10.0.0.0/8", "10.200.3.4", 80, true},
        {"10.0.0.0/8", "11.0.0.1", 80, false},
        {"192.168.1.0/24", "192.168.1.77", 80, true},
        {"192.168.1.0/24", "192.168.2.1", 80, false},
        {"0.0.0.0/0", "8.8.8.8", 80, true},
        {"10.0.0.0/33", "10.0.0.1", 80, false},
        {"0.1", "10.0.0.1", 80, false},  // no label matching for an address
        {"10.0.0.1", "ten.example", 80, false},
        {"::1", "::1", 443, true},
        {"::1", "[::1]", 443, true},
        {"[::1]", "::1", 443, true},
        {"fd00::/8", "fd12:3456::1", 443, true},
        {"fd00::/8", "fe80::1", 443, false},
        {"2001:db8::/32", "2001:DB8:0:0:0:0:0:7", 443, true},
        {"10.0.0.0/8", "::ffff:10.0.0.1", 443, false},  // families do not mix
        {"::/0", "10.0.0.1", 443, false},
        // A port limits the entry to that port.
        {"example.com:8443", "api.example.com", 8443, true},
        {"example.com:8443", "api.example.com", 443, false},
        {"10.0.0.0/8:443", "10.1.1.1", 443, true},
        {"10.0.0.0/8:443", "10.1.1.1", 80, false},
        {"[::1]:8080", "::1", 8080, true},
        {"[::1]:8080", "::1", 8081, false},
        {"[fd00::]/8:443", "fd00::5", 443, true},
        {"example.com:", "example.com", 443, false},
        {"example.com:http", "example.com", 80, false},
        // Nothing unusual turns into "everything".
        {".", "example.com", 443, false},
        {"*.", "example.com", 443, false},
        {"**", "example.com", 443, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NoProxyMatches(c.noProxy, c.host, c.port), c.direct)
            << "no_proxy=\"" << c.noProxy << "\" host=" << c.host << " port=" << c.port;
    }
}

TEST(IsLoopbackHost, LocalhostAndLoopbackAddresses) {
    for (const char* host : {"localhost", "LOCALHOST", "localhost.", "api.localhost", "127.0.0.1",
                             "127.255.3.4", "::1", "[::1]", "::ffff:127.0.0.1"}) {
        EXPECT_TRUE(IsLoopbackHost(host)) << host;
    }
    for (const char* host : {"localhost.example.com", "mylocalhost", "128.0.0.1", "10.0.0.1", "::2",
                             "example.com", ""}) {
        EXPECT_FALSE(IsLoopbackHost(host)) << host;
    }
}

TEST(ParseProxyUrl, Accepted) {
    struct Case {
        const char* url;
        ProxyKind kind;
        const char* host;
        std::uint16_t port;
        bool hasCredentials;
        const char* user;
        const char* password;
    } cases[] = {
        {"http://proxy.corp:3128", ProxyKind::http, "proxy.corp", 3128, false, "", ""},
        {"HTTP://Proxy.Corp:3128/", ProxyKind::http, "proxy.corp", 3128, false, "", ""},
        {"proxy.corp:8080", ProxyKind::http, "proxy.corp", 8080, false, "", ""},
        {"http://proxy.corp", ProxyKind::http, "proxy.corp", 1080, false, "", ""},
        {"  socks5://127.0.0.1:1080\n", ProxyKind::socks5, "127.0.0.1", 1080, false, "", ""},
        {"socks5h://[::1]:7890", ProxyKind::socks5h, "::1", 7890, false, "", ""},
        {"socks5h://[::1]", ProxyKind::socks5h, "::1", 1080, false, "", ""},
        {"http://alice:s3cret@proxy:3128", ProxyKind::http, "proxy", 3128, true, "alice", "s3cret"},
        {"http://alice@proxy:3128", ProxyKind::http, "proxy", 3128, true, "alice", ""},
        {"http://al%69ce:p%40ss%3Aw%2Fd@proxy:3128", ProxyKind::http, "proxy", 3128, true, "alice",
         "p@ss:w/d"},
        // An unescaped "@" or "/" in a password still belongs to it.
        {"socks5://bob:p@ss/w@proxy:1080", ProxyKind::socks5, "proxy", 1080, true, "bob", "p@ss/w"},
        {"http://%E7%94%A8:%E5%AF%86@proxy:1", ProxyKind::http, "proxy", 1, true, "\xE7\x94\xA8",
         "\xE5\xAF\x86"},
    };
    for (const Case& c : cases) {
        const auto proxy = ParseProxyUrl(c.url);
        ASSERT_TRUE(proxy) << c.url;
        EXPECT_EQ(proxy->kind, c.kind) << c.url;
        EXPECT_EQ(proxy->host, c.host) << c.url;
        EXPECT_EQ(proxy->port, c.port) << c.url;
        EXPECT_EQ(proxy->hasCredentials, c.hasCredentials) << c.url;
        EXPECT_EQ(proxy->user, c.user) << c.url;
        EXPECT_EQ(proxy->password, c.password) << c.url;
    }
}

TEST(ParseProxyUrl, Refused) {
    for (const char* url :
         {"", "https://proxy:443", "socks4://proxy:1080", "ftp://proxy", "http://", "http://:3128",
          "http://proxy:", "http://proxy:0", "http://proxy:65536", "http://proxy:80x",
          "http://proxy:3128/path", "http://pro xy:3128", "http://[::1:3128", "http://[nothost]:1",
          "http://[::1]x", "http://user:pa%2@proxy", "http://user:pa%00ss@proxy",
          "http://us%0Aer:pw@proxy", "http://proxy:3128\r\nX-Injected: 1"}) {
        EXPECT_FALSE(ParseProxyUrl(url)) << url;
    }
}

TEST(ProxyUrlForDisplay, LeavesOutThePassword) {
    struct Case {
        const char* url;
        const char* shown;
    } cases[] = {
        {"http://proxy:3128", "http://proxy:3128"},
        {"http://alice:s3cret@proxy:3128/", "http://alice@proxy:3128"},
        {"socks5h://bob:p@ss/w@proxy:1080", "socks5h://bob@proxy:1080"},
        {"carol:pw@proxy:8080", "carol@proxy:8080"},
        {"http://:onlypassword@proxy", "http://@proxy"},
        {"ftp://dave:pw@proxy/x?y", "ftp://dave@proxy"},
        {"http://proxy:3128\r\nX: y", "http://proxy:3128??X: y"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ProxyUrlForDisplay(c.url), c.shown) << c.url;
    }
}

}  // namespace
}  // namespace velmora
