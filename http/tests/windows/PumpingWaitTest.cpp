// PumpingDelay on Windows keeps the waiting thread's windows answering.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <thread>

#include "http/PumpingDelay.h"

namespace velmora {
namespace {

constexpr UINT kPosted = WM_APP + 1;
constexpr UINT kSent = WM_APP + 2;

std::atomic<int> posted{0};
std::atomic<int> sent{0};

LRESULT CALLBACK CountingProcedure(HWND window, UINT message, WPARAM w, LPARAM l) {
    if (message == kPosted) ++posted;
    if (message == kSent) ++sent;
    return DefWindowProcW(window, message, w, l);
}

TEST(PumpingDelay, DispatchesTheWaitingThreadsMessages) {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = CountingProcedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"VelmoraPumpingDelayTest";
    ASSERT_NE(RegisterClassW(&windowClass), 0);
    HWND window = CreateWindowExW(0, windowClass.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                  nullptr, windowClass.hInstance, nullptr);
    ASSERT_NE(window, nullptr);

    // Another thread posts one message and sends one (it waits until this thread handles it)
    // while this thread is inside PumpingDelay.
    std::thread other([window] {
        Sleep(50);
        PostMessageW(window, kPosted, 0, 0);
        SendMessageW(window, kSent, 0, 0);
    });
    EXPECT_TRUE(PumpingDelay(400));
    other.join();
    EXPECT_EQ(posted, 1);
    EXPECT_EQ(sent, 1);

    DestroyWindow(window);
    UnregisterClassW(windowClass.lpszClassName, windowClass.hInstance);
}

}  // namespace
}  // namespace velmora
