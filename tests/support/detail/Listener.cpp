/*
 * Accepts loopback connections for a Listener. Start binds port 0 so that the system picks a free
 * port, queues an accept and runs io on its own thread. Each accepted socket gets a thread running
 * ServeConnection, and then the next accept is queued. Stop closes the acceptor from inside io,
 * which ends run.
 */
#include "tests/support/detail/Listener.h"

#include <boost/asio/post.hpp>

namespace velmora::testsupport::detail {

namespace net = boost::asio;
using tcp = boost::asio::ip::tcp;
using boost::system::error_code;

void Listener::Start() {
    const tcp::endpoint local(net::ip::make_address("127.0.0.1"), 0);
    acceptor_.open(local.protocol());
    acceptor_.set_option(net::socket_base::reuse_address(true));
    acceptor_.bind(local);
    acceptor_.listen();
    port_ = acceptor_.local_endpoint().port();
    AcceptNext();
    acceptThread_ = std::thread([self = shared_from_this()] { self->io.run(); });
}

void Listener::AcceptNext() {
    acceptor_.async_accept([self = shared_from_this()](error_code ec, tcp::socket socket) {
        if (ec) return;  // closed: the server is stopping
        std::lock_guard lock(self->mutex);
        if (self->stopping) return;
        self->connectionThreads_.emplace_back([self, socket = std::move(socket)]() mutable {
            self->ServeConnection(std::move(socket));
        });
        self->AcceptNext();
    });
}

void Listener::Stop() {
    net::post(io, [self = shared_from_this()] {
        error_code ignored;
        self->acceptor_.close(ignored);
    });
    // The join comes first, so no accept can add a thread after the swap below. Closing the
    // acceptor fails the pending accept, leaving io with no work, so run returns.
    acceptThread_.join();
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(mutex);
        stopping = true;
        ShutDownConnectionsLocked();
        threads.swap(connectionThreads_);
    }
    stopped_.notify_all();
    for (std::thread& thread : threads) thread.join();
}

void Listener::WaitFor(std::chrono::milliseconds duration) {
    std::unique_lock lock(mutex);
    stopped_.wait_for(lock, duration, [this] { return stopping; });
}

}  // namespace velmora::testsupport::detail
