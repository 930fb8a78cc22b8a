#include "encoding/Charset.h"

#include <algorithm>
#include <string>

#include "encoding/Utf8Text.h"
#include "encoding/platform/Conversions.h"

namespace velmora {
namespace {

constexpr std::string_view kDefaultSourceCharset = "UTF-8";

// Names Windows gives charsets that are spelt differently here or read another way.
struct Alias {
    std::string_view name, converterName;
};
constexpr Alias kAliases[] = {
    {"UNICODE", "UTF-16LE"}, {"UTF-16", "UTF-16LE"},      {"UNICODEFFFE", "UTF-16BE"},
    {"UTF-32", "UTF-32LE"},  {"GB2312", "GBK"},           {"X-SJIS", "SHIFT_JIS"},
    {"ASCII", "ASCII"},      {"KS_C_5601-1987", "CP949"},
};

// The name the converters know a charset by; empty for a name that cannot be one. Only plain
// names pass: iconv reads suffixes such as "//IGNORE" as options.
std::string ConverterName(std::string_view name) {
    constexpr std::size_t kLongestName = 40;
    std::string upper;
    if (name.size() > kLongestName) return upper;
    for (char c : name) {
        bool plain = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                     c == '-' || c == '_' || c == '.' || c == ':';
        if (!plain) return {};
        upper.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
    }
    for (const Alias& alias : kAliases) {
        if (alias.name == upper) return std::string(alias.converterName);
    }
    return upper;
}

// The program text of bytes in charset; nullopt for an unknown charset. UTF-8, the form of every
// reply, is decoded by our own code, the same on every platform.
std::optional<TextBuffer> DecodeText(ByteView bytes, const std::string& charset) {
    if (charset == "UTF-8") {
        return Utf8ToText(
            std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    }
    return detail::DecodeCharset(bytes, charset);
}

}  // namespace

ByteBuffer ConvertCharset(ByteView bytes, std::string_view fromCharset, std::string_view toCharset,
                          std::optional<int> skip) {
    if (fromCharset.empty()) fromCharset = kDefaultSourceCharset;
    if (toCharset.empty()) toCharset = kProgramCharset;
    return ConvertThroughStream(bytes, fromCharset, toCharset, skip.value_or(0), skip.has_value());
}

ByteBuffer ConvertThroughStream(ByteView bytes, std::string_view fromCharset,
                                std::string_view toCharset, int skip, bool skipGiven) {
    std::string from = ConverterName(fromCharset);
    std::string to = ConverterName(toCharset);
    if (from.empty() || to.empty()) return {};
    std::optional<TextBuffer> text = DecodeText(bytes, from);
    if (!text) return {};
    std::optional<ByteBuffer> encoded = detail::EncodeCharset(*text, to);
    if (!encoded) return {};
    // A skip past the end leaves nothing; a negative one drops nothing.
    if (skipGiven && skip > 0) {
        std::size_t drop = std::min(static_cast<std::size_t>(skip), encoded->size());
        encoded->erase(encoded->begin(), encoded->begin() + static_cast<std::ptrdiff_t>(drop));
    }
    return std::move(*encoded);
}

}  // namespace velmora
