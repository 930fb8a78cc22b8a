// The program's conversions to and from other charsets on the Windows code-page services.
#include "encoding/platform/Conversions.h"

#include "encoding/CodePage.h"
#include "encoding/Utf8Text.h"
#include "encoding/platform/windows/Gb18030Wide.h"
#include "encoding/platform/windows/WideText.h"

namespace velmora::detail {
namespace {

constexpr wchar_t kReplacementCharacter = L'\xFFFD';

// Charsets by the names Windows and the web give them, where the name is not one of a code
// page's charset (CodePage.h). Plain GBK is Windows' own 936, without the characters GB18030
// adds.
struct NamedCodePage {
    std::string_view charset;
    unsigned codePage;
};
constexpr NamedCodePage kNamedCodePages[] = {
    {"GBK", 936},          {"BIG5", 950},         {"SHIFT_JIS", 932},     {"US-ASCII", 20127},
    {"EUC-JP", 20932},     {"EUC-KR", 51949},     {"ISO-8859-1", 28591},  {"ISO-8859-2", 28592},
    {"ISO-8859-5", 28595}, {"ISO-8859-7", 28597}, {"ISO-8859-15", 28605},
};

// UTF-16 is no code page of MultiByteToWideChar's: it is read and written here.
enum class Utf16Order { kNone, kLittleEndian, kBigEndian };
Utf16Order Utf16OrderOf(const std::string& charset) {
    if (charset == "UTF-16LE" || charset == "UCS-2LE") return Utf16Order::kLittleEndian;
    if (charset == "UTF-16BE" || charset == "UCS-2BE") return Utf16Order::kBigEndian;
    return Utf16Order::kNone;
}

std::optional<unsigned> CodePageOfCharset(const std::string& charset) {
    for (const NamedCodePage& named : kNamedCodePages) {
        if (charset == named.charset) return named.codePage;
    }
    int codePage = CharsetCodePage(charset);
    if (codePage < 0) return std::nullopt;
    return WindowsCodePage(codePage);
}

bool IsSurrogate(wchar_t unit) {
    return unit >= 0xD800 && unit <= 0xDFFF;
}

// The units of UTF-16 bytes; a trailing odd byte becomes U+FFFD. Lone surrogates stay: the
// conversion to the program's code page reads them.
std::wstring ReadUtf16(ByteView bytes, Utf16Order order) {
    std::wstring wide;
    wide.reserve(bytes.size() / 2 + 1);
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        unsigned first = bytes[i], second = bytes[i + 1];
        wide.push_back(static_cast<wchar_t>(
            order == Utf16Order::kLittleEndian ? first | second << 8 : first << 8 | second));
    }
    if (bytes.size() % 2 != 0) wide.push_back(kReplacementCharacter);
    return wide;
}

ByteBuffer WriteUtf16(std::wstring_view wide, Utf16Order order) {
    ByteBuffer bytes;
    bytes.reserve(wide.size() * 2);
    for (wchar_t unit : wide) {
        auto low = static_cast<std::uint8_t>(unit & 0xFF);
        auto high = static_cast<std::uint8_t>(unit >> 8);
        if (order == Utf16Order::kLittleEndian) {
            bytes.insert(bytes.end(), {low, high});
        } else {
            bytes.insert(bytes.end(), {high, low});
        }
    }
    return bytes;
}

// The program text of UTF-16, ending before its first U+0000.
std::string WideAsText(std::wstring_view wide) {
    return WideToGb18030(wide.substr(0, wide.find(L'\0')), kReplacementText);
}

// Each surrogate pair as one U+FFFD, for a code page without characters beyond U+FFFF: it then
// writes one '?' for the character, not two.
std::wstring PairsAsOneCharacter(std::wstring_view wide) {
    std::wstring out;
    out.reserve(wide.size());
    for (std::size_t i = 0; i < wide.size(); ++i) {
        out.push_back(IsSurrogate(wide[i]) ? kReplacementCharacter : wide[i]);
        if (wide[i] >= 0xD800 && wide[i] <= 0xDBFF && i + 1 < wide.size() &&
            wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF) {
            ++i;
        }
    }
    return out;
}

}  // namespace

std::optional<std::string> DecodeCharset(ByteView bytes, const std::string& charset) {
    if (Utf16Order order = Utf16OrderOf(charset); order != Utf16Order::kNone) {
        return WideAsText(ReadUtf16(bytes, order));
    }
    std::optional<unsigned> codePage = CodePageOfCharset(charset);
    if (!codePage) return std::nullopt;
    std::string_view input(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    std::optional<std::wstring> wide = ToWide(*codePage, input);
    if (!wide) return std::nullopt;
    return WideAsText(*wide);
}

std::optional<ByteBuffer> EncodeCharset(std::string_view text, const std::string& charset) {
    if (charset == kProgramCharset) return TextToBytes(text);
    std::wstring wide = Gb18030ToWide(text);
    if (Utf16Order order = Utf16OrderOf(charset); order != Utf16Order::kNone) {
        return WriteUtf16(wide, order);
    }
    std::optional<unsigned> codePage = CodePageOfCharset(charset);
    if (!codePage) return std::nullopt;
    if (!HoldsEveryCharacter(*codePage)) wide = PairsAsOneCharacter(wide);
    std::optional<std::string> encoded = FromWide(*codePage, wide);
    if (!encoded) return std::nullopt;
    return ByteBuffer(encoded->begin(), encoded->end());
}

}  // namespace velmora::detail
