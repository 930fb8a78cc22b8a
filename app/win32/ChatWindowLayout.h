#pragma once
// Where ChatWindow and its controls go, and how big its fonts are, at a given DPI. The figures are
// those of a 96-DPI screen; on any other screen each is scaled by DPI / 96, so the window looks
// the same size and stays sharp on a high-DPI monitor.

#include "app/conversation/WindowOperations.h"

namespace velmora {

// Pixels; left and top of a control are relative to the window's client area.
struct PixelRect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

struct ChatWindowLayout {
    static constexpr unsigned kBaseDpi = 96;

    int outerWidth = 0;  // the frame included
    int outerHeight = 0;
    PixelRect transcriptBox;
    PixelRect inputBox;
    PixelRect sendButton;
    int inputFontHeight = 0;  // a character height: negative, as a font's logical height says it

    [[nodiscard]] const PixelRect& Of(Control control) const {
        return detail::PickForControl<const PixelRect&>(control, transcriptBox, inputBox,
                                                        sendButton);
    }
};

// The layout at dpi (0 counts as 96). Every figure is rounded to the nearest whole pixel.
[[nodiscard]] ChatWindowLayout LayoutForDpi(unsigned dpi);

// value, given at 96 DPI, at dpi: rounded to the nearest whole pixel, halves away from zero.
[[nodiscard]] int ScaleForDpi(int value, unsigned dpi);

}  // namespace velmora
