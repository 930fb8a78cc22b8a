// The code-page services on iconv (glibc), with the Windows services' contract.
#include <cstring>
#include <string>

#include "encoding/CodePage.h"
#include "encoding/platform/linux/Iconv.h"

namespace velmora {
namespace {

constexpr const char* kUtf16Charset = "UTF-16LE";
constexpr std::string_view kUtf16Replacement = "\xFD\xFF";  // U+FFFD, low byte first
constexpr std::uint16_t kReplacementUnit = 0xFFFD;

std::uint16_t UnitAt(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
bool IsHighSurrogate(std::uint16_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}
bool IsLowSurrogate(std::uint16_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// Width of the UTF-16LE character at the start of rest, so that one the target cannot hold is
// skipped whole: a surrogate pair becomes one '?', not two.
std::size_t Utf16CharWidth(std::string_view rest) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(rest.data());
    return rest.size() >= 4 && IsHighSurrogate(UnitAt(p)) ? 4 : 2;
}

// The units of source up to and including its zero unit, each lone surrogate replaced by U+FFFD.
// iconv rejects a lone surrogate as malformed, and skipping it a byte at a time would shift
// every later unit by one byte.
std::string TerminatedUnits(const std::uint8_t* source) {
    std::string units;
    for (const std::uint8_t* p = source;; p += 2) {
        std::uint16_t unit = UnitAt(p);
        if (IsHighSurrogate(unit) && IsLowSurrogate(UnitAt(p + 2))) {
            units.append(reinterpret_cast<const char*>(p), 4);
            p += 2;
            continue;
        }
        if (IsHighSurrogate(unit) || IsLowSurrogate(unit)) unit = kReplacementUnit;
        units.push_back(static_cast<char>(unit & 0xFF));
        units.push_back(static_cast<char>(unit >> 8));
        if (unit == 0) return units;
    }
}

// The size query or the fill of a code-page service, for a result already converted.
int Deliver(std::string_view converted, std::span<std::uint8_t> out, std::size_t unitSize) {
    int units = static_cast<int>(converted.size() / unitSize);
    if (out.empty()) return units;
    if (out.size() < converted.size()) return 0;
    std::memcpy(out.data(), converted.data(), converted.size());
    return units;
}

}  // namespace

int MultiByteToUtf16(int codePage, const char* source, std::span<std::uint8_t> out) {
    const char* charset = CodePageCharset(codePage);
    if (charset == nullptr) return 0;
    iconv_t handle = detail::CachedIconv(kUtf16Charset, charset);
    if (handle == nullptr) return 0;
    std::string_view input(source, std::strlen(source) + 1);
    std::string converted = detail::ConvertAll(handle, input, {kUtf16Replacement, {}});
    return Deliver(converted, out, 2);
}

int Utf16ToMultiByte(int codePage, const std::uint8_t* source, std::span<std::uint8_t> out) {
    const char* charset = CodePageCharset(codePage);
    if (charset == nullptr) return 0;
    iconv_t handle = detail::CachedIconv(charset, kUtf16Charset);
    if (handle == nullptr) return 0;
    std::string converted =
        detail::ConvertAll(handle, TerminatedUnits(source), {"?", "?"}, Utf16CharWidth);
    return Deliver(converted, out, 1);
}

int Utf16Length(const std::uint8_t* source) {
    int n = 0;
    while (UnitAt(source + 2 * n) != 0) ++n;
    return n;
}

}  // namespace velmora
