/*
 * Converts between GB18030 bytes and UTF-16 through the shared codec, one character at a time.
 * Decoding reads a character with ReadGb18030Character, writes it as one or two UTF-16 units or as
 * U+FFFD, and skips its length. Encoding joins surrogate pairs into code points and hands each one
 * to AppendGb18030Character.
 */
#include "encoding/platform/windows/Gb18030Wide.h"

#include <cstdint>

#include "encoding/detail/Gb18030.h"

namespace velmora::detail {
namespace {

constexpr wchar_t kReplacementCharacter = L'\xFFFD';

bool IsHighSurrogate(wchar_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}
bool IsLowSurrogate(wchar_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

void AppendUtf16(char32_t c, std::wstring& out) {
    if (c < 0x10000) {
        out.push_back(static_cast<wchar_t>(c));
        return;
    }
    c -= 0x10000;
    out.push_back(static_cast<wchar_t>(0xD800 + (c >> 10)));
    out.push_back(static_cast<wchar_t>(0xDC00 + (c & 0x3FF)));
}

}  // namespace

std::wstring Gb18030ToWide(std::string_view bytes) {
    std::wstring out;
    out.reserve(bytes.size());
    while (!bytes.empty()) {
        const Gb18030Character c = ReadGb18030Character(bytes);
        if (c.codePoint == Gb18030Character::kNone) {
            out.push_back(kReplacementCharacter);
        } else {
            AppendUtf16(c.codePoint, out);
        }
        // The loop ends only because each read consumes at least one byte; a failed read skips one
        // byte, so the next byte is read afresh.
        bytes.remove_prefix(c.length);
    }
    return out;
}

std::string WideToGb18030(std::wstring_view wide, std::string_view forMissing) {
    std::string out;
    out.reserve(wide.size() * 2);
    for (std::size_t i = 0; i < wide.size(); ++i) {
        char32_t c = static_cast<std::uint16_t>(wide[i]);
        if (IsHighSurrogate(wide[i]) && i + 1 < wide.size() && IsLowSurrogate(wide[i + 1])) {
            c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<std::uint16_t>(wide[i + 1]) - 0xDC00);
            ++i;
        }
        // A lone surrogate arrives as its own code point, which AppendGb18030Character refuses, so
        // it becomes forMissing.
        if (!AppendGb18030Character(c, out)) out.append(forMissing);
    }
    return out;
}

}  // namespace velmora::detail
