/*
 * Table-driven tests for the URL, text-cutting and header-parsing helpers: each case pairs an
 * input with the exact string or number expected, and SCOPED_TRACE names the input that failed.
 * The URL cases require that scheme and host are lowercased while the path keeps its case, and
 * that a URL without a scheme gets port 80. A port is taken only from plain decimal digits between
 * 1 and 65535. Header text splits into one name and value pair per CRLF-separated line, at that
 * line's first colon.
 */
#include <gtest/gtest.h>

#include "http/HeaderPair.h"
#include "http/UrlHelpers.h"

namespace velmora {
namespace {

// One expected split of a URL. hostWithPort is what GetUrlHost returns when asked to keep the port
// text. port is GetUrlPort's answer, which is 0 for an empty or invalid port.
struct UrlCase {
    const char* url;
    const char* host;
    const char* hostWithPort;
    int port;
    const char* path;
};

TEST(UrlHelpers, TakesUrlsApart) {
    // With no slash after the host, a query stays part of the host, as in example.com?q=1, and the
    // path falls back to /.
    const UrlCase cases[] = {
        {"https://api.example.com/v1/chat", "api.example.com", "api.example.com", 443, "/v1/chat"},
        {"HTTPS://Api.Example.COM/V1/Chat?Q=A#F", "api.example.com", "api.example.com", 443,
         "/V1/Chat?Q=A#F"},
        {"https://example.com", "example.com", "example.com", 443, "/"},
        {"https://example.com/", "example.com", "example.com", 443, "/"},
        {"https://example.com:8443/x", "example.com", "example.com:8443", 8443, "/x"},
        {"http://example.com/x", "example.com", "example.com", 80, "/x"},
        {"Http://Example.com:8080", "example.com", "example.com:8080", 8080, "/"},
        {"example.com/x/y", "example.com", "example.com", 80, "/x/y"},
        {"127.0.0.1:8080/api", "127.0.0.1", "127.0.0.1:8080", 8080, "/api"},
        {"https://example.com:/x", "example.com", "example.com:", 0, "/x"},
        {"https://example.com?q=1", "example.com?q=1", "example.com?q=1", 443, "/"},
        // One-letter hosts that also occur inside the scheme.
        {"https://s/x", "s", "s", 443, "/x"},
        {"http://h/p", "h", "h", 80, "/p"},
        {"https://t:99/P", "t", "t:99", 99, "/P"},
    };
    for (const UrlCase& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(GetUrlHost(c.url, false), c.host);
        EXPECT_EQ(GetUrlHost(c.url, true), c.hostWithPort);
        EXPECT_EQ(GetUrlPort(c.url), c.port);
        EXPECT_EQ(GetUrlPath(c.url), c.path);
    }
}

// A port counts only when every character from the colon to the first slash, or to the end, is an
// ASCII digit and the value lies between 1 and 65535. Leading zeros are allowed, so 0443 gives
// 443. Values that overflow, such as 4294967739, must give 0 rather than wrap around.
TEST(UrlHelpers, PortIsOneTo65535InDigitsOnly) {
    const std::pair<const char*, int> cases[] = {
        {"https://h:1/", 1},
        {"https://h:65535/", 65535},
        {"https://h:0443/", 443},
        {"http://h:8080", 8080},
        // Anything else names no port: 0, never a number near the one written.
        {"https://h:0/", 0},
        {"https://h:65536/", 0},
        {"https://h:99999/", 0},
        {"https://h:4294967739/", 0},  // 443 beyond 2^32
        {"https://h:100000000000000000000443/", 0},
        {"https://h:443abc/", 0},
        {"https://h:443 /", 0},
        {"https://h: 443/", 0},
        {"https://h:+443/", 0},
        {"https://h:-1/", 0},
        {"https://h:0x1bb/", 0},
        {"https://h:4\xA3\xB4\xA3\xB3/", 0},  // full-width digits
        {"https://h:/", 0},
        {"https://h:8080?q=1", 0},
        {"https://h:b:443/", 0},  // the host ends at its first colon
        {"https://user:secret@h/", 0},
    };
    for (const auto& [url, port] : cases) {
        SCOPED_TRACE(url);
        EXPECT_EQ(GetUrlPort(url), port);
    }
}

TEST(UrlHelpers, HttpsSchemeInAnyCase) {
    EXPECT_TRUE(IsHttpsUrl("https://a/"));
    EXPECT_TRUE(IsHttpsUrl("HTTPS://a/"));
    EXPECT_FALSE(IsHttpsUrl("http://a/"));
    EXPECT_FALSE(IsHttpsUrl("a/https://"));
    EXPECT_FALSE(IsHttpsUrl(""));
}

TEST(UrlHelpers, CutsTexts) {
    struct Case {
        const char* text;
        const char* start;
        const char* end;
        const char* between;
    };
    // TextBetween finds start first and then end after it, so in x]a[b] the leading ] is ignored.
    // A missing start, or an end that never follows it, yields an empty string.
    const Case between[] = {
        {"a[b]c", "[", "]", "b"},
        {"a[]c", "[", "]", ""},
        {"abc", "[", "]", ""},
        {"a[bc", "[", "]", ""},
        {"x]a[b]", "[", "]", "b"},
        // "#引号" stands for a double quote.
        {"say \"hi\" now", "#\xD2\xFD\xBA\xC5", "#\xD2\xFD\xBA\xC5", "hi"},
    };
    for (const Case& c : between) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(TextBetween(c.text, c.start, c.end), c.between);
    }
    // TextLeftOf cuts at the first separator and TextRightOf after the last one, and each gives an
    // empty string when the separator is absent. In a::b the last whole :: is the one matched.
    EXPECT_EQ(TextLeftOf("a:b:c", ":"), "a");
    EXPECT_EQ(TextLeftOf(":b", ":"), "");
    EXPECT_EQ(TextLeftOf("abc", ":"), "");
    EXPECT_EQ(TextRightOf("a:b:c", ":"), "c");
    EXPECT_EQ(TextRightOf("a::b", "::"), "b");
    EXPECT_EQ(TextRightOf("ab::", "::"), "");
    EXPECT_EQ(TextRightOf("abc", ":"), "");
}

// A colon inside a value, as in a:8080 or a URL, stays in that value. A trailing CRLF adds no
// pair, but an empty line or a line without a colon adds an empty pair. Only spaces and tabs are
// trimmed from a value.
TEST(HeaderPairs, FromHeaderText) {
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    struct Case {
        const char* text;
        Pairs pairs;
    };
    const Case cases[] = {
        {"", {}},
        {"Content-Type: application/json", {{"Content-Type", "application/json"}}},
        {"Host: a:8080", {{"Host", "a:8080"}}},
        {"X-Url:https://a.example/b?c=d:e", {{"X-Url", "https://a.example/b?c=d:e"}}},
        {"Authorization: Bearer k\r\nContent-Type: t\r\n",
         {{"Authorization", "Bearer k"}, {"Content-Type", "t"}}},
        {"A: 1\r\n\r\nB: 2", {{"A", "1"}, {"", ""}, {"B", "2"}}},
        {"NoColon", {{"", ""}}},
        {":v", {{"", "v"}}},
        {"N:", {{"N", ""}}},
        // Blanks around a value are not part of it; those inside are.
        {"A: \t two  words\t ", {{"A", "two  words"}}},
        {"A:   ", {{"A", ""}}},
        {"A:\xA1\xA1x\xA1\xA1", {{"A", "\xA1\xA1x\xA1\xA1"}}},  // ideographic spaces are text
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Pairs got;
        for (const HeaderPair& pair : HeaderPairsFromText(c.text)) {
            got.emplace_back(pair.name, pair.value);
        }
        EXPECT_EQ(got, c.pairs);
    }
}

}  // namespace
}  // namespace velmora
