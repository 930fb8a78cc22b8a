/*
 * Implements the text primitives over plain byte strings. Searching, replacing, splitting and
 * lowering step through a text with detail::CharWidth, so a match counts only at a character
 * start. The byte windows, the comparison and the number conversions work on raw bytes. FindText
 * and FindTextReverse share WalkMatches and BytesMatch; they differ only in the window they pass
 * and in whether the callback stops the walk. TextToInt first folds full-width forms through
 * FoldFullWidth, then parses like atoi and saturates at the int limits.
 */
#include "encoding/TextBuffer.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "encoding/detail/ByteScan.h"

namespace velmora {
namespace {

using detail::CharWidth;

bool IsAsciiLetter(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The caller must ensure pos + sub.size() <= text.size(); WalkMatches checks this before calling.
// With ignoreCase, two bytes that differ only in bit 0x20 match only when both are ASCII letters,
// so 'A' matches 'a' but '@' (0x40) never matches '`' (0x60).
bool BytesMatch(std::string_view text, std::size_t pos, std::string_view sub, bool ignoreCase) {
    if (!ignoreCase) return text.compare(pos, sub.size(), sub) == 0;
    for (std::size_t i = 0; i < sub.size(); ++i) {
        auto a = static_cast<unsigned char>(text[pos + i]);
        auto b = static_cast<unsigned char>(sub[i]);
        if (a == b) continue;
        if (!IsAsciiLetter(a) || !IsAsciiLetter(b) || (a | 0x20) != (b | 0x20)) return false;
    }
    return true;
}

// Walks the characters of text[from, windowEnd) and calls onMatch(p) for every character start p
// where sub lies entirely inside the window. onMatch returns false to stop the walk.
template <typename OnMatch>
void WalkMatches(std::string_view text, std::size_t from, std::size_t windowEnd,
                 std::string_view sub, bool ignoreCase, OnMatch onMatch) {
    // Cutting text at windowEnd keeps CharWidth from pairing a lead byte in the window's last
    // place with a byte beyond it, and keeps BytesMatch inside the window.
    std::string_view window = text.substr(0, windowEnd);
    // The walk starts at from even when that byte is a trail byte, then advances one whole
    // character per step.
    for (std::size_t p = from; p < windowEnd; p += CharWidth(window, p)) {
        if (p + sub.size() <= windowEnd && BytesMatch(window, p, sub, ignoreCase) && !onMatch(p)) {
            return;
        }
    }
}

}  // namespace

int TextLength(std::string_view text) {
    return static_cast<int>(text.size());
}

std::size_t FindLineEnd(std::string_view text) {
    return detail::FindCrOrLf(text);
}

bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.starts_with(prefix);
}

TextBuffer TextLeft(std::string_view text, int n) {
    if (n <= 0) return {};
    // substr shortens n to what the text holds, so TextLeft("abc", 9) is "abc".
    return TextBuffer(text.substr(0, static_cast<std::size_t>(n)));
}

TextBuffer TextRight(std::string_view text, int n) {
    if (n <= 0) return {};
    // Clamping keeps text.size() - count from wrapping below zero: TextRight("abc", 5) is "abc".
    auto count = std::min(static_cast<std::size_t>(n), text.size());
    return TextBuffer(text.substr(text.size() - count));
}

TextBuffer TextMid(std::string_view text, int start, int n) {
    // Computed in long long so that start = INT_MIN cannot overflow. Position 1 is byte 0, and
    // substr shortens n, so TextMid("abc", 2, 10) is "bc".
    long long p = static_cast<long long>(start) - 1;
    if (p < 0 || p >= static_cast<long long>(text.size()) || n <= 0) return {};
    return TextBuffer(text.substr(static_cast<std::size_t>(p), static_cast<std::size_t>(n)));
}

TextBuffer CharFromCode(std::uint8_t code) {
    if (code == 0) return {};
    return TextBuffer(1, static_cast<char>(code));
}

int FindText(std::string_view text, std::string_view sub, std::optional<int> start,
             bool ignoreCase) {
    std::size_t from = 0;
    // An absent start or one of at most 1 searches from byte 0; start 3 begins at index 2.
    if (start && *start > 1) {
        from = static_cast<std::size_t>(*start) - 1;
        if (from >= text.size()) return -1;
    }
    if (from >= text.size()) return -1;  // empty text: empty window
    // Once the window is known to be non-empty, an empty sub matches at position 1 whatever start
    // is.
    if (sub.empty()) return 1;
    int found = -1;
    WalkMatches(text, from, text.size(), sub, ignoreCase, [&](std::size_t p) {
        found = static_cast<int>(p) + 1;
        // Returning false stops the walk at the first match, so found holds the leftmost position.
        return false;
    });
    return found;
}

int FindTextReverse(std::string_view text, std::string_view sub, std::optional<int> start,
                    bool ignoreCase) {
    std::size_t windowEnd = text.size();
    if (start) {
        if (*start <= 1) return -1;
        // The window is the first start-1 bytes, clipped to the text: start 3 on "abcd" searches
        // "ab".
        windowEnd = std::min(static_cast<std::size_t>(*start) - 1, text.size());
    }
    if (windowEnd == 0) return -1;
    if (sub.empty()) return 1;
    int found = -1;
    WalkMatches(text, 0, windowEnd, sub, ignoreCase, [&](std::size_t p) {
        found = static_cast<int>(p) + 1;
        // Returning true keeps the walk going, so found ends at the last match. For "aaa" and "aa"
        // it becomes 1, then 2; at p 2 the occurrence would pass the window's end, so the result
        // is 2.
        return true;
    });
    return found;
}

TextBuffer ToLowerAscii(std::string_view text) {
    TextBuffer out(text);
    // Stepping by CharWidth skips trail bytes, so a trail byte in 'A'-'Z' is never lowered.
    for (std::size_t p = 0; p < out.size(); p += CharWidth(out, p)) {
        if (out[p] >= 'A' && out[p] <= 'Z') out[p] = static_cast<char>(out[p] + 0x20);
    }
    return out;
}

TextBuffer ReplaceText(std::string_view text, std::string_view find, std::string_view repl) {
    if (text.empty() || find.empty()) return TextBuffer(text);
    TextBuffer out;
    out.reserve(text.size());
    std::size_t p = 0;
    while (p < text.size()) {
        // Once fewer bytes than find remain, no match is possible; the append after the loop
        // copies that tail unchanged.
        if (text.size() - p < find.size()) break;
        if (text.compare(p, find.size(), find) == 0) {
            out += repl;
            // Skipping past the whole match keeps occurrences from overlapping: ReplaceText("aaa",
            // "aa", "b") is "ba".
            p += find.size();
        } else {
            // A character that does not match is copied whole, so the next comparison starts at a
            // character start.
            std::size_t width = CharWidth(text, p);
            out.append(text, p, width);
            p += width;
        }
    }
    out.append(text, p);
    return out;
}

TextArray SplitText(std::string_view text, std::string_view sep) {
    TextArray pieces;
    if (text.empty()) return pieces;
    if (sep.empty()) {
        pieces.emplace_back(text);
        return pieces;
    }
    std::size_t pieceStart = 0;
    std::size_t p = 0;
    while (p < text.size()) {
        // Each sep closes the current piece: for "a,,b," and "," the pieces are "a", "", "b".
        if (text.size() - p >= sep.size() && text.compare(p, sep.size(), sep) == 0) {
            pieces.emplace_back(text.substr(pieceStart, p - pieceStart));
            p += sep.size();
            pieceStart = p;
        } else {
            p += CharWidth(text, p);
        }
    }
    // After a trailing sep, pieceStart equals the size, so no empty last piece is added.
    if (pieceStart < text.size()) pieces.emplace_back(text.substr(pieceStart));
    return pieces;
}

int CompareText(std::string_view a, std::string_view b) {
    // std::string_view::compare uses char_traits<char>::compare, which compares as unsigned char.
    int c = a.compare(b);
    // compare promises only a sign, so the result is folded to exactly -1, 0 or 1.
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

TextBuffer ConcatText(std::initializer_list<std::string_view> texts) {
    std::size_t total = 0;
    // Summing the sizes first lets the buffer be reserved once before any append.
    for (auto t : texts) total += t.size();
    TextBuffer out;
    out.reserve(total);
    for (auto t : texts) out += t;
    return out;
}

TextBuffer BlankText(int n) {
    if (n < 1) return {};
    return TextBuffer(static_cast<std::size_t>(n), ' ');
}

namespace {

// Full-width forms of code page 936 folded to ASCII before a number is read.
TextBuffer FoldFullWidth(std::string_view text) {
    TextBuffer out;
    out.reserve(text.size());
    // p advances by CharWidth at the end of each step, so a lead byte in the last place is copied
    // alone as a one-byte character.
    for (std::size_t p = 0; p < text.size();) {
        std::size_t width = CharWidth(text, p);
        if (width == 2) {
            auto lead = static_cast<unsigned char>(text[p]);
            auto trail = static_cast<unsigned char>(text[p + 1]);
            char folded = 0;
            // Row 0xA3 folds by subtracting 0x80 from the trail byte, which gives 0x21 to 0x7E:
            // trail 0xB1 becomes '1'.
            if (lead == 0xA3 && trail >= 0xA1 && trail <= 0xFE) {
                folded = static_cast<char>(trail - 0x80);
            } else if (lead == 0xA1 && trail == 0xA1) {
                folded = ' ';
            } else if (lead == 0xA1 && trail == 0xAB) {
                folded = '~';
            } else if (lead == 0xA1 && (trail == 0xEE || trail == 0xEF)) {
                folded = '*';
            }
            if (folded != 0) {
                out += folded;
            } else {
                // A double-byte character with no ASCII form is kept as both of its bytes.
                out.append(text, p, 2);
            }
        } else {
            out += text[p];
        }
        p += width;
    }
    return out;
}

bool IsCSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

int TextToInt(std::string_view text) {
    TextBuffer folded = FoldFullWidth(text);
    std::size_t p = 0;
    while (p < folded.size() && IsCSpace(folded[p])) ++p;
    bool negative = false;
    // At most one sign is taken.
    if (p < folded.size() && (folded[p] == '+' || folded[p] == '-')) negative = folded[p++] == '-';
    // Accumulate as a negative number so that INT32_MIN is reachable; saturate beyond the range.
    long long value = 0;
    constexpr long long kLimit = static_cast<long long>(std::numeric_limits<int>::max()) + 1;
    // The digits stop at the first byte that is not a digit; a text with no digits gives 0.
    for (; p < folded.size() && folded[p] >= '0' && folded[p] <= '9'; ++p) {
        value = value * 10 + (folded[p] - '0');
        // Clamping at kLimit keeps long long from overflowing on long digit strings. "-2147483649"
        // clamps to 2147483648 and returns INT_MIN, while "2147483648" returns INT_MAX.
        if (value > kLimit) value = kLimit;
    }
    if (negative) return static_cast<int>(-value);
    return value >= kLimit ? std::numeric_limits<int>::max() : static_cast<int>(value);
}

TextBuffer IntToText(int value) {
    return std::to_string(value);
}

TextBuffer RealToText(double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.13g", value);
    TextBuffer out(buffer);
    // The C library writes at least two exponent digits; the program's form has at least three.
    auto e = out.find('e');
    // e + 2 skips the 'e' and its sign. For 1e15, snprintf gives "1e+15", digits is 2, and one '0'
    // is inserted to make "1e+015".
    if (e != TextBuffer::npos && e + 2 < out.size()) {
        std::size_t digits = out.size() - (e + 2);
        if (digits < 3) out.insert(e + 2, 3 - digits, '0');
    }
    return out;
}

int RealToInt(double value) {
    if (std::isnan(value)) return 0;
    // The bounds are compared in double before the cast, so the cast only sees values strictly
    // inside the int range.
    if (value >= 2147483647.0) return std::numeric_limits<int>::max();
    if (value <= -2147483648.0) return std::numeric_limits<int>::min();
    return static_cast<int>(value);  // truncates toward zero
}

TextBuffer TextFromPointer(std::uintptr_t address) {
    if (address == 0) return {};
    // Copies the bytes up to the first zero byte at that address.
    return TextBuffer(reinterpret_cast<const char*>(address));
}

}  // namespace velmora
