#pragma once
// The one wrapper around the Windows code-page services for whole strings of a known length.

#include <optional>
#include <string>
#include <string_view>

namespace velmora::detail {

// Windows' number for GB18030, the program's code page. The program reads code page 0 and 936 as
// GB18030 and never the system's ANSI code page, so that no character becomes '?' and an English
// Windows behaves as a Chinese one. GB18030 is converted by our own codec (Gb18030Wide.h), every
// other code page by Windows.
inline constexpr unsigned kGb18030WindowsCodePage = 54936;

// The code page Windows is to use for one of the program's code-page numbers.
unsigned WindowsCodePage(int codePage);

// bytes in codePage (a Windows number) as UTF-16; nullopt when Windows does not know the code
// page. Empty input gives an empty string.
std::optional<std::wstring> ToWide(unsigned codePage, std::string_view bytes);

// UTF-16 in codePage (a Windows number); a character the code page cannot hold becomes its
// default character ('?'), never a look-alike. nullopt when Windows does not know the code page.
std::optional<std::string> FromWide(unsigned codePage, std::wstring_view wide);

// Whether the code page holds every Unicode character (UTF-8 and GB18030).
bool HoldsEveryCharacter(unsigned codePage);

}  // namespace velmora::detail
