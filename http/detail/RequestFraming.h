#pragma once
// What keeps a request's method, path and headers from breaking its framing: shared by the
// socket layers of both platforms.

#include <string_view>

namespace velmora::detail {

// RFC 9110 token characters only, and at least one: a method or a header name.
bool IsToken(std::string_view text);

// No control characters and, where asked, no spaces: what keeps a request line or a header line
// from being split or extended.
bool IsFieldText(std::string_view text, bool allowSpace);

}  // namespace velmora::detail
