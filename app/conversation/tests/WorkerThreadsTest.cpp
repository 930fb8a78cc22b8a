#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "app/conversation/WorkerThreads.h"

namespace velmora {
namespace {

// One click after another, each waiting for its exchange to begin: a worker that never runs
// would leave Send disabled for good. A thread library's fault of that kind shows only now and
// then, hence the many starts.
TEST(WorkerThreads, EveryStartedWorkerRunsItsBody) {
    constexpr int kStarts = 3000;
    std::mutex mutex;
    std::condition_variable ran;
    int bodiesRun = 0;
    for (int start = 0; start < kStarts; ++start) {
        ASSERT_TRUE(StartWorkerThread([&] {
            {
                std::lock_guard lock(mutex);
                ++bodiesRun;
            }
            ran.notify_all();
        }));
        std::unique_lock lock(mutex);
        ASSERT_TRUE(ran.wait_for(lock, std::chrono::seconds(10), [&] { return bodiesRun > start; }))
            << "worker " << start << " never ran";
    }
    for (int i = 0; i < 1000 && RunningWorkerCount() > 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(RunningWorkerCount(), 0);
}

}  // namespace
}  // namespace velmora
