/*
 * Maps Windows code page numbers to charset names through one table, and converts text between
 * code pages and UTF-16LE byte buffers. Each conversion appends a zero terminator, asks the
 * converter for the size with an empty output, then fills a buffer of that size. A failure at any
 * step gives an empty buffer. AnsiToUtf8 chains AnsiToUtf16, which reads the text as 936, with
 * Utf16ToText, which goes through Utf16ToCodePage.
 */
#include "encoding/CodePage.h"

#include <algorithm>

namespace velmora {
namespace {

struct CodePageName {
    int codePage;
    const char* charset;
};

// The Windows code pages a chat text plausibly arrives in, by the names of their charsets.
constexpr CodePageName kCodePages[] = {
    {kSystemCodePage, "GB18030"},
    {kGbkCodePage, "GB18030"},
    {54936, "GB18030"},
    {kUtf8CodePage, "UTF-8"},
    {20127, "ASCII"},
    {20936, "GB2312"},
    {950, "CP950"},
    {932, "CP932"},
    {949, "CP949"},
    {874, "WINDOWS-874"},
    {1250, "WINDOWS-1250"},
    {1251, "WINDOWS-1251"},
    {1252, "WINDOWS-1252"},
    {1253, "WINDOWS-1253"},
    {1254, "WINDOWS-1254"},
    {1255, "WINDOWS-1255"},
    {1256, "WINDOWS-1256"},
    {1257, "WINDOWS-1257"},
    {1258, "WINDOWS-1258"},
    {437, "IBM437"},
    {850, "IBM850"},
    {866, "IBM866"},
    {20866, "KOI8-R"},
    {21866, "KOI8-U"},
    {20932, "EUC-JP"},
    {51932, "EUC-JP"},
    {51949, "EUC-KR"},
    {28591, "ISO-8859-1"},
    {28592, "ISO-8859-2"},
    {28595, "ISO-8859-5"},
    {28597, "ISO-8859-7"},
    {28605, "ISO-8859-15"},
};

// Reads one little-endian unit: bytes 0x41, 0x00 give 0x0041.
std::uint16_t UnitAt(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
// The bytes of buffer before its first zero byte, as a new buffer.
ByteBuffer BeforeFirstZero(ByteView buffer) {
    return ByteBuffer(buffer.begin(), std::find(buffer.begin(), buffer.end(), 0));
}

}  // namespace

// Entries for code page 0 are skipped, so "GB18030" matches kGbkCodePage first and gives 936,
// never 0 or 54936.
int CharsetCodePage(std::string_view charset) {
    for (const CodePageName& entry : kCodePages) {
        if (entry.codePage != kSystemCodePage && charset == entry.charset) return entry.codePage;
    }
    return -1;
}

const char* CodePageCharset(int codePage) {
    for (const CodePageName& entry : kCodePages) {
        if (entry.codePage == codePage) return entry.charset;
    }
    return nullptr;
}

TextBuffer AnsiToUtf8(std::string_view text) {
    ByteBuffer units = AnsiToUtf16(text, false);
    return Utf16ToText(units, kUtf8CodePage, true);
}

ByteBuffer AnsiToUtf16(std::string_view text, bool stripTerminator) {
    ByteBuffer bytes = TextToBytes(text);
    ByteBuffer units = CodePageToUtf16(bytes, kGbkCodePage);
    if (stripTerminator) units = TrimUtf16(units, false);
    return units;
}

ByteBuffer CodePageToUtf16(ByteView bytes, int codePage) {
    // The appended zero makes the input a terminated string. A zero first byte means empty input,
    // and bytes after any earlier zero are never read.
    ByteBuffer source = ConcatBytes(bytes, ByteBuffer{0});
    if (source[0] == 0) return {};
    const char* string = reinterpret_cast<const char*>(source.data());
    int units = MultiByteToUtf16(codePage, string, {});
    // The size query counts the terminator, so "abc" in a single-byte code page needs four units,
    // eight bytes.
    ByteBuffer out = BlankBytes(RealToInt(units * 2.0));
    if (out.empty() || MultiByteToUtf16(codePage, string, out) == 0) return {};
    return out;
}

ByteBuffer TrimUtf16(ByteView utf16, bool keepTerminator) {
    std::size_t length = utf16.size();
    if (length < 2) return {};
    std::size_t i = 0;
    while (i + 2 <= length && UnitAt(&utf16[i]) != 0) i += 2;
    // A zero first unit gives empty even with keepTerminator set.
    if (i == 0) return {};
    ByteBuffer out(utf16.begin(), utf16.begin() + static_cast<std::ptrdiff_t>(i));
    if (keepTerminator) out.insert(out.end(), {0, 0});
    return out;
}

TextBuffer Utf16ToText(ByteView utf16, int codePage, bool useCodePage) {
    ByteBuffer bytes = Utf16ToCodePage(utf16, useCodePage ? codePage : kSystemCodePage);
    return BytesToText(bytes);
}

ByteBuffer Utf16ToCodePage(ByteView utf16, int codePage) {
    // Only whole units: a trailing odd byte would make the terminator straddle two units.
    ByteBuffer source = ConcatBytes(utf16.first(utf16.size() & ~std::size_t{1}), ByteBuffer{0, 0});
    if (Utf16Length(source.data()) == 0) return {};
    int size = Utf16ToMultiByte(codePage, source.data(), {});
    ByteBuffer out = BlankBytes(size);
    if (out.empty() || Utf16ToMultiByte(codePage, source.data(), out) == 0) return {};
    // The converted terminator ends out, and BeforeFirstZero drops it.
    return BeforeFirstZero(out);
}

}  // namespace velmora
