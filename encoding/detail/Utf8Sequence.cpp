/*
 * Classifies one UTF-8 sequence by its lead byte, then checks each following byte against its
 * allowed range, telling a sequence cut off by the end of s apart from a malformed one.
 */
#include "encoding/detail/Utf8Sequence.h"

namespace velmora::detail {

Sequence ScanSequence(std::string_view s) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    unsigned char lead = byte(0);
    std::size_t need;
    unsigned char low = 0x80, high = 0xBF;  // allowed range of the byte after the lead
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return {Sequence::kInvalid, 1};
    }
    for (std::size_t i = 1; i < need; ++i) {
        // For example, E4 B8 at the end of s gives kIncomplete with length 2.
        if (i == s.size()) return {Sequence::kIncomplete, i};
        if (byte(i) < low || byte(i) > high) return {Sequence::kInvalid, 1};
        // Only the byte right after the lead has a narrowed range; later bytes may be anything
        // from 0x80 to 0xBF.
        low = 0x80;
        high = 0xBF;
    }
    return {Sequence::kValid, need};
}

}  // namespace velmora::detail
