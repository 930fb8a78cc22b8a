/*
 * URLs are cut apart with the text helpers, which treat a position from FindText as 1-based and -1
 * as not found. That is why colon and slash positions are adjusted by one before TextLeft,
 * TextRight or substr. GetUrlHost lowers the URL and takes the text between the scheme and the
 * next slash. GetUrlPort and GetUrlPath start from that host text.
 */
#include "http/UrlHelpers.h"

namespace velmora {

namespace {
constexpr std::string_view kHttps = "https://";
constexpr std::string_view kHttp = "http://";
// "#引号" in GB18030.
constexpr std::string_view kQuotePlaceholder = "#\xD2\xFD\xBA\xC5";
constexpr int kHighestPort = 65535;
}  // namespace

bool IsHttpsUrl(std::string_view url) {
    return TextLeft(ToLowerAscii(url), TextLength(kHttps)) == kHttps;
}

TextBuffer GetUrlHost(std::string_view url, bool keepPort) {
    TextBuffer t = ToLowerAscii(url);
    // The appended slash gives TextBetween an end after the host even for a bare "example.com".
    if (TextRight(t, 1) != "/") t += '/';
    if (TextLeft(t, TextLength(kHttps)) == kHttps) {
        t = TextBetween(t, kHttps, "/");
    } else {
        // No scheme is read as http by prefixing one.
        if (FindText(t, kHttp) == -1) t = ConcatText(kHttp, t);
        t = TextBetween(t, kHttp, "/");
    }
    const int colon = FindText(t, ":");
    if (!keepPort && colon != -1) return TextLeft(t, colon - 1);
    return t;
}

int GetUrlPort(std::string_view url) {
    const TextBuffer hostAndPort = GetUrlHost(url, true);
    const int colon = FindText(hostAndPort, ":");
    if (colon == -1) return IsHttpsUrl(url) ? 443 : 80;
    // The host ends at its first colon, so everything after that colon is the port.
    const std::string_view digits = std::string_view(hostAndPort).substr(colon);
    // A colon with nothing after it names no port.
    if (digits.empty()) return 0;
    int port = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return 0;
        port = port * 10 + (c - '0');
        // Checking after each digit stops a long run of digits before int can overflow.
        if (port > kHighestPort) return 0;
    }
    return port;
}

TextBuffer GetUrlPath(std::string_view url) {
    const TextBuffer host = GetUrlHost(url, false);
    const TextBuffer lower = ToLowerAscii(url);
    // The host is searched for after the scheme, or from position 1 when there is none.
    int hostStart = 1;
    if (TextLeft(lower, TextLength(kHttps)) == kHttps) {
        hostStart = TextLength(kHttps) + 1;
    } else if (const int scheme = FindText(lower, kHttp); scheme != -1) {
        hostStart = scheme + TextLength(kHttp);
    }
    const int hostAt = FindText(url, host, hostStart, true);
    const int slash = FindText(url, "/", hostAt, true);
    if (slash == -1) return "/";
    return TextRight(url, TextLength(url) - slash + 1);
}

TextBuffer TextBetween(std::string_view text, std::string_view startMarker,
                       std::string_view endMarker) {
    // The placeholder is replaced in both markers before searching, so a caller can stand for a
    // double quote inside a marker.
    const TextBuffer start = ReplaceText(startMarker, kQuotePlaceholder, "\"");
    const TextBuffer end = ReplaceText(endMarker, kQuotePlaceholder, "\"");
    const int s = FindText(text, start);
    if (s == -1) return {};
    const int contentStart = s + TextLength(start);
    // The end marker is searched for from the content's start, so it never overlaps the start
    // marker.
    const int e = FindText(text, end, contentStart);
    if (e == -1) return {};
    return TextMid(text, contentStart, e - contentStart);
}

TextBuffer TextLeftOf(std::string_view text, std::string_view separator) {
    const int p = FindText(text, separator);
    if (p == -1) return {};
    return TextLeft(text, p - 1);
}

TextBuffer TextRightOf(std::string_view text, std::string_view separator) {
    const int p = FindTextReverse(text, separator);
    if (p == -1) return {};
    // Example: "a/b/c" with "/" finds the last slash at 4, and 5 - 1 - 4 + 1 = 1 leaves "c".
    return TextRight(text, TextLength(text) - TextLength(separator) - p + 1);
}

}  // namespace velmora
