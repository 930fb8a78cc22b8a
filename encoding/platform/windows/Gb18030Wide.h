#pragma once
// GB18030, the program's code page, to and from UTF-16, the form of the Windows code-page
// services, by the shared codec (encoding/detail/Gb18030.h): Wine has no code page 54936, and the
// shared codec converts exactly as the Linux build does.

#include <string>
#include <string_view>

namespace velmora::detail {

// The UTF-16 of GB18030 bytes. A byte that does not begin a character GB18030 has becomes
// U+FFFD and the bytes after it are read afresh.
std::wstring Gb18030ToWide(std::string_view bytes);

// The GB18030 bytes of UTF-16. A lone surrogate, and one of the few private-use characters the
// tables lack, becomes forMissing.
std::string WideToGb18030(std::wstring_view wide, std::string_view forMissing);

}  // namespace velmora::detail
