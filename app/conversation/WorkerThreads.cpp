#include "app/conversation/WorkerThreads.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <utility>

#include "app/conversation/detail/DetachedThread.h"
#include "http/NetworkThreadState.h"

namespace velmora {
namespace {
std::atomic<int> runningWorkers{0};
}  // namespace

bool StartWorkerThread(std::function<void()> body) {
    ++runningWorkers;
    const bool started = detail::StartDetachedThread([body = std::move(body)]() mutable {
        body();
        // The process may end as soon as the count says no worker runs, before this thread has
        // really ended: what the worker holds goes first.
        body = nullptr;
        ReleaseThreadNetworkState();
        --runningWorkers;
    });
    if (!started) --runningWorkers;
    return started;
}

int RunningWorkerCount() {
    return runningWorkers.load();
}

void ExitNowIfWorkersRun(int status) {
    if (RunningWorkerCount() == 0) return;
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    std::_Exit(status);
}

}  // namespace velmora
