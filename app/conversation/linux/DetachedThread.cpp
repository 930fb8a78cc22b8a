/*
 * Starts a detached std::thread and turns the system_error that a refused thread throws into
 * false.
 */
#include "app/conversation/detail/DetachedThread.h"

#include <system_error>
#include <thread>
#include <utility>

namespace velmora::detail {

bool StartDetachedThread(std::function<void()> body) {
    try {
        std::thread(std::move(body)).detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

}  // namespace velmora::detail
