// The window under the locale the run is made for (VELMORA_TEST_CODE_PAGE: the ANSI code page
// Wine is to have, 936 for Chinese, 1252 for English): the same texts whatever the locale, and a
// picture of the window to look at (VELMORA_SCREENSHOT: where to write it as a PNG).

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/conversation/StartUp.h"
#include "app/win32/ChatWindow.h"
#include "app/win32/tests/PngFile.h"
#include "encoding/Utf8Text.h"

namespace velmora {
namespace {

std::wstring WideEnvironment(const wchar_t* name) {
    const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
    if (size == 0) return {};
    std::wstring value(size, L'\0');
    value.resize(GetEnvironmentVariableW(name, value.data(), size));
    return value;
}

void PumpUntilPainted(ChatWindow& window) {
    RedrawWindow(window.Handle(), nullptr, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    GdiFlush();
}

// The window with its frame as it is on screen: three bytes a pixel, top row first.
std::vector<std::uint8_t> CaptureWindow(HWND window, int& width, int& height) {
    RECT outer;
    GetWindowRect(window, &outer);
    width = outer.right - outer.left;
    height = outer.bottom - outer.top;
    const HDC windowDc = GetWindowDC(window);
    const HDC memoryDc = CreateCompatibleDC(windowDc);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top row first
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    const HBITMAP bitmap = CreateDIBSection(windowDc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    const HGDIOBJ old = SelectObject(memoryDc, bitmap);
    BitBlt(memoryDc, 0, 0, width, height, windowDc, 0, 0, SRCCOPY);
    GdiFlush();
    std::vector<std::uint8_t> rgb;
    rgb.reserve(static_cast<std::size_t>(width) * height * 3);
    const auto* pixels = static_cast<const std::uint8_t*>(bits);
    for (int i = 0; i < width * height; ++i) {
        rgb.push_back(pixels[i * 4 + 2]);
        rgb.push_back(pixels[i * 4 + 1]);
        rgb.push_back(pixels[i * 4]);
    }
    SelectObject(memoryDc, old);
    DeleteObject(bitmap);
    DeleteDC(memoryDc);
    ReleaseDC(window, windowDc);
    return rgb;
}

TEST(ChatWindowLocaleTest, RunsUnderTheCodePageItIsMadeFor) {
    const char* expected = std::getenv("VELMORA_TEST_CODE_PAGE");
    if (!expected) GTEST_SKIP() << "VELMORA_TEST_CODE_PAGE not set";
    EXPECT_EQ(GetACP(), static_cast<UINT>(std::atoi(expected)));
}

TEST(ChatWindowLocaleTest, TheWindowShowsAndReadsBackTheSameTexts) {
    ChatWindow window([](WindowOperations&, std::stop_token) { return true; });
    ASSERT_TRUE(window.IsOpen());
    window.Show();
    const auto ops = window.Operations();
    EXPECT_EQ(ops->ReadControlText(Control::TranscriptBox), GreetingText());
    EXPECT_EQ(ops->ReadControlText(Control::SendButton), SendButtonCaption());
    const TextBuffer typed = Utf8ToText("中文与English，€ 和 😀\r\n第二行");
    ops->SetControlText(Control::InputBox, typed);
    EXPECT_EQ(ops->ReadControlText(Control::InputBox), typed);
    wchar_t caption[8] = {};
    GetWindowTextW(window.ControlHandle(Control::SendButton), caption, 8);
    EXPECT_STREQ(caption, L"发送");

    const std::wstring screenshot = WideEnvironment(L"VELMORA_SCREENSHOT");
    if (screenshot.empty()) return;
    ops->SetControlText(Control::InputBox, Utf8ToText("你好"));
    PumpUntilPainted(window);
    int width = 0;
    int height = 0;
    const std::vector<std::uint8_t> rgb = CaptureWindow(window.Handle(), width, height);
    ASSERT_GT(width, 0);
    // A picture of one colour shows nothing of the window.
    bool varied = false;
    for (std::size_t i = 3; i < rgb.size() && !varied; ++i) varied = rgb[i] != rgb[i % 3];
    EXPECT_TRUE(varied) << "the window was not drawn";
    EXPECT_TRUE(testing::WritePng(screenshot, width, height, rgb));
}

}  // namespace
}  // namespace velmora
