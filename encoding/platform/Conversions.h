#pragma once
// What each platform's converter provides to the shared conversions: the program's code page
// (GB18030) to and from a charset named the way Windows and the web name them.
// encoding/platform/linux/ builds them on iconv, encoding/platform/windows/ on the Windows
// code-page services. The code-page services of CodePage.h are per platform too. (GB18030 to and
// from UTF-8, the reply's hot path, is the shared codec's on every platform: detail/Gb18030.h.)
//
// Every routine here may run on any thread at the same time as any other.

#include <optional>
#include <string>
#include <string_view>

#include "encoding/ByteBuffer.h"

namespace velmora::detail {

// The program text of bytes in charset (an upper-case plain name such as "GBK" or "UTF-16LE"),
// ending before its first U+0000. Malformed input becomes U+FFFD. nullopt for a charset the
// platform does not know.
std::optional<std::string> DecodeCharset(ByteView bytes, const std::string& charset);

// A program text in charset; a character the charset cannot hold becomes one '?'. nullopt for a
// charset the platform does not know.
std::optional<ByteBuffer> EncodeCharset(std::string_view text, const std::string& charset);

}  // namespace velmora::detail
