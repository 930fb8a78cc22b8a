/*
 * Converts between GB18030 bytes and UTF-16 using the program's own tables. Decoding reads one-,
 * two- or four-byte codes. Two-byte codes index kGb18030TwoByte by lead and trail. Four-byte codes
 * become a linear index, which FourByteCharacter maps by offset beyond the BMP or through the
 * sorted four-byte ranges. Encoding uses the inverse table that CodesOfBmp builds once from the
 * same data, and writes characters beyond the BMP straight from their index. Bytes that do not
 * decode become U+FFFD one byte at a time; units with no code become forMissing.
 */
#include "encoding/platform/windows/Gb18030.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>

#include "encoding/platform/windows/Gb18030Tables.h"

namespace velmora::detail {
namespace {

constexpr std::uint32_t kBmpFourByteCodes = 39420;          // 0x81308130 to 0x8431A439
constexpr std::uint32_t kSupplementaryFirstIndex = 189000;  // 0x90308130: U+10000
constexpr std::uint32_t kSupplementaryCount = 0x100000;
constexpr wchar_t kReplacementCharacter = L'\xFFFD';

// A GB18030 code by what it is: a two-byte code (lead << 8 | trail), or a four-byte one by its
// index with kFourByte set; 0 for none.
constexpr std::uint32_t kFourByte = 0x80000000;

// The second and fourth bytes are digits (10 values) and the third is 0x81..0xFE (126 values). So
// 0x81 0x30 0x81 0x30 gives 0, and 0x84 0x31 0xA4 0x39 gives ((3*10+1)*126+35)*10+9 = 39419, the
// last BMP code. 0x90 0x30 0x81 0x30 gives 189000.
std::uint32_t FourByteIndex(unsigned b1, unsigned b2, unsigned b3, unsigned b4) {
    return (((b1 - 0x81) * 10 + (b2 - 0x30)) * 126 + (b3 - 0x81)) * 10 + (b4 - 0x30);
}

// 0xE3 0x32 0x9A 0x35 is index 1237575, which is 189000 + 0xFFFFF, so U+10FFFF. One index more
// falls outside both spans and gives nullopt, as do indexes from 39420 up to 189000.
std::optional<char32_t> FourByteCharacter(std::uint32_t index) {
    if (index >= kSupplementaryFirstIndex &&
        index < kSupplementaryFirstIndex + kSupplementaryCount) {
        return static_cast<char32_t>(0x10000 + index - kSupplementaryFirstIndex);
    }
    if (index >= kBmpFourByteCodes) return std::nullopt;
    const Gb18030Range* begin = kGb18030FourByteRanges;
    const Gb18030Range* end = begin + kGb18030FourByteRangeCount;
    // With this comparator, upper_bound finds the first range starting after index, so the one
    // before it is the last range starting at or before it; the ranges must be sorted by index. An
    // index in a gap fails the length check below.
    const Gb18030Range* after = std::upper_bound(
        begin, end, index, [](std::uint32_t i, const Gb18030Range& r) { return i < r.index; });
    if (after == begin) return std::nullopt;
    const Gb18030Range& range = *(after - 1);
    if (index >= range.index + range.length) return std::nullopt;
    return static_cast<char32_t>(range.codePoint + (index - range.index));
}

// The code of every character up to U+FFFF, two-byte codes before four-byte ones (as glibc
// encodes), built once.
const std::uint32_t* CodesOfBmp() {
    // Built on the first call, and function-local static initialization is thread-safe.
    // make_unique value-initializes the array, so every entry starts as 0, meaning no code.
    static const std::unique_ptr<std::uint32_t[]> codes = [] {
        auto table = std::make_unique<std::uint32_t[]>(0x10000);
        for (std::size_t i = 0; i < kGb18030Leads * kGb18030Trails; ++i) {
            const std::uint16_t unit = kGb18030TwoByte[i];
            // Skipping filled entries keeps the first two-byte code found for a unit, the one with
            // the lowest lead and trail.
            if (unit == 0 || table[unit] != 0) continue;
            const auto lead = static_cast<std::uint32_t>(0x81 + i / kGb18030Trails);
            const auto trail = static_cast<std::uint32_t>(0x40 + i % kGb18030Trails);
            table[unit] = lead << 8 | trail;
        }
        for (std::size_t r = 0; r < kGb18030FourByteRangeCount; ++r) {
            const Gb18030Range& range = kGb18030FourByteRanges[r];
            for (std::uint32_t k = 0; k < range.length; ++k) {
                std::uint32_t& code = table[range.codePoint + k];
                // Four-byte codes only fill units that no two-byte code holds. The kFourByte bit
                // keeps index 0 from reading as 0, which means no code.
                if (code == 0) code = kFourByte | (range.index + k);
            }
        }
        return table;
    }();
    return codes.get();
}

// Inverse of FourByteIndex, taking the digits least significant first: 189000 gives 0x30, 0x81,
// 0x30, then 0x81+15 = 0x90.
void AppendFourByte(std::uint32_t index, std::string& out) {
    const char b4 = static_cast<char>(0x30 + index % 10);
    index /= 10;
    const char b3 = static_cast<char>(0x81 + index % 126);
    index /= 126;
    const char b2 = static_cast<char>(0x30 + index % 10);
    const char b1 = static_cast<char>(0x81 + index / 10);
    out.append({b1, b2, b3, b4});
}

void AppendUtf16(char32_t c, std::wstring& out) {
    if (c < 0x10000) {
        out.push_back(static_cast<wchar_t>(c));
        return;
    }
    c -= 0x10000;
    out.push_back(static_cast<wchar_t>(0xD800 + (c >> 10)));
    out.push_back(static_cast<wchar_t>(0xDC00 + (c & 0x3FF)));
}

}  // namespace

std::wstring Gb18030ToWide(std::string_view bytes) {
    std::wstring out;
    out.reserve(bytes.size());
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    std::size_t i = 0;
    while (i < bytes.size()) {
        const unsigned b1 = byte(i);
        if (b1 < 0x80) {
            out.push_back(static_cast<wchar_t>(b1));
            ++i;
            continue;
        }
        if (b1 >= 0x81 && b1 <= 0xFE && i + 1 < bytes.size()) {
            const unsigned b2 = byte(i + 1);
            // A digit second byte with fewer than four bytes left falls to the two-byte test,
            // which rejects digits, so the lead becomes U+FFFD.
            if (b2 >= 0x30 && b2 <= 0x39 && i + 3 < bytes.size()) {
                const unsigned b3 = byte(i + 2), b4 = byte(i + 3);
                if (b3 >= 0x81 && b3 <= 0xFE && b4 >= 0x30 && b4 <= 0x39) {
                    if (auto c = FourByteCharacter(FourByteIndex(b1, b2, b3, b4))) {
                        AppendUtf16(*c, out);
                        i += 4;
                        continue;
                    }
                }
            } else if (b2 >= 0x40 && b2 <= 0xFE && b2 != 0x7F) {
                const std::uint16_t unit =
                    kGb18030TwoByte[(b1 - 0x81) * kGb18030Trails + (b2 - 0x40)];
                if (unit != 0) {
                    out.push_back(static_cast<wchar_t>(unit));
                    i += 2;
                    continue;
                }
            }
        }
        // Only the failing byte is consumed, so 0x81 0x20 gives U+FFFD, then a space.
        out.push_back(kReplacementCharacter);
        ++i;
    }
    return out;
}

std::string WideToGb18030(std::wstring_view wide, std::string_view forMissing) {
    std::string out;
    out.reserve(wide.size() * 2);
    const std::uint32_t* codes = CodesOfBmp();
    for (std::size_t i = 0; i < wide.size(); ++i) {
        const auto unit = static_cast<std::uint16_t>(wide[i]);
        if (unit < 0x80) {
            out.push_back(static_cast<char>(unit));
            continue;
        }
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 &&
            wide[i + 1] <= 0xDFFF) {
            const char32_t c = 0x10000 + ((unit - 0xD800) << 10) + (wide[i + 1] - 0xDC00);
            AppendFourByte(kSupplementaryFirstIndex + (c - 0x10000), out);
            ++i;
            continue;
        }
        // Any BMP unit the tables give no code becomes the caller's forMissing text.
        const std::uint32_t code = codes[unit];
        if (code == 0) {
            out.append(forMissing);
        } else if (code & kFourByte) {
            AppendFourByte(code & ~kFourByte, out);
        } else {
            out.append({static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)});
        }
    }
    return out;
}

}  // namespace velmora::detail
