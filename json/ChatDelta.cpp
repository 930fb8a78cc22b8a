#include "json/ChatDelta.h"

#include <cstdint>

#include "json/detail/JsonLexer.h"

namespace velmora {
namespace {

// Nesting beyond this is legal but unusual in an event: the full load decides.
constexpr int kQuickDepth = 32;

// Where a value stands on the way to choices[0].delta.content.
enum class Place : std::uint8_t { Elsewhere, Root, Choices, FirstChoice, Delta, Content };

// One pass over the text by the grammar StrictJson reads, the same GB18030-aware strings
// included; gives up (unusual) where the full load could answer differently.
class QuickReader : private detail::JsonLexer {
public:
    explicit QuickReader(std::string_view text) : JsonLexer(text) {}

    std::optional<TextBuffer> Read() {
        SkipSpace();
        if (!ReadValue(Place::Root, 0)) return std::nullopt;
        SkipSpace();
        if (pos != text.size() || !found) return std::nullopt;
        return std::move(content);
    }

private:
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
                return ScanNumber();
        }
    }

    // Any string, checked and passed over. Its text, when it is a member name without escapes,
    // goes to name; an escaped name leaves name empty and escapedName set.
    bool SkipString(std::string_view* name = nullptr, bool* escapedName = nullptr) {
        bool escaped = false;
        bool firstRun = true;
        std::string_view first;
        const bool read = ReadString(
            [&](std::string_view run) {
                if (firstRun) first = run;
                firstRun = false;
            },
            [&] {
                escaped = true;
                return SkipEscape();
            });
        if (!read) return false;
        if (name) *name = escaped ? std::string_view() : first;
        if (escapedName) *escapedName = escaped;
        return true;
    }

    // The delta text, decoded; a \u escape is left to the full load (it may stand for U+0000,
    // which the caller removes before loading, or for half of a surrogate pair).
    bool ReadContent() {
        content.clear();
        return ReadString([&](std::string_view run) { content += run; },
                          [&] { return ReadContentEscape(); });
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

    // Escapes are rare in an event: out of the way of the plain text's loop.
    [[gnu::noinline]] bool SkipEscape() {
        const std::optional<char> letter = EscapeLetter();
        if (!letter) return false;
        unsigned unit = 0;
        return *letter == 'u' ? ReadHex4(unit) : detail::SimpleEscape(*letter).has_value();
    }
    [[gnu::noinline]] bool ReadContentEscape() {
        const std::optional<char> letter = EscapeLetter();
        const std::optional<char> escaped = letter ? detail::SimpleEscape(*letter) : std::nullopt;
        if (!escaped) return false;
        content += *escaped;
        return true;
    }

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
