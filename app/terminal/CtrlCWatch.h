#pragma once
// Ctrl+C in the terminal.
//
// While a CtrlCWatch exists, Ctrl+C does not end the program at once: the handler runs, on a
// thread that is neither the program's first thread nor one of its workers. When no handler is
// set, or the handler returns false, the program ends as Ctrl+C ends it by default (on Linux killed
// by SIGINT, which the shell reports as status 130; on Windows the console's own Ctrl+C exit).
//
// Create it on the process's first thread before any other thread starts: on Linux, threads
// started later never see the signal, so no read or wait of theirs is interrupted by it.
// Each platform has its own implementation, in app/terminal/linux/ and .../windows/.

#include <functional>
#include <memory>

namespace velmora {

class CtrlCWatch {
public:
    // Runs once per Ctrl+C; true when it has dealt with the key.
    using Handler = std::function<bool()>;

    CtrlCWatch();
    // Gives Ctrl+C back its default effect.
    ~CtrlCWatch();
    CtrlCWatch(const CtrlCWatch&) = delete;
    CtrlCWatch& operator=(const CtrlCWatch&) = delete;

    // Any thread. Returns once a handler that is running has returned, so that an empty handler
    // lets go of whatever the earlier one used.
    void SetHandler(Handler handler);

    struct State;  // the platform's

private:
    std::unique_ptr<State> state_;
};

}  // namespace velmora
