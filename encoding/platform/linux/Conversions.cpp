// The program's conversions to and from other charsets on iconv (glibc).
#include "encoding/platform/Conversions.h"

#include <algorithm>

#include "encoding/Utf8Text.h"
#include "encoding/platform/linux/Iconv.h"

namespace velmora::detail {
namespace {

// Malformed input in a charset of two- or four-byte units is skipped a unit at a time, so that
// the units after it stay aligned.
std::size_t TwoByteUnit(std::string_view) {
    return 2;
}
std::size_t FourByteUnit(std::string_view) {
    return 4;
}
auto UnitWidthOf(std::string_view iconvName) -> std::size_t (*)(std::string_view) {
    if (iconvName.starts_with("UTF-16") || iconvName.starts_with("UCS-2")) return TwoByteUnit;
    if (iconvName.starts_with("UTF-32") || iconvName.starts_with("UCS-4")) return FourByteUnit;
    return nullptr;
}

// Width of the GB18030 character at the start of rest, so that one the target cannot hold
// becomes one '?'.
std::size_t Gb18030CharWidth(std::string_view rest) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(rest[i]); };
    if (byte(0) < 0x80 || rest.size() < 2) return 1;
    if (rest.size() >= 4 && byte(1) >= 0x30 && byte(1) <= 0x39) return 4;
    return 2;
}

}  // namespace

std::optional<std::string> DecodeCharset(ByteView bytes, const std::string& charset) {
    std::string_view input(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    iconv_t handle = CachedIconv(kProgramCharset, charset);
    if (handle == nullptr) return std::nullopt;
    std::string text =
        ConvertAll(handle, input, {kReplacementText, kReplacementText}, UnitWidthOf(charset));
    text.resize(std::min(text.find('\0'), text.size()));
    return text;
}

std::optional<ByteBuffer> EncodeCharset(std::string_view text, const std::string& charset) {
    if (charset == kProgramCharset) return TextToBytes(text);
    iconv_t handle = CachedIconv(charset, kProgramCharset);
    if (handle == nullptr) return std::nullopt;
    std::string encoded = ConvertAll(handle, text, {"?", "?"}, Gb18030CharWidth);
    return ByteBuffer(encoded.begin(), encoded.end());
}

}  // namespace velmora::detail
