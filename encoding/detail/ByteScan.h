#pragma once
// Byte scans eight bytes at a time, for the streamed reply's hot path: a reply is mostly ASCII,
// and its decoders and converters skip such runs before any real work; its event parser looks
// for line ends.

#include <cstddef>
#include <string_view>

namespace velmora::detail {

// Bytes below 0x80 at the start of s.
std::size_t AsciiRunLength(std::string_view s);

// Bytes from 0x01 to 0x7F at the start of s (a zero byte ends the run too).
std::size_t NonZeroAsciiRunLength(std::string_view s);

// The place of the first CR or LF in s; npos when there is none.
std::size_t FindCrOrLf(std::string_view s);

}  // namespace velmora::detail
