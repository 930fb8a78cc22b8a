// Ctrl+C on Windows reaches the watch's handler through the console's control handler; a key the
// handler dealt with does not end the program.
#include <windows.h>
// After windows.h.
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "app/terminal/CtrlCWatch.h"

namespace velmora {
namespace {

TEST(CtrlCWatch, TheConsolesCtrlCRunsTheHandler) {
    FreeConsole();
    if (!AllocConsole()) GTEST_SKIP() << "no console can be made here";
    {
        CtrlCWatch watch;
        std::promise<void> pressed;
        auto seen = pressed.get_future();
        int calls = 0;
        watch.SetHandler([&] {
            if (++calls == 1) pressed.set_value();
            return true;
        });
        ASSERT_TRUE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0));
        ASSERT_EQ(seen.wait_for(std::chrono::seconds(20)), std::future_status::ready);
        watch.SetHandler({});
        EXPECT_EQ(calls, 1);
    }
    FreeConsole();
}

}  // namespace
}  // namespace velmora
