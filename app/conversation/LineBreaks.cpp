#include "app/conversation/LineBreaks.h"

namespace velmora {

std::string ToNewlineBreaks(std::string_view text) {
    // A plain byte scan: no character holds a CR, so a malformed byte before a "\r\n" (a lead
    // byte without its trail) cannot hide the pair either.
    std::string result;
    result.reserve(text.size());
    for (std::size_t pair; (pair = text.find("\r\n")) != std::string_view::npos;) {
        result.append(text.substr(0, pair)).push_back('\n');
        text.remove_prefix(pair + 2);
    }
    return result.append(text);
}

TextBuffer ToCrLfBreaks(std::string_view text) {
    TextBuffer result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) result += '\r';
        result += text[i];
    }
    return result;
}

}  // namespace velmora
