#pragma once
// The shape of one UTF-8 sequence, for the stream decoder that must tell a malformed byte from a
// character cut off by the end of a chunk.

#include <cstddef>
#include <string_view>

namespace velmora::detail {

struct Sequence {
    enum Kind { kValid, kIncomplete, kInvalid } kind;
    std::size_t length;  // kValid: bytes of the character; kIncomplete: bytes present
};

// Classifies the UTF-8 sequence at the start of s (not empty, s[0] not ASCII) by the well-formed
// byte ranges of Unicode: no overlong forms, no surrogates, nothing beyond U+10FFFF.
Sequence ScanSequence(std::string_view s);

}  // namespace velmora::detail
