#include "encoding/detail/Gb18030.h"

#include <algorithm>
#include <cstdint>
#include <memory>

#include "encoding/detail/ByteScan.h"
#include "encoding/detail/Gb18030Tables.h"

namespace velmora::detail {
namespace {

constexpr std::uint32_t kBmpFourByteCodes = 39420;          // 0x81308130 to 0x8431A439
constexpr std::uint32_t kSupplementaryFirstIndex = 189000;  // 0x90308130: U+10000
constexpr std::uint32_t kSupplementaryCount = 0x100000;
constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";

// The code of a character up to U+FFFF: a two-byte code (lead << 8 | trail), or a four-byte one
// by its index with kFourByte set; 0 for none.
constexpr std::uint32_t kFourByte = 0x80000000;

std::uint32_t FourByteIndex(unsigned b1, unsigned b2, unsigned b3, unsigned b4) {
    return (((b1 - 0x81) * 10 + (b2 - 0x30)) * 126 + (b3 - 0x81)) * 10 + (b4 - 0x30);
}

char32_t FourByteCharacter(std::uint32_t index) {
    if (index >= kSupplementaryFirstIndex &&
        index < kSupplementaryFirstIndex + kSupplementaryCount) {
        return static_cast<char32_t>(0x10000 + index - kSupplementaryFirstIndex);
    }
    if (index >= kBmpFourByteCodes) return Gb18030Character::kNone;
    const Gb18030Range* begin = kGb18030FourByteRanges;
    const Gb18030Range* end = begin + kGb18030FourByteRangeCount;
    const Gb18030Range* after = std::upper_bound(
        begin, end, index, [](std::uint32_t i, const Gb18030Range& r) { return i < r.index; });
    if (after == begin) return Gb18030Character::kNone;
    const Gb18030Range& range = *(after - 1);
    if (index >= range.index + range.length) return Gb18030Character::kNone;
    return static_cast<char32_t>(range.codePoint + (index - range.index));
}

// The code of every character up to U+FFFF, two-byte codes before four-byte ones (as glibc
// encodes), built once on first use.
const std::uint32_t* CodesOfBmp() {
    static const std::unique_ptr<std::uint32_t[]> codes = [] {
        auto table = std::make_unique<std::uint32_t[]>(0x10000);
        for (std::size_t i = 0; i < kGb18030Leads * kGb18030Trails; ++i) {
            const std::uint16_t unit = kGb18030TwoByte[i];
            if (unit == 0 || table[unit] != 0) continue;
            const auto lead = static_cast<std::uint32_t>(0x81 + i / kGb18030Trails);
            const auto trail = static_cast<std::uint32_t>(0x40 + i % kGb18030Trails);
            table[unit] = lead << 8 | trail;
        }
        for (std::size_t r = 0; r < kGb18030FourByteRangeCount; ++r) {
            const Gb18030Range& range = kGb18030FourByteRanges[r];
            for (std::uint32_t k = 0; k < range.length; ++k) {
                std::uint32_t& code = table[range.codePoint + k];
                if (code == 0) code = kFourByte | (range.index + k);
            }
        }
        return table;
    }();
    return codes.get();
}

// Writes into a string grown ahead of the writes, through a plain pointer: a character costs
// one check for room. Finish cuts the string to what was written.
class Writer {
public:
    Writer(std::string& out, std::size_t expected) : out_(out), start_(out.size()) {
        out_.resize(start_ + expected);
        at_ = out_.data() + start_;
        end_ = out_.data() + out_.size();
    }
    // Where to write n more bytes; Advance then says how far was written.
    char* Room(std::size_t n) {
        if (static_cast<std::size_t>(end_ - at_) < n) Grow(n);
        return at_;
    }
    void Advance(char* to) { at_ = to; }
    void Finish() { out_.resize(static_cast<std::size_t>(at_ - out_.data())); }

private:
    // Beyond what was expected the room grows with what was written.
    void Grow(std::size_t n) {
        const auto written = static_cast<std::size_t>(at_ - out_.data());
        out_.resize(written + n + (written - start_) / 2 + 16);
        at_ = out_.data() + written;
        end_ = out_.data() + out_.size();
    }

    std::string& out_;
    const std::size_t start_;
    char* at_;
    char* end_;
};

// Copies the run of ASCII that starts at text[at], which is the same in both encodings, and
// moves at past it.
void CopyAsciiRun(std::string_view text, std::size_t& at, Writer& writer) {
    const std::size_t ascii = AsciiRunLength(text.substr(at));
    char* to = writer.Room(ascii);
    text.copy(to, ascii, at);
    writer.Advance(to + ascii);
    at += ascii;
}

char* WriteFourByte(std::uint32_t index, char* at) {
    at[3] = static_cast<char>(0x30 + index % 10);
    index /= 10;
    at[2] = static_cast<char>(0x81 + index % 126);
    index /= 126;
    at[1] = static_cast<char>(0x30 + index % 10);
    at[0] = static_cast<char>(0x81 + index / 10);
    return at + 4;
}

char* WriteTwoByte(std::uint32_t code, char* at) {
    at[0] = static_cast<char>(code >> 8);
    at[1] = static_cast<char>(code & 0xFF);
    return at + 2;
}

// Writes the code of c (room for four bytes at at) and returns its end; nullptr when there is
// none. codes is CodesOfBmp().
char* WriteGb18030(char32_t c, const std::uint32_t* codes, char* at) {
    if (c < 0x80) {
        *at = static_cast<char>(c);
        return at + 1;
    }
    if (c < 0x10000) {
        const std::uint32_t code = codes[c];
        if (code == 0) return nullptr;
        return (code & kFourByte) != 0 ? WriteFourByte(code & ~kFourByte, at)
                                       : WriteTwoByte(code, at);
    }
    if (c >= 0x10000 + kSupplementaryCount) return nullptr;
    for (std::size_t i = 0; i < kGb18030TwoByteBeyondBmpCount; ++i) {
        if (kGb18030TwoByteBeyondBmp[i].codePoint == c) {
            return WriteTwoByte(kGb18030TwoByteBeyondBmp[i].code, at);
        }
    }
    return WriteFourByte(kSupplementaryFirstIndex + (c - 0x10000), at);
}

// Writes the UTF-8 of c (room for four bytes at at) and returns its end.
char* WriteUtf8(char32_t c, char* at) {
    if (c < 0x80) {
        *at = static_cast<char>(c);
        return at + 1;
    }
    if (c < 0x800) {
        at[0] = static_cast<char>(0xC0 | c >> 6);
        at[1] = static_cast<char>(0x80 | (c & 0x3F));
        return at + 2;
    }
    if (c < 0x10000) {
        at[0] = static_cast<char>(0xE0 | c >> 12);
        at[1] = static_cast<char>(0x80 | (c >> 6 & 0x3F));
        at[2] = static_cast<char>(0x80 | (c & 0x3F));
        return at + 3;
    }
    at[0] = static_cast<char>(0xF0 | c >> 18);
    at[1] = static_cast<char>(0x80 | (c >> 12 & 0x3F));
    at[2] = static_cast<char>(0x80 | (c >> 6 & 0x3F));
    at[3] = static_cast<char>(0x80 | (c & 0x3F));
    return at + 4;
}

// The character beyond U+FFFF of a two-byte code without one in the BMP; kNone for none.
char32_t TwoByteCharacterBeyondBmp(std::uint16_t code) {
    for (std::size_t i = 0; i < kGb18030TwoByteBeyondBmpCount; ++i) {
        if (kGb18030TwoByteBeyondBmp[i].code == code) return kGb18030TwoByteBeyondBmp[i].codePoint;
    }
    return Gb18030Character::kNone;
}

// The character at the start of bytes (not empty, not ASCII).
Gb18030Character ReadNonAscii(std::string_view bytes) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned b1 = byte(0);
    if (b1 == 0x80 || b1 == 0xFF || bytes.size() < 2) return {Gb18030Character::kNone, 1};
    const unsigned b2 = byte(1);
    if (b2 >= 0x40 && b2 <= 0xFE) {
        const std::uint16_t unit = kGb18030TwoByte[(b1 - 0x81) * kGb18030Trails + (b2 - 0x40)];
        if (unit != 0) return {unit, 2};
        const char32_t c = TwoByteCharacterBeyondBmp(static_cast<std::uint16_t>(b1 << 8 | b2));
        return {c, c == Gb18030Character::kNone ? 1U : 2U};
    }
    if (b2 < 0x30 || b2 > 0x39 || bytes.size() < 4) return {Gb18030Character::kNone, 1};
    const unsigned b3 = byte(2), b4 = byte(3);
    if (b3 < 0x81 || b3 > 0xFE || b4 < 0x30 || b4 > 0x39) return {Gb18030Character::kNone, 1};
    const char32_t c = FourByteCharacter(FourByteIndex(b1, b2, b3, b4));
    return {c, c == Gb18030Character::kNone ? 1U : 4U};
}

// The well-formed UTF-8 character at the start of s (s[0] not ASCII); kNone with length 1 when
// there is none: no overlong form, no surrogate, nothing beyond U+10FFFF.
Gb18030Character ReadUtf8Character(std::string_view s) {
    const auto lead = static_cast<unsigned char>(s[0]);
    std::size_t length;
    char32_t c;
    char32_t least;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        c = lead & 0x1F;
        least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        c = lead & 0x0F;
        least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        c = lead & 0x07;
        least = 0x10000;
    } else {
        return {Gb18030Character::kNone, 1};
    }
    if (s.size() < length) return {Gb18030Character::kNone, 1};
    for (std::size_t i = 1; i < length; ++i) {
        const auto b = static_cast<unsigned char>(s[i]);
        if ((b & 0xC0) != 0x80) return {Gb18030Character::kNone, 1};
        c = c << 6 | (b & 0x3F);
    }
    if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        return {Gb18030Character::kNone, 1};
    }
    return {c, length};
}

}  // namespace

Gb18030Character ReadGb18030Character(std::string_view bytes) {
    const auto b1 = static_cast<unsigned char>(bytes[0]);
    if (b1 < 0x80) return {b1, 1};
    return ReadNonAscii(bytes);
}

bool AppendGb18030Character(char32_t c, std::string& out) {
    char code[4];
    const char* end = WriteGb18030(c, CodesOfBmp(), code);
    if (end == nullptr) return false;
    out.append(code, static_cast<std::size_t>(end - code));
    return true;
}

void AppendGb18030AsUtf8(std::string_view gb18030, std::string& out) {
    // A text is mostly ASCII or two-byte characters, which take three bytes in UTF-8.
    Writer writer(out, gb18030.size() + gb18030.size() / 2 + 16);
    std::size_t at = 0;
    while (at < gb18030.size()) {
        if (static_cast<unsigned char>(gb18030[at]) < 0x80) {
            CopyAsciiRun(gb18030, at, writer);
            continue;
        }
        char* to = writer.Room(4);
        if (at + 2 <= gb18030.size()) {  // the common case, a two-byte code of a BMP character
            const auto b1 = static_cast<unsigned char>(gb18030[at]);
            const auto b2 = static_cast<unsigned char>(gb18030[at + 1]);
            if (b1 >= 0x81 && b1 <= 0xFE && b2 >= 0x40 && b2 <= 0xFE) {
                const std::uint16_t unit =
                    kGb18030TwoByte[(b1 - 0x81) * kGb18030Trails + (b2 - 0x40)];
                if (unit != 0) {
                    writer.Advance(WriteUtf8(unit, to));
                    at += 2;
                    continue;
                }
            }
        }
        const Gb18030Character c = ReadNonAscii(gb18030.substr(at));
        if (c.codePoint == Gb18030Character::kNone) {
            writer.Advance(std::copy(kReplacementUtf8.begin(), kReplacementUtf8.end(), to));
        } else {
            writer.Advance(WriteUtf8(c.codePoint, to));
        }
        at += c.length;
    }
    writer.Finish();
}

void AppendUtf8AsGb18030(std::string_view utf8, std::string_view forMissing, std::string& out) {
    // No character takes more bytes in GB18030 than in UTF-8 but U+0080 to U+07FF.
    Writer writer(out, utf8.size() + 16);
    const std::uint32_t* codes = CodesOfBmp();
    const std::size_t room = std::max<std::size_t>(4, forMissing.size());
    std::size_t at = 0;
    while (at < utf8.size()) {
        if (static_cast<unsigned char>(utf8[at]) < 0x80) {
            CopyAsciiRun(utf8, at, writer);
            continue;
        }
        char* to = writer.Room(room);
        if (at + 3 <= utf8.size()) {  // the common case, a two-byte code of a three-byte character
            const auto b1 = static_cast<unsigned char>(utf8[at]);
            const auto b2 = static_cast<unsigned char>(utf8[at + 1]);
            const auto b3 = static_cast<unsigned char>(utf8[at + 2]);
            if ((b1 & 0xF0) == 0xE0 && (b2 & 0xC0) == 0x80 && (b3 & 0xC0) == 0x80) {
                const char32_t c = (b1 & 0x0F) << 12 | (b2 & 0x3F) << 6 | (b3 & 0x3F);
                const std::uint32_t code = codes[c];
                if (c >= 0x800 && code != 0 && (code & kFourByte) == 0) {  // never a surrogate
                    writer.Advance(WriteTwoByte(code, to));
                    at += 3;
                    continue;
                }
            }
        }
        const Gb18030Character c = ReadUtf8Character(utf8.substr(at));
        char* end =
            c.codePoint == Gb18030Character::kNone ? nullptr : WriteGb18030(c.codePoint, codes, to);
        if (end == nullptr) end = std::copy(forMissing.begin(), forMissing.end(), to);
        writer.Advance(end);
        at += c.length;
    }
    writer.Finish();
}

}  // namespace velmora::detail
