#pragma once
// GB18030, the program's code page, to and from Unicode by our own tables (Gb18030Tables.h):
// the conversions on the streamed reply's path run for every delta and every write of the
// terminal, and a table lookup per character costs far less than a general converter. The tables
// come from glibc's converter, so the codec converts exactly as iconv's "GB18030" does, malformed
// input included (encoding/tests/linux/Gb18030IconvTest.cpp holds it to that over every character
// and every code), on every platform: Wine has no GB18030 converter of its own.
//
// Every routine may run on any thread at the same time as any other.

#include <cstddef>
#include <string>
#include <string_view>

namespace velmora::detail {

// What one GB18030 character at the start of some bytes is.
struct Gb18030Character {
    static constexpr char32_t kNone = 0xFFFFFFFF;
    char32_t codePoint;  // kNone when the bytes begin no character GB18030 has
    std::size_t length;  // bytes it takes: 1, 2 or 4; 1 for kNone, the next byte is read afresh
};

// The character at the start of bytes (not empty). A code cut short by the end of bytes begins no
// character.
Gb18030Character ReadGb18030Character(std::string_view bytes);

// Appends the GB18030 code of c to out; false, and nothing appended, when GB18030 has no code
// for it (a surrogate, a value beyond U+10FFFF, one of the 24 private-use characters glibc's
// GB18030 has no place for).
[[nodiscard]] bool AppendGb18030Character(char32_t c, std::string& out);

// Appends the UTF-8 of GB18030 bytes to out. A byte that begins no character becomes U+FFFD
// and the bytes after it are read afresh.
void AppendGb18030AsUtf8(std::string_view gb18030, std::string& out);

// Appends the GB18030 of UTF-8 bytes to out. A character GB18030 has no code for becomes
// forMissing; so does each byte that begins no well-formed UTF-8 character (the bytes after it
// are read afresh).
void AppendUtf8AsGb18030(std::string_view utf8, std::string_view forMissing, std::string& out);

}  // namespace velmora::detail
