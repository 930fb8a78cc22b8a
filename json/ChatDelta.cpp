#include "json/ChatDelta.h"

#include <cstdint>
#include <cstring>

namespace velmora {
namespace {

// Nesting beyond this is legal but unusual in an event: the full load decides.
constexpr int kQuickDepth = 32;

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
bool IsHexDigit(char c) {
    return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// True when none of the eight bytes of word ends a plain run of string text: none is '"', '\',
// a control character or a byte of a double-byte character. (Each test is exact about whether
// some byte matches, which is all that is asked.)
bool AllPlainStringBytes(std::uint64_t word) {
    constexpr std::uint64_t kLow = 0x0101010101010101u;
    constexpr std::uint64_t kHigh = 0x8080808080808080u;
    auto hasZero = [](std::uint64_t w) { return ((w - kLow) & ~w & kHigh) != 0; };
    const bool hasControl = ((word - kLow * 0x20) & ~word & kHigh) != 0;
    return (word & kHigh) == 0 && !hasControl && !hasZero(word ^ (kLow * '"')) &&
           !hasZero(word ^ (kLow * '\\'));
}

// Where a value stands on the way to choices[0].delta.content.
enum class Place : std::uint8_t { Elsewhere, Root, Choices, FirstChoice, Delta, Content };

// One pass over the text by the grammar StrictJson reads, the same GB18030-aware strings
// included; gives up (unusual) where the full load could answer differently.
class QuickReader {
public:
    explicit QuickReader(std::string_view text) : text(text) {}

    std::optional<TextBuffer> Read() {
        SkipSpace();
        if (!ReadValue(Place::Root, 0)) return std::nullopt;
        SkipSpace();
        if (pos != text.size() || !found) return std::nullopt;
        return std::move(content);
    }

private:
    void SkipSpace() {
        while (pos < text.size() && IsSpace(text[pos])) ++pos;
    }
    bool Next(char c) {
        SkipSpace();
        if (pos < text.size() && text[pos] == c) {
            ++pos;
            return true;
        }
        return false;
    }
    bool ReadWord(std::string_view word) {
        if (text.substr(pos, word.size()) != word) return false;
        pos += word.size();
        return true;
    }

    bool ReadValue(Place place, int depth) {
        if (depth > kQuickDepth) return false;
        SkipSpace();
        if (pos >= text.size()) return false;
        switch (text[pos]) {
            case '{':
                return ReadObject(place, depth);
            case '[':
                return ReadArray(place, depth);
            case '"':
                if (place != Place::Content) return SkipString();
                found = true;
                return ReadContent();
            case 't':
                return ReadWord("true");
            case 'f':
                return ReadWord("false");
            case 'n':
                return ReadWord("null");
            default:
                return ReadNumber();
        }
    }

    bool ReadNumber() {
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

    // The run of plain string bytes at pos; a GB18030 pair is taken whole, so a trail byte equal
    // to '\' ends nothing.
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

    // Any string, checked and passed over. Its text, when it is a member name without escapes,
    // goes to name; an escaped name leaves name empty and escapedName set.
    bool SkipString(std::string_view* name = nullptr, bool* escapedName = nullptr) {
        ++pos;
        bool escaped = false;
        std::string_view first;
        for (bool firstRun = true;; firstRun = false) {
            std::string_view run = PlainRun();
            if (firstRun) first = run;
            if (pos >= text.size() || static_cast<unsigned char>(text[pos]) < 0x20) return false;
            if (text[pos] == '"') break;
            escaped = true;
            if (!SkipEscape()) return false;
        }
        ++pos;
        if (name) *name = escaped ? std::string_view() : first;
        if (escapedName) *escapedName = escaped;
        return true;
    }

    bool SkipEscape() {
        if (++pos >= text.size()) return false;
        const char c = text[pos++];
        if (c != 'u') return std::string_view("\"\\/bfnrt").find(c) != std::string_view::npos;
        if (pos + 4 > text.size()) return false;
        for (std::size_t i = 0; i < 4; ++i) {
            if (!IsHexDigit(text[pos + i])) return false;
        }
        pos += 4;
        return true;
    }

    // The delta text, decoded; a \u escape is left to the full load (it may stand for U+0000,
    // which the caller removes before loading, or for half of a surrogate pair).
    bool ReadContent() {
        ++pos;
        content.clear();
        while (true) {
            content += PlainRun();
            if (pos >= text.size() || static_cast<unsigned char>(text[pos]) < 0x20) return false;
            if (text[pos] == '"') {
                ++pos;
                return true;
            }
            if (++pos >= text.size()) return false;
            switch (text[pos++]) {
                case '"':
                    content += '"';
                    break;
                case '\\':
                    content += '\\';
                    break;
                case '/':
                    content += '/';
                    break;
                case 'b':
                    content += '\b';
                    break;
                case 'f':
                    content += '\f';
                    break;
                case 'n':
                    content += '\n';
                    break;
                case 'r':
                    content += '\r';
                    break;
                case 't':
                    content += '\t';
                    break;
                default:
                    return false;
            }
        }
    }

    // The place of the member called name inside an object at place; false (give up) when that
    // member decides the answer in a way only the full load can tell.
    bool PlaceOfMember(Place place, std::string_view name, Place& member) {
        member = Place::Elsewhere;
        switch (place) {
            case Place::Root:
                if (name == "error" || name == "message") return false;
                if (name == "choices") return Claim(seenChoices, Place::Choices, member);
                return true;
            case Place::FirstChoice:
                if (name == "delta") return Claim(seenDelta, Place::Delta, member);
                return true;
            case Place::Delta:
                if (name == "content") return Claim(seenContent, Place::Content, member);
                return true;
            default:
                return true;
        }
    }
    // A member on the path may appear once: a repeated one takes its last value, and the full
    // load sorts that out.
    static bool Claim(bool& seen, Place place, Place& member) {
        if (seen) return false;
        seen = true;
        member = place;
        return true;
    }

    bool ReadObject(Place place, int depth) {
        ++pos;
        if (Next('}')) return true;
        do {
            SkipSpace();
            std::string_view name;
            bool escapedName = false;
            if (pos >= text.size() || text[pos] != '"' || !SkipString(&name, &escapedName) ||
                !Next(':')) {
                return false;
            }
            // An escaped name could spell a name on the path: only at the places that matter.
            Place member = Place::Elsewhere;
            if (place != Place::Elsewhere && place != Place::Choices) {
                if (escapedName || !PlaceOfMember(place, name, member)) return false;
            }
            if (!ReadValue(member, depth + 1)) return false;
        } while (Next(','));
        return Next('}');
    }

    bool ReadArray(Place place, int depth) {
        ++pos;
        if (Next(']')) return true;
        bool first = true;
        do {
            const Place element =
                place == Place::Choices && first ? Place::FirstChoice : Place::Elsewhere;
            first = false;
            if (!ReadValue(element, depth + 1)) return false;
        } while (Next(','));
        return Next(']');
    }

    std::string_view text;
    std::size_t pos = 0;
    TextBuffer content;
    bool found = false;
    bool seenChoices = false;
    bool seenDelta = false;
    bool seenContent = false;
};

}  // namespace

std::optional<TextBuffer> ReadChatDelta(std::string_view event) {
    return QuickReader(event).Read();
}

}  // namespace velmora
