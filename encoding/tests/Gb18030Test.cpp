// The GB18030 codec on its own, on every platform: malformed input of both kinds, and appending
// to what is already there. (tests/linux/ holds it to glibc's converter over every code.)
#include <gtest/gtest.h>

#include <string>

#include "encoding/detail/Gb18030.h"

namespace velmora::detail {
namespace {

constexpr std::string_view kFffdUtf8 = "\xEF\xBF\xBD";
constexpr std::string_view kMissing = "<?>";

std::string Repeat(std::string_view s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

std::string TextAsUtf8(std::string_view text) {
    std::string utf8;
    AppendGb18030AsUtf8(text, utf8);
    return utf8;
}

std::string Utf8AsText(std::string_view utf8) {
    std::string text;
    AppendUtf8AsGb18030(utf8, kMissing, text);
    return text;
}

TEST(Gb18030Codec, MalformedProgramTextBecomesOneReplacementPerByte) {
    struct Case {
        std::string_view text;
        std::string utf8;
    } cases[] = {
        {"\x81", std::string(kFffdUtf8)},               // lead byte at the end
        {"\x80", std::string(kFffdUtf8)},               // never a lead
        {"\xFF", std::string(kFffdUtf8)},               // never a lead
        {"\x81\x7F", std::string(kFffdUtf8) + "\x7F"},  // no trail byte 0x7F
        {"\x81\x20", std::string(kFffdUtf8) + " "},     // an ASCII byte is its own
        {"\x81\x30", std::string(kFffdUtf8) + "0"},     // four-byte code cut short
        {"\x81\x30\x81", std::string(kFffdUtf8) + "0" + std::string(kFffdUtf8)},
        {"\x81\x30\x20\x30", std::string(kFffdUtf8) + "0 0"},  // third byte no lead
        {"\x84\x31\xA4\x39", "\xEF\xBF\xBF"},                  // last BMP four-byte code
        {"\x84\x31\xA5\x30",                                   // one past it
         std::string(kFffdUtf8) + "1" + std::string(kFffdUtf8) + "0"},
        {"\xE3\x32\x9A\x35", "\xF4\x8F\xBF\xBF"},  // U+10FFFF
        {"\xE3\x32\x9A\x36",                       // one past it
         std::string(kFffdUtf8) + "2" + std::string(kFffdUtf8) + "6"},
        {"a\xC4\xE3\xFF\xBA\xC3z", "a\xE4\xBD\xA0" + std::string(kFffdUtf8) + "\xE5\xA5\xBDz"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TextAsUtf8(c.text), c.utf8) << testing::PrintToString(c.text);
    }
}

TEST(Gb18030Codec, MalformedUtf8BecomesOneReplacementPerByte) {
    struct Case {
        std::string_view utf8;
        std::string text;
    } cases[] = {
        {"\xE4\xBD\xA0", "\xC4\xE3"},               // well-formed: 你
        {"\x80", std::string(kMissing)},            // lone continuation
        {"\xC0\xAF", Repeat(kMissing, 2)},          // overlong '/'
        {"\xE0\x80\xAF", Repeat(kMissing, 3)},      // overlong
        {"\xED\xA0\x80", Repeat(kMissing, 3)},      // surrogate
        {"\xF4\x90\x80\x80", Repeat(kMissing, 4)},  // beyond U+10FFFF
        {"\xE4\xBD", Repeat(kMissing, 2)},          // cut by the end
        {"\xE4\xBD"
         "a",
         Repeat(kMissing, 2) + "a"},                               // cut by an ASCII byte
        {"\xE4\xE4\xBD\xA0", std::string(kMissing) + "\xC4\xE3"},  // the next lead read afresh
        {"\xEE\xA0\x98", std::string(kMissing)},                   // a character it lacks
        {"\xF0\x9F\x98\x80", "\x94\x39\xFC\x36"},                  // beyond the BMP
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Utf8AsText(c.utf8), c.text) << testing::PrintToString(c.utf8);
    }
}

TEST(Gb18030Codec, AppendsAfterWhatIsThere) {
    std::string out = "kept ";
    AppendGb18030AsUtf8("\xC4\xE3", out);
    AppendUtf8AsGb18030("\xE5\xA5\xBD", kMissing, out);
    EXPECT_TRUE(AppendGb18030Character(0x1F600, out));
    EXPECT_FALSE(AppendGb18030Character(0xD800, out));
    EXPECT_FALSE(AppendGb18030Character(0x110000, out));
    EXPECT_EQ(out, "kept \xE4\xBD\xA0\xBA\xC3\x94\x39\xFC\x36");
}

TEST(Gb18030Codec, ReadsOneCharacter) {
    struct Case {
        std::string_view bytes;
        char32_t codePoint;
        std::size_t length;
    } cases[] = {
        {"a\xC4", U'a', 1},
        {"\xC4\xE3\x81", U'\x4F60', 2},
        {"\x81\x30\x81\x30", U'\x80', 4},
        {"\x94\x39\xFC\x36", U'\x1F600', 4},
        {"\xC4", Gb18030Character::kNone, 1},
        {"\x81\x30\x81", Gb18030Character::kNone, 1},
    };
    for (const Case& c : cases) {
        const Gb18030Character read = ReadGb18030Character(c.bytes);
        EXPECT_EQ(read.codePoint, c.codePoint) << testing::PrintToString(c.bytes);
        EXPECT_EQ(read.length, c.length) << testing::PrintToString(c.bytes);
    }
}

}  // namespace
}  // namespace velmora::detail
