#pragma once
// The tables of the GB18030 codec (Gb18030.h), generated from glibc's converter by
// tools/gb18030-tables.py, so that every build converts as glibc does.

#include <cstddef>
#include <cstdint>

namespace velmora::detail {

// Two-byte codes: lead bytes 0x81 to 0xFE, trail bytes 0x40 to 0xFE; 0 where a code has no
// character (the trail byte 0x7F, and a few private-use codes).
inline constexpr std::size_t kGb18030Leads = 0xFE - 0x81 + 1;
inline constexpr std::size_t kGb18030Trails = 0xFE - 0x40 + 1;
extern const std::uint16_t kGb18030TwoByte[kGb18030Leads * kGb18030Trails];

// The few two-byte codes of characters beyond U+FFFF (0 in kGb18030TwoByte), in the order of
// their codes. glibc reads their four-byte codes as the same characters but writes these.
struct Gb18030Pair {
    std::uint16_t code;  // lead << 8 | trail
    char32_t codePoint;
};
extern const Gb18030Pair kGb18030TwoByteBeyondBmp[];
extern const std::size_t kGb18030TwoByteBeyondBmpCount;

// Four-byte codes of characters up to U+FFFF, by their index counted from 0x81308130: a run of
// length codes from index stands for the characters from codePoint on.
struct Gb18030Range {
    std::uint32_t index;
    std::uint16_t codePoint;
    std::uint16_t length;
};
extern const Gb18030Range kGb18030FourByteRanges[];
extern const std::size_t kGb18030FourByteRangeCount;

}  // namespace velmora::detail
