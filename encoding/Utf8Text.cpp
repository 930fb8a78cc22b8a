#include "encoding/Utf8Text.h"

#include "encoding/Utf8Decoder.h"
#include "encoding/detail/ByteScan.h"
#include "encoding/detail/Gb18030.h"

namespace velmora {
namespace {

bool IsAscii(std::string_view s) {
    return detail::AsciiRunLength(s) == s.size();
}

}  // namespace

std::string TextToUtf8(std::string_view text) {
    if (IsAscii(text)) return std::string(text);
    std::string utf8;
    detail::AppendGb18030AsUtf8(text, utf8);
    return utf8;
}

TextBuffer Utf8ToText(std::string_view utf8) {
    utf8 = utf8.substr(0, utf8.find('\0'));
    if (IsAscii(utf8)) return TextBuffer(utf8);
    // The whole text is one stream: an incomplete character at its end is malformed.
    Utf8StreamDecoder decoder;
    TextBuffer text = decoder.Feed(utf8);
    text.append(decoder.Finish());
    return text;
}

}  // namespace velmora
