#pragma once
// The part every in-process server shares with its connection threads: a listening socket on
// 127.0.0.1 at a free port, a thread that accepts, a thread per connection, and the stop that
// ends them all. A server's own state derives from Listener and says how a connection is served
// and how its open connections are shut down.

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace velmora::testsupport::detail {

class Listener : public std::enable_shared_from_this<Listener> {
public:
    Listener() = default;
    virtual ~Listener() = default;
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    // Listens and starts accepting. Call once, on the object's shared_ptr.
    void Start();
    // Closes the listening socket, marks the stop, shuts the open connections down, wakes every
    // wait and joins every thread. Call once, from the thread that called Start.
    void Stop();

    unsigned short Port() const { return port_; }
    // Waits up to `duration`; returns early when the server stops.
    void WaitFor(std::chrono::milliseconds duration);

    boost::asio::io_context io;  // the accepting thread's; sockets of the connections may use it
    // Guards `stopping` and whatever bookkeeping of connections the server keeps.
    mutable std::mutex mutex;
    bool stopping = false;

protected:
    // On the connection's own thread: serves it to the end.
    virtual void ServeConnection(boost::asio::ip::tcp::socket socket) = 0;
    // With `mutex` held, at the stop: shuts down every open connection, so that each thread
    // blocked in a read or write returns.
    virtual void ShutDownConnectionsLocked() = 0;

private:
    void AcceptNext();

    boost::asio::ip::tcp::acceptor acceptor_{io};
    unsigned short port_ = 0;
    std::thread acceptThread_;
    std::condition_variable stopped_;  // signalled once, when stopping
    std::vector<std::thread> connectionThreads_;
};

}  // namespace velmora::testsupport::detail
