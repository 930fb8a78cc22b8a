/*
 * Checks LayoutForDpi and ScaleForDpi against worked figures. At 96 DPI, and also at DPI 0, the
 * base layout comes back unchanged. At any other DPI every figure is multiplied by dpi/96 and
 * rounded, with halves going away from zero.
 */
#include <gtest/gtest.h>

#include "app/win32/ChatWindowLayout.h"

namespace velmora {
namespace {

TEST(ChatWindowLayoutTest, At96DpiTheFiguresAsTheyAreAndElsewhereScaledAndRounded) {
    const struct {
        unsigned dpi;
        ChatWindowLayout layout;
    } cases[] = {
        {96, {547, 446, {16, 8, 512, 312}, {16, 344, 432, 48}, {456, 345, 72, 48}, -16}},
        {0, {547, 446, {16, 8, 512, 312}, {16, 344, 432, 48}, {456, 345, 72, 48}, -16}},
        // 125 %: 547 * 1.25 = 683.75, 345 * 1.25 = 431.25, 446 * 1.25 = 557.5 (half: away
        // from zero)
        {120, {684, 558, {20, 10, 640, 390}, {20, 430, 540, 60}, {570, 431, 90, 60}, -20}},
        {144, {821, 669, {24, 12, 768, 468}, {24, 516, 648, 72}, {684, 518, 108, 72}, -24}},
        {192, {1094, 892, {32, 16, 1024, 624}, {32, 688, 864, 96}, {912, 690, 144, 96}, -32}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dpi);
        const ChatWindowLayout layout = LayoutForDpi(c.dpi);
        EXPECT_EQ(layout.outerWidth, c.layout.outerWidth);
        EXPECT_EQ(layout.outerHeight, c.layout.outerHeight);
        for (Control control : {Control::TranscriptBox, Control::InputBox, Control::SendButton}) {
            // Each control's rectangle is compared as a whole, through Of on both layouts.
            EXPECT_EQ(layout.Of(control), c.layout.Of(control)) << static_cast<int>(control);
        }
        EXPECT_EQ(layout.inputFontHeight, c.layout.inputFontHeight);
    }
}

// Worked cases: 3 at 120 DPI is 3.75 and rounds to 4. 2 at 120 DPI is 2.5 and rounds to 3, and -2
// rounds to -3. 1 at 144 DPI is 1.5 and rounds to 2. -16 at 168 DPI is exactly -28.
TEST(ChatWindowLayoutTest, ScalingRoundsHalvesAwayFromZero) {
    const struct {
        int value;
        unsigned dpi;
        int scaled;
    } cases[] = {
        {1, 144, 2}, {-1, 144, -2}, {3, 120, 4}, {-3, 120, -4},
        {2, 120, 3}, {-2, 120, -3}, {7, 96, 7},  {-16, 168, -28},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ScaleForDpi(c.value, c.dpi), c.scaled) << c.value << " at " << c.dpi;
    }
}

}  // namespace
}  // namespace velmora
