/*
 * Byte tests used to refuse a method, path, header or proxy setting that could split or extend a
 * request line.
 */
#include "http/detail/RequestFraming.h"

namespace velmora::detail {

bool IsToken(std::string_view text) {
    if (text.empty()) return false;
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        const bool ok = (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') ||
                        (u >= 'A' && u <= 'Z') ||
                        std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
        if (!ok) return false;
    }
    return true;
}

bool IsFieldText(std::string_view text, bool allowSpace) {
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        // DEL and every byte below 0x20 except tab are refused; bytes from 0x80 up pass, so UTF-8
        // text is accepted.
        if (u == 0x7F || (u < 0x20 && u != '\t') || (!allowSpace && (u == ' ' || u == '\t'))) {
            return false;
        }
    }
    return true;
}

}  // namespace velmora::detail
