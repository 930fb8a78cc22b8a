#pragma once
// Ctrl+C in the terminal.
//
// While a CtrlCWatch exists, Ctrl+C does not end the program at once: a thread of the watch's own
// takes the key and runs the handler. When no handler is set, or the handler returns false, the
// program ends as Ctrl+C ends it by default (on Linux killed by SIGINT, which the shell reports as
// status 130).
//
// Create it on the process's first thread before any other thread starts: threads started later
// never see the signal, so no read or wait of theirs is interrupted by it.

#include <functional>
#include <memory>
#include <thread>

namespace velmora {

class CtrlCWatch {
public:
    // Runs on the watch's thread, once per Ctrl+C; true when it has dealt with the key.
    using Handler = std::function<bool()>;

    CtrlCWatch();
    // Gives Ctrl+C back its default effect.
    ~CtrlCWatch();
    CtrlCWatch(const CtrlCWatch&) = delete;
    CtrlCWatch& operator=(const CtrlCWatch&) = delete;

    // Any thread. Returns once a handler that is running has returned, so that an empty handler
    // lets go of whatever the earlier one used.
    void SetHandler(Handler handler);

    struct State;  // shared with the watch's thread

private:
    std::shared_ptr<State> state_;
    std::thread thread_;
};

}  // namespace velmora
