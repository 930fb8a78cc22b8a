// Ctrl+C on Linux: SIGINT.
//
// Every thread but the watch's blocks SIGINT (the first thread blocks it before the others start,
// and they inherit its mask), so the kernel delivers it to the watch's thread alone. The handler
// there only writes a byte to a pipe, the one thing a signal handler may safely do; the thread
// reads the byte outside the handler and runs the front-end's handler in the ordinary way.

#include "app/terminal/CtrlCWatch.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <thread>

namespace velmora {
namespace {

// The write end of the pipe the signal handler writes to, -1 when no watch exists.
volatile sig_atomic_t signalPipe = -1;

extern "C" void OnSigInt(int) {
    const int savedErrno = errno;
    const char key = 'C';
    if (signalPipe >= 0) (void)!::write(signalPipe, &key, 1);
    errno = savedErrno;
}

sigset_t JustSigInt() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    return set;
}

struct Pipe {
    int read = -1, write = -1;
    bool Open() {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return false;
        read = ends[0];
        write = ends[1];
        return true;
    }
    void Close() {
        if (read >= 0) ::close(read);
        if (write >= 0) ::close(write);
        read = write = -1;
    }
};

}  // namespace

struct CtrlCWatch::State {
    Pipe keys;   // written by the signal handler
    Pipe leave;  // written by the destructor
    struct sigaction previousAction {};
    sigset_t previousMask{};
    bool installed = false;

    std::mutex handlerMutex;
    Handler handler;
    std::thread thread;

    // The watch's thread.
    void Watch() {
        const sigset_t sigInt = JustSigInt();
        pthread_sigmask(SIG_UNBLOCK, &sigInt, nullptr);
        for (;;) {
            pollfd watched[] = {{keys.read, POLLIN, 0}, {leave.read, POLLIN, 0}};
            if (::poll(watched, 2, -1) < 0) {
                if (errno == EINTR) continue;  // the handler ran here; its byte is in the pipe
                return;
            }
            if (watched[1].revents != 0) return;
            char drained[64];
            if (::read(keys.read, drained, sizeof drained) <= 0) continue;
            bool dealtWith = false;
            {
                std::lock_guard lock(handlerMutex);
                dealtWith = handler && handler();
            }
            if (!dealtWith) EndAsCtrlCDoes();
        }
    }

    // Gives SIGINT its default action and sends it to this thread, the one that does not block it.
    [[noreturn]] static void EndAsCtrlCDoes() {
        signal(SIGINT, SIG_DFL);
        raise(SIGINT);
        _exit(128 + SIGINT);  // not reached
    }
};

CtrlCWatch::CtrlCWatch() : state_(std::make_unique<State>()) {
    State& s = *state_;
    if (!s.keys.Open() || !s.leave.Open()) {
        s.keys.Close();
        s.leave.Close();
        return;
    }
    const sigset_t sigInt = JustSigInt();
    pthread_sigmask(SIG_BLOCK, &sigInt, &s.previousMask);
    signalPipe = s.keys.write;
    struct sigaction action {};
    action.sa_handler = OnSigInt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, &s.previousAction);
    s.installed = true;
    s.thread = std::thread([&s] { s.Watch(); });
}

CtrlCWatch::~CtrlCWatch() {
    State& s = *state_;
    if (!s.installed) return;
    const char leave = 0;
    (void)!::write(s.leave.write, &leave, 1);
    s.thread.join();
    sigaction(SIGINT, &s.previousAction, nullptr);
    signalPipe = -1;
    pthread_sigmask(SIG_SETMASK, &s.previousMask, nullptr);
    s.keys.Close();
    s.leave.Close();
}

void CtrlCWatch::SetHandler(Handler handler) {
    std::lock_guard lock(state_->handlerMutex);
    state_->handler = std::move(handler);
}

}  // namespace velmora
