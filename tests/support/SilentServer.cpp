/*
 * Runs a loopback TCP listener that never sends a byte, so tests can watch a client wait on a
 * silent peer. In accepting mode the constructor binds to a kernel-chosen port and starts a thread
 * running State::Serve. The thread shares State with the object through a shared_ptr, counts
 * accepts and client closes under State's mutex, and wakes waiters through its condition variable.
 * In neverAccepts mode no thread starts: one filler connection fills the zero-length backlog. The
 * destructor stops the thread by writing one byte to the wake pipe, then joins it.
 */
#include "tests/support/SilentServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

#include "tests/support/TestServer.h"

namespace velmora::testsupport {

namespace {

// Owns one descriptor and closes it on destruction; -1 means none. Move assignment swaps, so the
// descriptor held before is closed when the moved-from temporary dies, as in connections[i - 2] =
// Descriptor() below.
struct Descriptor {
    int fd = -1;
    Descriptor() = default;
    explicit Descriptor(int value) : fd(value) {}
    Descriptor(Descriptor&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        std::swap(fd, other.fd);
        return *this;
    }
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

// Port 0 lets bind pick a free port, which getsockname then reports.
sockaddr_in Loopback(unsigned short port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

}  // namespace

struct SilentServer::State {
    Descriptor listener;
    Descriptor filler;  // neverAccepts: the one connection that fills the queue
    Descriptor wakeRead, wakeWrite;
    unsigned short port = 0;

    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    int accepted = 0;
    int closedByClient = 0;

    // Returns the predicate's final value after it holds or kLongestWait passes. The predicate
    // runs under the mutex, so it may read the counters directly.
    template <typename Ready>
    bool WaitFor(Ready ready) const {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, kLongestWait, ready);
    }

    // Notifies after releasing the lock, so woken waiters do not block on it at once.
    void Count(int& counter) {
        {
            std::lock_guard lock(mutex);
            ++counter;
        }
        changed.notify_all();
    }

    // The accepting thread: accepts, drops what arrives and notes each client's close, until a
    // byte on the wake pipe.
    void Serve() {
        std::vector<Descriptor> connections;
        char sink[4096];
        for (;;) {
            // Rebuilt each round: slot 0 is the wake pipe, slot 1 the listener, and slot i from 2
            // on is connections[i - 2]. A connection accepted this round is appended but is polled
            // only from the next round, so the mapping holds.
            std::vector<pollfd> watched = {{wakeRead.fd, POLLIN, 0}, {listener.fd, POLLIN, 0}};
            for (const Descriptor& connection : connections) {
                watched.push_back({connection.fd, POLLIN, 0});
            }
            if (::poll(watched.data(), watched.size(), -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            // Any event on the wake pipe, hang-up included, ends the thread; open connections
            // close as the vector is destroyed.
            if (watched[0].revents != 0) return;
            if (watched[1].revents & POLLIN) {
                Descriptor connection(::accept(listener.fd, nullptr, nullptr));
                if (connection.fd >= 0) {
                    connections.push_back(std::move(connection));
                    Count(accepted);
                }
            }
            for (std::size_t i = 2; i < watched.size(); ++i) {
                if (watched[i].revents == 0) continue;
                const ssize_t got = ::recv(watched[i].fd, sink, sizeof sink, 0);
                // Data is discarded. Only a zero return (orderly close) or an error other than
                // EINTR counts as the client's close.
                if (got > 0 || (got < 0 && errno == EINTR)) continue;
                connections[i - 2] = Descriptor();  // closed or reset by the client
                Count(closedByClient);
            }
            // Erased after the loop, not inside it, so the indices used above stay aligned with
            // watched.
            std::erase_if(connections, [](const Descriptor& d) { return d.fd < 0; });
        }
    }
};

// On any setup failure the constructor returns early, leaving Port() at 0 and no thread running.
SilentServer::SilentServer(Mode mode) : state_(std::make_shared<State>()) {
    State& s = *state_;
    s.listener = Descriptor(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address = Loopback(0);
    socklen_t length = sizeof address;
    if (s.listener.fd < 0 ||
        ::bind(s.listener.fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(s.listener.fd, mode == Mode::neverAccepts ? 0 : 16) != 0 ||
        ::getsockname(s.listener.fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return;
    }
    s.port = ntohs(address.sin_port);
    if (mode == Mode::neverAccepts) {
        // A queue of length 0 holds one connection; with it taken, the kernel answers no further
        // connection attempt until one is accepted, which never happens.
        s.filler = Descriptor(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        const sockaddr_in server = Loopback(s.port);
        (void)::connect(s.filler.fd, reinterpret_cast<const sockaddr*>(&server), sizeof server);
        return;
    }
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0) return;
    s.wakeRead = Descriptor(pipe[0]);
    s.wakeWrite = Descriptor(pipe[1]);
    // The thread holds its own shared_ptr, so State lives until the thread ends.
    thread_ = std::thread([state = state_] { state->Serve(); });
}

SilentServer::~SilentServer() {
    // Only accepting mode with a working pipe has a thread to stop.
    if (thread_.joinable()) {
        const char stop = 0;
        (void)!::write(state_->wakeWrite.fd, &stop, 1);
        thread_.join();
    }
}

unsigned short SilentServer::Port() const {
    return state_->port;
}

int SilentServer::Accepted() const {
    std::lock_guard lock(state_->mutex);
    return state_->accepted;
}

bool SilentServer::WaitForAccepted(int count) const {
    return state_->WaitFor([&] { return state_->accepted >= count; });
}

bool SilentServer::WaitForClientCloses(int count) const {
    return state_->WaitFor([&] { return state_->closedByClient >= count; });
}

}  // namespace velmora::testsupport
