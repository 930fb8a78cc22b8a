/*
 * Splits header text into lines and each line into a name and a trimmed value, keeping an empty
 * pair for each line without a colon so the pairs stay in line order.
 */
#include "http/HeaderPair.h"

#include "http/UrlHelpers.h"

namespace velmora {

namespace {
// The white space that may surround a field value (RFC 9110 OWS).
std::string_view WithoutSurroundingWhiteSpace(std::string_view value) {
    constexpr std::string_view kWhiteSpace = " \t";
    const std::size_t first = value.find_first_not_of(kWhiteSpace);
    // A value of only spaces and tabs, or an empty one, comes back empty.
    if (first == std::string_view::npos) return {};
    // For " \tab " the first kept character is at 2 and the last at 3, giving a length of 2, "ab".
    return value.substr(first, value.find_last_not_of(kWhiteSpace) - first + 1);
}
}  // namespace

std::vector<HeaderPair> HeaderPairsFromText(std::string_view headerText) {
    std::vector<HeaderPair> pairs;
    for (const TextBuffer& line : SplitText(headerText, "\r\n")) {
        const int colon = FindText(line, ":");
        if (colon == -1) {
            pairs.push_back({});
        } else {
            const std::string_view value = std::string_view(line).substr(colon);
            pairs.push_back(
                {TextLeftOf(line, ":"), TextBuffer(WithoutSurroundingWhiteSpace(value))});
        }
    }
    return pairs;
}

}  // namespace velmora
