#pragma once
// A TCP listener on 127.0.0.1 that never says a word: a client that connects waits for ever for
// the TLS handshake's answer or for the status line. It either accepts connections, reading and
// dropping what arrives so that it sees when the client closes, or never accepts and keeps its
// queue full, so that a further connect is not even answered.
//
// Every wait here is bounded by the server's stop, and by kLongestWait.

#include <memory>
#include <thread>

namespace velmora::testsupport {

class SilentServer {
public:
    enum class Mode {
        accepting,     // connections are made, then nothing is sent
        neverAccepts,  // connecting does not complete
    };

    explicit SilentServer(Mode mode = Mode::accepting);
    ~SilentServer();
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;

    unsigned short Port() const;
    // Connections accepted so far (always 0 when it never accepts).
    int Accepted() const;
    // Waits until `count` connections have been accepted; false after kLongestWait.
    bool WaitForAccepted(int count) const;
    // Waits until `count` accepted connections have been closed or reset by the client; false
    // after kLongestWait.
    bool WaitForClientCloses(int count) const;

    struct State;  // shared with the accepting thread

private:
    std::shared_ptr<State> state_;
    std::thread thread_;
};

}  // namespace velmora::testsupport
