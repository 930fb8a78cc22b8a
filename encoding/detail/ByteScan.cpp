#include "encoding/detail/ByteScan.h"

#include <cstdint>
#include <cstring>
#include <string_view>

namespace velmora::detail {
namespace {

constexpr std::uint64_t kHighBits = 0x8080808080808080u;
constexpr std::uint64_t kLowBits = 0x0101010101010101u;

std::uint64_t LoadWord(const char* p) {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);  // unaligned and alias-safe; compiles to one load
    return word;
}

// Whole words first; the word that holds the run's end, and the tail, byte by byte.
template <typename WordIsRun, typename ByteIsRun>
std::size_t RunLength(std::string_view s, WordIsRun wordIsRun, ByteIsRun byteIsRun) {
    std::size_t pos = 0;
    while (pos + 8 <= s.size() && wordIsRun(LoadWord(s.data() + pos))) pos += 8;
    while (pos < s.size() && byteIsRun(static_cast<unsigned char>(s[pos]))) ++pos;
    return pos;
}

bool HasZeroByte(std::uint64_t word) {
    return ((word - kLowBits) & ~word & kHighBits) != 0;  // exact about whether, not where
}

}  // namespace

std::size_t AsciiRunLength(std::string_view s) {
    return RunLength(
        s, [](std::uint64_t word) { return (word & kHighBits) == 0; },
        [](unsigned char b) { return b < 0x80; });
}

std::size_t NonZeroAsciiRunLength(std::string_view s) {
    return RunLength(
        s,
        [](std::uint64_t word) {
            // With no high bit set, (word - kLowBits) sets a byte's high bit only for a zero byte
            // (or below one), so this is exact about whether the word holds a zero.
            return (word & kHighBits) == 0 && ((word - kLowBits) & kHighBits) == 0;
        },
        [](unsigned char b) { return b != 0 && b < 0x80; });
}

std::size_t FindCrOrLf(std::string_view s) {
    constexpr std::uint64_t kCarriageReturns = kLowBits * '\r';
    constexpr std::uint64_t kLineFeeds = kLowBits * '\n';
    const std::size_t end = RunLength(
        s,
        [](std::uint64_t word) {
            return !HasZeroByte(word ^ kCarriageReturns) && !HasZeroByte(word ^ kLineFeeds);
        },
        [](unsigned char b) { return b != '\r' && b != '\n'; });
    return end == s.size() ? std::string_view::npos : end;
}

}  // namespace velmora::detail
