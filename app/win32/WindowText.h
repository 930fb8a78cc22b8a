#pragma once
// Program texts (GB18030, "\r\n" line breaks) to and from the UTF-16 of the wide-character window
// API. The conversion is the program's own: nothing depends on the system's ANSI code page, so an
// English Windows shows and returns the same text as a Chinese one.

#include <string>
#include <string_view>

#include "encoding/TextBuffer.h"

namespace velmora {

// The text as an edit control shows it: every line break "\r\n" (a lone "\n" would show as a
// glyph of its own). A lone "\r" stays.
[[nodiscard]] std::wstring ToWindowText(std::string_view text);

// The program text of a control's text. Every line break reads back as "\r\n", also a lone "\n"
// that a paste put there. Text stops before a U+0000.
[[nodiscard]] TextBuffer FromWindowText(std::wstring_view text);

}  // namespace velmora
