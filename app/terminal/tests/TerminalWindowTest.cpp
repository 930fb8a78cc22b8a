#include <gtest/gtest.h>

#include <sstream>

#include "app/terminal/TerminalWindow.h"
#include "encoding/Utf8Text.h"

namespace velmora {
namespace {

// What the terminal prints for a transcript text (given in UTF-8, "\r\n" breaks).
std::string Printed(std::string_view utf8, TerminalOutput kind) {
    std::ostringstream out;
    TerminalWindow window(out, {}, kind);
    window.AppendEditText(Control::TranscriptBox, Utf8ToText(utf8));
    return out.str();
}

TEST(TerminalWindow, ControlCharactersAreShownVisiblyOnATerminalOnly) {
    const struct {
        const char* name;
        std::string text;
        std::string onTerminal;
    } cases[] = {
        {"clear screen", "a\x1b[2Jb", "a^[[2Jb"},
        {"window title and bell", "\x1b]0;pwned\x07", "^[]0;pwned^G"},
        {"clipboard write", "\x1b]52;c;ZXZpbA==\x1b\\", "^[]52;c;ZXZpbA==^[\\"},
        {"cursor report request", "\x1b[6n", "^[[6n"},
        {"backspace, NUL-free C0 and DEL", "x\b\x01\x1f\x7fy", "x^H^A^_^?y"},
        {"C1 controls",
         "\xC2\x80\xC2\x9B"
         "31m\xC2\x9F",
         "\xEF\xBF\xBD\xEF\xBF\xBD"
         "31m\xEF\xBF\xBD"},
        {"line breaks and tabs stay", "a\tb\r\nc", "a\tb\nc"},
        {"lone CR", "a\rb", "a^Mb"},
        {"text around C1 stays", "é你\xC2\xA0😀", "é你\xC2\xA0😀"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Printed(c.text, TerminalOutput::terminal), c.onTerminal) << c.name;
        std::string asSent;
        for (std::size_t i = 0; i < c.text.size(); ++i) {
            if (c.text.compare(i, 2, "\r\n") != 0) asSent += c.text[i];
        }
        EXPECT_EQ(Printed(c.text, TerminalOutput::fileOrPipe), asSent) << c.name;
    }
}

TEST(TerminalWindow, LongTextsArePrintedExactly) {
    // Long enough to be printed in several slices, with four-byte characters and CR LF pairs
    // falling on every possible offset of a slice's end.
    std::string utf8, expected;
    const std::string units[] = {"😀", "你", "a", "\r\n"};
    for (std::size_t i = 0; utf8.size() < 300 * 1024; ++i) {
        const std::string& unit = units[(i * 7 + i / 3) % 4];
        utf8 += unit;
        expected += unit == "\r\n" ? "\n" : unit;
    }
    for (const TerminalOutput kind : {TerminalOutput::fileOrPipe, TerminalOutput::terminal}) {
        const std::string printed = Printed(utf8, kind);
        EXPECT_EQ(printed.size(), expected.size());
        EXPECT_TRUE(printed == expected);
    }
}

TEST(TerminalWindow, InputIsKeptTheTranscriptOnlyPrinted) {
    std::ostringstream out;
    TerminalWindow window(out);
    window.SetControlText(Control::TranscriptBox, "greeting\r\n");
    window.AppendEditText(Control::TranscriptBox, "more");
    window.SetControlText(Control::InputBox, "typed");
    window.AppendEditText(Control::InputBox, "!");
    EXPECT_EQ(out.str(), "greeting\nmore");
    EXPECT_EQ(window.ReadControlText(Control::InputBox), "typed!");
    EXPECT_EQ(window.ReadControlText(Control::TranscriptBox), "");
}

}  // namespace
}  // namespace velmora
