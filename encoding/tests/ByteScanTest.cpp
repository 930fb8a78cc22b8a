#include <gtest/gtest.h>

#include <string>

#include "encoding/detail/ByteScan.h"

namespace velmora::detail {
namespace {

// Every length around the eight-byte steps, with the run's end at every place: a stop byte in
// the first, middle or last byte of a word, or in the tail.
TEST(AsciiRun, EndsAtTheFirstStopByteWhereverItIs) {
    struct Case {
        char stop;
        bool stopsAscii;
        bool stopsNonZeroAscii;
    };
    const Case cases[] = {
        {'\x00', false, true}, {'\x7F', false, false}, {'\x80', true, true},
        {'\xA1', true, true},  {'\xFF', true, true},   {'\x01', false, false},
    };
    for (const Case& c : cases) {
        for (std::size_t length = 0; length <= 26; ++length) {
            for (std::size_t at = 0; at < length; ++at) {
                std::string text(length, 'v');
                text[at] = c.stop;
                if (at + 1 < length) text[length - 1] = '\x80';  // a later stop changes nothing
                const std::size_t tailStop = at + 1 < length ? length - 1 : length;
                SCOPED_TRACE(testing::Message()
                             << "byte " << int(static_cast<unsigned char>(c.stop)) << " at " << at
                             << " of " << length);
                EXPECT_EQ(AsciiRunLength(text), c.stopsAscii ? at : tailStop);
                EXPECT_EQ(NonZeroAsciiRunLength(text), c.stopsNonZeroAscii ? at : tailStop);
            }
            EXPECT_EQ(AsciiRunLength(std::string(length, 'v')), length);
            EXPECT_EQ(NonZeroAsciiRunLength(std::string(length, 'v')), length);
        }
    }
}

// A zero byte right after bytes whose subtraction borrows must still be seen, and a byte just
// above a zero must not look like one.
TEST(AsciiRun, ZeroBytesAmongSmallBytes) {
    EXPECT_EQ(NonZeroAsciiRunLength(std::string("\x01\x01\x01\x00\x01\x01\x01\x01", 8)), 3u);
    EXPECT_EQ(NonZeroAsciiRunLength(std::string("\x01\x02\x01\x01\x01\x01\x01\x01\x01", 9)), 9u);
    EXPECT_EQ(NonZeroAsciiRunLength(std::string("\x01\x01\x01\x01\x01\x01\x01\x00", 8)), 7u);
    EXPECT_EQ(AsciiRunLength(std::string("\x00\x00\x00\x00\x00\x00\x00\x00\x80", 9)), 8u);
}

// CR and LF at every place around the eight-byte steps, among bytes one off from them and bytes
// that a word-wise compare could confuse with them (0x8A, 0x8D, 0x0C, 0x0E).
TEST(FindCrOrLf, FindsTheFirstLineEndWhereverItIs) {
    for (char lineEnd : {'\r', '\n'}) {
        for (std::size_t length = 1; length <= 26; ++length) {
            for (std::size_t at = 0; at < length; ++at) {
                std::string text;
                const char filler[] = {'\x0B', '\x0C', '\x0E', '\x8A', '\x8D', '\x09', 'a'};
                for (std::size_t i = 0; i < length; ++i) text += filler[i % sizeof filler];
                text[at] = lineEnd;
                if (at + 1 < length) text[length - 1] = lineEnd == '\r' ? '\n' : '\r';
                SCOPED_TRACE(testing::Message()
                             << int(lineEnd) << " at " << at << " of " << length);
                EXPECT_EQ(FindCrOrLf(text), at);
                EXPECT_EQ(FindCrOrLf(std::string_view(text).substr(0, at)), std::string_view::npos);
            }
        }
    }
    EXPECT_EQ(FindCrOrLf(""), std::string_view::npos);
}

}  // namespace
}  // namespace velmora::detail
