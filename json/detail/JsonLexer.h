#pragma once
// The tokens of the JSON grammar (RFC 8259) read from a GB18030 text at a position: white space,
// punctuation, literal words, numbers, and strings with their escapes. Both readers of JSON text
// build on it: the strict reader that keeps a tree and the quick read of a chat event. Inline, as
// the quick read is on the path of every event of a streamed reply.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

namespace velmora::detail {

// The character a one-letter escape ("\n", "\"", …) stands for; nullopt for any other letter,
// 'u' included.
inline std::optional<char> SimpleEscape(char letter) {
    switch (letter) {
        case '"':
        case '\\':
        case '/':
            return letter;
        case 'b':
            return '\b';
        case 'f':
            return '\f';
        case 'n':
            return '\n';
        case 'r':
            return '\r';
        case 't':
            return '\t';
        default:
            return std::nullopt;
    }
}

class JsonLexer {
public:
    explicit JsonLexer(std::string_view text) : text(text) {}

    static bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
    static bool IsDigit(char c) { return c >= '0' && c <= '9'; }

    void SkipSpace() {
        while (pos < text.size() && IsSpace(text[pos])) ++pos;
    }
    // Past white space and c when c comes next.
    bool Next(char c) {
        SkipSpace();
        if (pos < text.size() && text[pos] == c) {
            ++pos;
            return true;
        }
        return false;
    }
    // Past the word ("true", "false", "null") when it stands at pos.
    bool ReadWord(std::string_view word) {
        if (text.substr(pos, word.size()) != word) return false;
        pos += word.size();
        return true;
    }

    // Past the number at pos when it is one by the grammar; its text is what was passed.
    bool ScanNumber() {
        auto digits = [&] {
            const std::size_t from = pos;
            while (pos < text.size() && IsDigit(text[pos])) ++pos;
            return pos > from;
        };
        if (pos < text.size() && text[pos] == '-') ++pos;
        if (pos < text.size() && text[pos] == '0') {
            ++pos;
        } else if (!digits()) {
            return false;
        }
        if (pos < text.size() && text[pos] == '.' && (++pos, !digits())) return false;
        if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
            ++pos;
            if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) ++pos;
            if (!digits()) return false;
        }
        return true;
    }

    // Past the string whose opening quote is at pos. Each run of plain bytes between escapes goes
    // to onRun (an empty one too); at each backslash onEscape is called with pos on it, and must
    // move past the escape, false when it is not one it takes.
    template <typename OnRun, typename OnEscape>
    bool ReadString(OnRun&& onRun, OnEscape&& onEscape) {
        ++pos;
        for (;;) {
            onRun(PlainRun());
            if (pos >= text.size() || static_cast<unsigned char>(text[pos]) < 0x20) return false;
            // Most strings have no escape: the one run, then the closing quote.
            if (text[pos] == '"') [[likely]] {
                ++pos;
                return true;
            }
            if (!onEscape()) return false;
        }
    }

    // Past the backslash at pos and the letter after it, which it gives; nullopt at the end.
    std::optional<char> EscapeLetter() {
        if (++pos >= text.size()) return std::nullopt;
        return text[pos++];
    }
    // Past four hex digits at pos, their value in unit.
    bool ReadHex4(unsigned& unit) {
        if (pos + 4 > text.size()) return false;
        unsigned value = 0;
        for (std::size_t i = 0; i < 4; ++i) {
            const char c = text[pos + i];
            unsigned digit = 0;
            if (IsDigit(c)) {
                digit = c - '0';
            } else if (c >= 'a' && c <= 'f') {
                digit = c - 'a' + 10;
            } else if (c >= 'A' && c <= 'F') {
                digit = c - 'A' + 10;
            } else {
                return false;
            }
            value = value * 16 + digit;
        }
        unit = value;
        pos += 4;
        return true;
    }

    std::string_view text;
    std::size_t pos = 0;

private:
    // True when none of the eight bytes of word ends a plain run of string text: none is '"',
    // '\', a control character or a byte of a double-byte character. (Each test is exact about
    // whether some byte matches, which is all that is asked.)
    static bool AllPlainStringBytes(std::uint64_t word) {
        constexpr std::uint64_t kLow = 0x0101010101010101u;
        constexpr std::uint64_t kHigh = 0x8080808080808080u;
        auto hasZero = [](std::uint64_t w) { return ((w - kLow) & ~w & kHigh) != 0; };
        const bool hasControl = ((word - kLow * 0x20) & ~word & kHigh) != 0;
        return (word & kHigh) == 0 && !hasControl && !hasZero(word ^ (kLow * '"')) &&
               !hasZero(word ^ (kLow * '\\'));
    }

    // The run of plain string bytes at pos, eight at a time while they are ASCII; a GB18030 pair
    // is taken whole, so a trail byte equal to '"' or '\' ends nothing.
    std::string_view PlainRun() {
        const std::size_t run = pos;
        for (std::uint64_t word; pos + 8 <= text.size(); pos += 8) {
            std::memcpy(&word, text.data() + pos, sizeof word);
            if (!AllPlainStringBytes(word)) break;
        }
        while (pos < text.size()) {
            const auto c = static_cast<unsigned char>(text[pos]);
            if (c == '"' || c == '\\' || c < 0x20) break;
            const bool pair = c >= 0x80 && pos + 1 < text.size() &&
                              static_cast<unsigned char>(text[pos + 1]) >= 0x30;
            pos += pair ? 2 : 1;
        }
        return text.substr(run, pos - run);
    }
};

}  // namespace velmora::detail
