// The GB18030 codec against glibc's converter, the one its tables come from and the one the
// program converted with before: the same result for every Unicode scalar value, for every GB18030
// code, and for malformed input, replaced exactly as the iconv conversions replaced it.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "encoding/Utf8Text.h"
#include "encoding/detail/Gb18030.h"
#include "encoding/detail/Utf8Sequence.h"
#include "encoding/platform/linux/Iconv.h"
#include "encoding/tests/Utf8Of.h"

namespace velmora::detail {
namespace {

using testsupport::Utf8Of;

std::string Hex(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string hex;
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        hex += {kDigits[b >> 4], kDigits[b & 0xF], ' '};
    }
    return hex;
}

// The program's conversions as they were on iconv: a malformed byte of GB18030 becomes one
// U+FFFD and the bytes after it are read afresh; a character GB18030 lacks becomes U+FFFD in
// GB18030, skipped whole.
std::size_t Utf8Width(std::string_view rest) {
    const Sequence s = ScanSequence(rest);
    return s.kind == Sequence::kValid ? s.length : 0;
}

std::string IconvUtf8AsText(std::string_view utf8) {
    static IconvHandle handle = OpenIconv("GB18030", "UTF-8");
    return ConvertAll(handle.get(), utf8, {kReplacementText, kReplacementText}, Utf8Width);
}

std::string IconvTextAsUtf8(std::string_view text) {
    static IconvHandle handle = OpenIconv("UTF-8", "GB18030");
    return ConvertAll(handle.get(), text, {kReplacementUtf8, {}});
}

std::string CodecUtf8AsText(std::string_view utf8) {
    std::string text;
    AppendUtf8AsGb18030(utf8, kReplacementText, text);
    return text;
}

std::string CodecTextAsUtf8(std::string_view text) {
    std::string utf8;
    AppendGb18030AsUtf8(text, utf8);
    return utf8;
}

// input converted by the codec and by iconv; what says which way the input goes.
testing::AssertionResult SameAsIconv(std::string_view what, std::string_view input,
                                     std::string (*codec)(std::string_view),
                                     std::string (*iconv)(std::string_view)) {
    const std::string byCodec = codec(input);
    const std::string byIconv = iconv(input);
    if (byCodec == byIconv) return testing::AssertionSuccess();
    return testing::AssertionFailure()
           << what << " " << Hex(input) << ": codec " << Hex(byCodec) << ", iconv " << Hex(byIconv);
}

// The GB18030 bytes text in UTF-8, by the codec and by iconv.
testing::AssertionResult TextAsUtf8AsIconv(std::string_view text) {
    return SameAsIconv("GB18030", text, CodecTextAsUtf8, IconvTextAsUtf8);
}

testing::AssertionResult Utf8AsTextAsIconv(std::string_view utf8) {
    return SameAsIconv("UTF-8", utf8, CodecUtf8AsText, IconvUtf8AsText);
}

bool IsScalarValue(char32_t c) {
    return c < 0xD800 || (c > 0xDFFF && c <= 0x10FFFF);
}

// Every Unicode scalar value, a block of 256 at a time (a mismatch is then narrowed down to its
// character), and back from GB18030 each one by itself.
TEST(Gb18030Codec, EveryScalarValueBothWaysAsIconv) {
    int lacking = 0;
    for (char32_t block = 0; block <= 0x10FFFF; block += 0x100) {
        std::string utf8;
        for (char32_t c = block; c < block + 0x100; ++c) {
            if (IsScalarValue(c) && c != 0) utf8 += Utf8Of(c);
        }
        if (CodecUtf8AsText(utf8) == IconvUtf8AsText(utf8)) continue;
        for (char32_t c = block; c < block + 0x100; ++c) {
            if (!IsScalarValue(c) || c == 0) continue;
            ASSERT_TRUE(Utf8AsTextAsIconv(Utf8Of(c)));
        }
    }
    for (char32_t c = 1; c <= 0x10FFFF; ++c) {
        if (!IsScalarValue(c)) continue;
        const std::string text = IconvUtf8AsText(Utf8Of(c));
        if (text == kReplacementText && c != 0xFFFD) {
            ++lacking;
            continue;
        }
        ASSERT_TRUE(TextAsUtf8AsIconv(text));
    }
    EXPECT_EQ(lacking, 24);  // the private-use characters glibc's GB18030 has no code for
}

// The whole of the BMP and a stretch beyond it in one string, so that the codec's output grows
// far past its first guess (U+0080 to U+07FF take four bytes in GB18030 for two in UTF-8).
TEST(Gb18030Codec, OneLongTextAsIconv) {
    std::string utf8;
    for (char32_t c = 1; c < 0x12000; ++c) {
        if (IsScalarValue(c)) utf8 += Utf8Of(c);
    }
    const std::string text = IconvUtf8AsText(utf8);
    EXPECT_TRUE(Utf8AsTextAsIconv(utf8));
    EXPECT_TRUE(TextAsUtf8AsIconv(text));
}

// Every sequence of one and of two bytes, valid or not, as a text by itself and followed by more
// text: a malformed byte must be replaced where iconv replaced it, and what follows read as iconv
// read it.
TEST(Gb18030Codec, EveryOneAndTwoByteSequenceAsIconv) {
    for (unsigned b1 = 1; b1 <= 0xFF; ++b1) {
        for (unsigned b2 = 0; b2 <= 0xFF; ++b2) {
            std::string text{static_cast<char>(b1)};
            if (b2 != 0) text += static_cast<char>(b2);
            for (const std::string& input : {text, text + "\x81\x40", text + "a"}) {
                ASSERT_TRUE(TextAsUtf8AsIconv(input));
            }
        }
    }
}

// Every four-byte code (lead, digit, lead, digit), cut to three bytes too, and every pair of
// last bytes after a few first ones, valid or not.
TEST(Gb18030Codec, EveryFourByteSequenceAsIconv) {
    for (unsigned b1 = 0x81; b1 <= 0xFE; ++b1) {
        for (unsigned b2 = 0x30; b2 <= 0x39; ++b2) {
            for (unsigned b3 = 0x81; b3 <= 0xFE; ++b3) {
                const std::string cut{static_cast<char>(b1), static_cast<char>(b2),
                                      static_cast<char>(b3)};
                ASSERT_TRUE(TextAsUtf8AsIconv(cut));
                for (unsigned b4 = 0x30; b4 <= 0x39; ++b4) {
                    const std::string code = cut + static_cast<char>(b4);
                    ASSERT_TRUE(TextAsUtf8AsIconv(code));
                }
            }
        }
    }
    for (unsigned b1 : {0x81, 0x84, 0x85, 0x8F, 0x90, 0xE3, 0xE4, 0xFE}) {
        for (unsigned b2 : {0x30, 0x31, 0x32, 0x39}) {
            for (unsigned b3 = 0x00; b3 <= 0xFF; ++b3) {
                for (unsigned b4 = 0x00; b4 <= 0xFF; ++b4) {
                    const std::string code{static_cast<char>(b1), static_cast<char>(b2),
                                           static_cast<char>(b3), static_cast<char>(b4)};
                    if (b3 == 0 || b4 == 0) continue;  // a text holds no zero byte
                    ASSERT_TRUE(TextAsUtf8AsIconv(code));
                }
            }
        }
    }
}

}  // namespace
}  // namespace velmora::detail
