// The program's conversions on iconv (glibc).
#include "encoding/platform/Conversions.h"

#include <algorithm>

#include "encoding/Utf8Text.h"
#include "encoding/detail/Utf8Sequence.h"
#include "encoding/platform/linux/Iconv.h"

namespace velmora::detail {
namespace {

// Opening a converter costs far more than a short conversion: keep one per thread and direction.
iconv_t ToUtf8Converter() {
    thread_local IconvHandle handle = OpenIconv("UTF-8", kProgramCharset);
    return handle.get();
}

iconv_t FromUtf8Converter() {
    thread_local IconvHandle handle = OpenIconv(kProgramCharset, "UTF-8");
    return handle.get();
}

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

void AppendUtf8AsText(std::string_view wellFormedUtf8, std::string& out) {
    iconv_t converter = FromUtf8Converter();
    if (converter == nullptr) {  // iconv without its GB18030 module: keep the characters' places
        for (char c : wellFormedUtf8) {
            unsigned char b = static_cast<unsigned char>(c);
            if (b < 0x80) out.push_back(c);
            if (b >= 0xC0) out.append(kReplacementText);
        }
        return;
    }
    // The few private-use characters glibc's GB18030 has no place for become one U+FFFD each.
    ConvertAppend(converter, wellFormedUtf8, {kReplacementText, kReplacementText}, Utf8CharWidth,
                  out);
}

std::string TextAsUtf8(std::string_view text) {
    return ConvertAll(ToUtf8Converter(), text, {kReplacementUtf8, {}});
}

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
