/*
 * Tests SendClickHandler. A click disables Send and then gives the routine to a thread starter. If
 * the starter fails, Send is enabled again. A stop reaches only the latest exchange's stop token.
 * The default starter runs the routine on a worker thread that keeps the window alive until the
 * routine returns.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "app/conversation/SendClickHandler.h"
#include "app/conversation/StartUp.h"
#include "app/conversation/WorkerThreads.h"
#include "app/conversation/tests/RecordingWindow.h"
#include "encoding/Utf8Text.h"

namespace velmora {
namespace {

using testing::RecordingWindow;
using Strings = std::vector<std::string>;

// Runs the body at once on the clicking thread, so the log shows the order of events.
bool RunInline(const std::function<void()>& body) {
    body();
    // Returning true tells the handler that a thread started, so it leaves Send disabled.
    return true;
}

TEST(SendClickHandler, DisablesSendBeforeTheRoutineRunsOnce) {
    auto window = std::make_shared<RecordingWindow>();
    int runs = 0;
    SendClickHandler handler(
        window,
        [&](WindowOperations& w, std::stop_token) {
            ++runs;
            EXPECT_EQ(&w, window.get());
            window->AddToLog("routine");
            return true;
        },
        RunInline);
    EXPECT_TRUE(handler.OnClick());
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(window->Log(), (Strings{"disable send", "routine"}));
    EXPECT_TRUE(window->SendDisabled()) << "only the routine enables Send again";
}

TEST(SendClickHandler, EnablesSendAgainWhenNoThreadStarts) {
    auto window = std::make_shared<RecordingWindow>();
    bool ran = false;
    SendClickHandler handler(
        window, [&](WindowOperations&, std::stop_token) { return ran = true; },
        [](const std::function<void()>&) { return false; });
    // OnClick passes on the starter's result.
    EXPECT_FALSE(handler.OnClick());
    EXPECT_FALSE(ran);
    EXPECT_EQ(window->Log(), (Strings{"disable send", "enable send"}));
    EXPECT_FALSE(window->SendDisabled());
}

TEST(SendClickHandler, StopReachesTheExchangeOfTheLastClickOnly) {
    auto window = std::make_shared<RecordingWindow>();
    std::vector<std::stop_token> exchanges;
    SendClickHandler handler(
        window,
        [&](WindowOperations&, std::stop_token stop) {
            exchanges.push_back(stop);
            return true;
        },
        RunInline);
    handler.OnStop();  // no exchange yet: the first one must not start stopped
    ASSERT_TRUE(handler.OnClick());
    EXPECT_FALSE(exchanges[0].stop_requested());
    handler.OnStop();
    EXPECT_TRUE(exchanges[0].stop_requested());
    ASSERT_TRUE(handler.OnClick());
    EXPECT_FALSE(exchanges[1].stop_requested()) << "a stop belongs to one exchange";
    handler.OnStop();
    // A repeated stop on the same exchange keeps it stopped and writes nothing to the log.
    handler.OnStop();
    EXPECT_TRUE(exchanges[1].stop_requested());
    EXPECT_EQ(window->Log(), (Strings{"disable send", "disable send"}))
        << "stopping leaves the window to the exchange";
}

TEST(SendClickHandler, RunsTheRoutineOnAWorkerThreadThatKeepsTheWindowAlive) {
    std::promise<std::thread::id> routineThread;
    std::weak_ptr<RecordingWindow> watched;
    {
        auto window = std::make_shared<RecordingWindow>();
        watched = window;
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        // With no starter given, the handler uses its default one, which starts a real worker
        // thread.
        SendClickHandler handler(window,
                                 [&routineThread, released](WindowOperations&, std::stop_token) {
                                     routineThread.set_value(std::this_thread::get_id());
                                     // The worker is held here until release, so the window is
                                     // dropped while the routine still runs.
                                     released.wait();
                                     return true;
                                 });
        ASSERT_TRUE(handler.OnClick());
        auto started = routineThread.get_future();
        ASSERT_EQ(started.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        EXPECT_NE(started.get(), std::this_thread::get_id());
        EXPECT_GE(RunningWorkerCount(), 1);
        // This drops the test's own reference, so only a reference held by the worker can keep the
        // window alive.
        window.reset();
        EXPECT_FALSE(watched.expired()) << "the worker still holds the window";
        release.set_value();
    }
    // Polls for up to 1000 × 10 ms, ten seconds, for the worker to finish and let go of the
    // window.
    for (int i = 0; i < 1000 && RunningWorkerCount() > 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(RunningWorkerCount(), 0);
}

}  // namespace
}  // namespace velmora
