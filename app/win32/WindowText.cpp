/*
 * Converts program text to and from the UTF-16 that the window API uses. It goes through byte
 * buffers that hold two bytes per character, and line breaks become "\r\n" in both directions.
 */
#include "app/win32/WindowText.h"

#include <cstdint>
#include <cstring>

#include "app/conversation/LineBreaks.h"
#include "encoding/ByteBuffer.h"
#include "encoding/CodePage.h"

namespace velmora {

std::wstring ToWindowText(std::string_view text) {
    const ByteBuffer utf16 = AnsiToUtf16(ToCrLfBreaks(text), /*stripTerminator=*/true);
    std::wstring wide(utf16.size() / 2, L'\0');
    std::memcpy(wide.data(), utf16.data(), wide.size() * 2);
    return wide;
}

TextBuffer FromWindowText(std::wstring_view text) {
    // Two zero bytes follow the copied characters.
    ByteBuffer utf16(text.size() * 2 + 2, 0);
    std::memcpy(utf16.data(), text.data(), text.size() * 2);
    return ToCrLfBreaks(Utf16ToText(utf16, kGbkCodePage, /*useCodePage=*/true));
}

}  // namespace velmora
