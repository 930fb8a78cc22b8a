/*
 * Scales the chat window's 96-DPI figures to any DPI; LayoutForDpi runs ScaleForDpi over every
 * size, place and font height.
 */
#include "app/win32/ChatWindowLayout.h"

#include <cstdint>

namespace velmora {

int ScaleForDpi(int value, unsigned dpi) {
    if (dpi == 0) dpi = ChatWindowLayout::kBaseDpi;
    // The product is taken in 64 bits so value times dpi cannot overflow; adding or subtracting
    // half the base rounds halves away from zero, e.g. 547 at 144 DPI gives (78768 + 48) / 96 =
    // 821.
    const std::int64_t scaled = std::int64_t{value} * dpi;
    const std::int64_t half = ChatWindowLayout::kBaseDpi / 2;
    return static_cast<int>(scaled >= 0 ? (scaled + half) / ChatWindowLayout::kBaseDpi
                                        : (scaled - half) / ChatWindowLayout::kBaseDpi);
}

ChatWindowLayout LayoutForDpi(unsigned dpi) {
    const auto scale = [dpi](int value) { return ScaleForDpi(value, dpi); };
    const auto rect = [&](int left, int top, int width, int height) {
        return PixelRect{scale(left), scale(top), scale(width), scale(height)};
    };
    return ChatWindowLayout{
        .outerWidth = scale(547),
        .outerHeight = scale(446),
        .transcriptBox = rect(16, 8, 512, 312),
        .inputBox = rect(16, 344, 432, 48),
        .sendButton = rect(456, 345, 72, 48),
        .inputFontHeight = scale(-16),
    };
}

}  // namespace velmora
