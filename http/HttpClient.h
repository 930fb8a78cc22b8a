#pragma once
// One HTTP request at a time over the socket layer, with the response body handed piece by piece
// to a handler as it arrives.
//
// Request blocks its caller until the response is complete or the exchange has failed, waiting in
// 50 ms steps with PumpingDelay (so a UI thread that registered an event pump stays responsive).
// On a thread without an event pump a step ends early when a notification changes a flag, so a
// short exchange is not stretched to whole steps.
// The scheme decides the transport: "https://" speaks TLS and verifies the server's certificate
// chain against OpenSSL's default trust paths (SSL_CERT_FILE / SSL_CERT_DIR honoured) and its
// name against the URL's host, sending that name as SNI; "http://" and a URL without a scheme speak
// plain HTTP. SetProxy sends the connection through an HTTP or SOCKS5 proxy (see
// http/ProxyRules.h); TLS then runs inside the tunnel, checked against the URL's host as ever. No
// wait is endless: connecting and handshaking have kConnectTimeLimit, a request without any
// progress fails after kIdleTimeLimit, and a stop token given to Request ends it at any moment
// from another thread.
//
// The socket layer's notifications reach this object through callback trampolines bound at
// construction to its routines (RoutineTable) and released only after the layer's client and
// listener are gone.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>

#include "encoding/ByteBuffer.h"
#include "encoding/TextBuffer.h"
#include "http/CallbackTrampoline.h"
#include "http/HpHttpClientBinding.h"
#include "http/ProxyRules.h"

namespace velmora {

inline constexpr std::chrono::milliseconds kConnectTimeLimit = std::chrono::seconds(30);
inline constexpr std::chrono::milliseconds kIdleTimeLimit = std::chrono::seconds(120);

enum class HttpFailure {
    none,
    noClient,    // the socket layer's objects could not be created
    notStarted,  // the URL gave nothing to connect to, or TLS could not be set up
    hostNotFound,
    refused,
    certificate,  // the server's certificate failed verification
    tls,          // any other TLS handshake failure
    timedOut,
    closedEarly,  // closed or reset before the reply was complete
    malformedReply,
    notSent,  // the request could not be written (a bad method, path or header)
    network,
    proxy,          // the proxy URL is unusable, or the proxy refused or failed to open the way
    badUrl,         // the URL names no port to connect to; nothing was sent
    contentCoding,  // the reply's body has a content coding, which is not decoded
    stopped,        // the body handler wanted no more of the response (StopReceiving)
    cancelled,      // the caller's stop token asked to stop
};

// How Request ended.
struct [[nodiscard]] HttpResult {
    bool completed = false;  // the whole response arrived
    int status = 0;          // HTTP status when known, else 0
    TextBuffer reason;       // short readable reason when !completed
    HttpFailure failure = HttpFailure::none;
};

class HttpClient {
public:
    // (sender: the layer's client handle, connection id, data address, length). Runs on the socket
    // layer's I/O thread (checked in the sanitizer builds); the data is valid only during the call.
    using BodyHandler = std::function<void(std::uintptr_t sender, std::uintptr_t connectionId,
                                           std::uintptr_t data, std::uintptr_t length)>;

    HttpClient();
    ~HttpClient();
    // A copy would share the layer's objects and the trampolines bound to this object.
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Set before Request, not while it runs. An empty handler drops the body.
    void SetBodyHandler(BodyHandler handler);

    // Sends one request and waits for its end. headerText holds "Name: value" lines separated by
    // "\r\n" (values are sent without the blanks around them); Host, Content-Length and
    // "Accept-Encoding: identity" are added when missing. The body handler gets every piece of
    // the response body in order, whatever the status; none after Request has returned. A second
    // Request closes the connection the first left open. Never on the socket layer's I/O thread (a
    // body handler): it would wait for itself. A URL whose port is not 1 to 65535 in digits fails
    // with badUrl before anything is sent; a reply body with a content coding other than identity
    // fails with contentCoding before any of it reaches the handler, the reason naming the coding.
    // A stop requested on `stop`, from any thread, before or while the request runs, ends it: the
    // connection is closed at once, whatever it was waiting for, and the result says `cancelled`
    // unless the response was already complete.
    [[nodiscard]] HttpResult Request(std::string_view url, std::string_view method,
                                     std::string_view headerText, ByteView body,
                                     std::stop_token stop = {});

    // The current response's status, valid from its first body piece on (the handler may ask).
    [[nodiscard]] int StatusCode() const;
    // The current response's Content-Type, as valid as StatusCode; empty when it has none.
    [[nodiscard]] TextBuffer ContentType() const;

    // Called by the body handler (on the I/O thread): nothing more of this response is wanted. The
    // connection is closed once the handler returns, and Request fails with HttpFailure::stopped.
    void StopReceiving();

    // The proxy URL (program text) for the next requests; empty for a direct connection. The URL's
    // password goes to the proxy only; a notice names the proxy without it.
    void SetProxy(std::string_view proxyUrl);

    // For tests: shorter limits than kConnectTimeLimit and kIdleTimeLimit; from the next Request.
    void SetTimeLimits(std::chrono::milliseconds connect, std::chrono::milliseconds idle);

    // The class table of routines that trampolines bind to, by position from 1: Destroy, Copy
    // (empty: copying is forbidden), OnBody, OnHandShake, OnMessageComplete, Request,
    // SetBodyHandler, AddressOf, OnClose.
    static std::span<const RoutineAddress> RoutineTable();

private:
    // Notifications, on the socket layer's I/O thread (checked in the sanitizer builds).
    static std::uintptr_t OnBody(HttpClient* const& self, std::uintptr_t sender,
                                 std::uintptr_t connectionId, std::uintptr_t data,
                                 std::uintptr_t length);
    static std::uintptr_t OnHandShake(HttpClient* const& self, std::uintptr_t sender,
                                      std::uintptr_t connectionId);
    static std::uintptr_t OnMessageComplete(HttpClient* const& self, std::uintptr_t sender,
                                            std::uintptr_t connectionId);
    static std::uintptr_t OnClose(HttpClient* const& self, std::uintptr_t sender,
                                  std::uintptr_t connectionId, std::uintptr_t code,
                                  std::uintptr_t description);

    // Library client and listener first, then the trampolines they might still call.
    void Destroy();
    HttpResult Failure(HttpFailure failure, TextBuffer reason) const;
    HttpResult FailureFromClose() const;
    HttpResult FailureFromClose(const std::optional<ProxyServer>& proxy) const;
    HttpResult InvalidProxy() const;
    HttpResult ProxyAuthenticationFailure(const ProxyServer& proxy, std::string_view answer) const;
    template <typename Done>
    void WaitUntil(Done done);
    // Sets a flag and wakes a waiting Request (on the I/O thread; for a stop, the stopping thread).
    void Raise(std::atomic<bool>& flag);
    // Closes the connection of a request that was asked to stop.
    HttpResult StopConnection(HP_HttpClient target);

    HpHttpClientBinding binding;
    std::atomic<bool> connected{false};
    ClientHandle client;  // HTTPS
    std::atomic<bool> complete{false};
    CallbackTrampoline bodyStub;
    CallbackTrampoline handShakeStub;
    CallbackTrampoline messageCompleteStub;
    BodyHandler bodyHandler;

    ClientHandle plainClient;
    CallbackTrampoline closeStub;
    bool usable = false;  // construction got every part
    std::atomic<HP_HttpClient> current{nullptr};
    // Written by OnClose before `closed` is set, read after it has been seen.
    std::atomic<bool> closed{false};
    bool stopReceiving = false;  // I/O thread only, while a request runs
    std::atomic<bool> stopRequested{false};
    HP_CloseCode closeCode = HP_CLOSE_STOPPED;
    TextBuffer closeDescription;
    // Taken only around raising a flag and waiting for one, so that no wake-up is missed.
    std::mutex flagMutex;
    std::condition_variable flagRaised;
    std::string proxyUrl;
    std::chrono::milliseconds connectLimit = kConnectTimeLimit;
    std::chrono::milliseconds idleLimit = kIdleTimeLimit;
};

}  // namespace velmora
