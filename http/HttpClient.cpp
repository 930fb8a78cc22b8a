/*
 * Drives one blocking HTTP exchange at a time through the socket-layer binding. Request picks the
 * TLS or plain client from the URL and clears the shared flags. It then sets up TLS, the time
 * limits and the proxy, starts the connection and waits twice: first for the handshake, then for
 * the completed message. The layer's notifications arrive on its I/O thread through trampolines
 * bound to RoutineTable entries, and they only raise atomic flags under flagMutex; a stop token
 * raises stopRequested from any thread. When a wait ends without completion, the close code and
 * description that OnClose recorded become an HttpFailure and a readable reason, with proxy
 * details added when a proxy was used.
 */
#include "http/HttpClient.h"

#include <algorithm>
#include <array>
#include <limits>

#include "encoding/CodePage.h"
#include "encoding/Utf8Text.h"
#include "http/HeaderPair.h"
#include "http/ProxyRules.h"
#include "http/PumpingDelay.h"
#include "http/ThreadCheck.h"
#include "http/UrlHelpers.h"

namespace velmora {

namespace {
// Positions in RoutineTable().
enum Routine {
    // Positions count from 1: kOnBodyRoutine = 3 picks the third table entry, OnBody, and
    // kOnCloseRoutine = 9 picks the ninth, OnClose. Reordering the table means changing these
    // values with it.
    kOnBodyRoutine = 3,
    kOnHandShakeRoutine = 4,
    kOnMessageCompleteRoutine = 5,
    kOnCloseRoutine = 9,
};

// Length of one WaitUntil step, passed to PumpingDelay or used as the condition-variable timeout.
constexpr std::int64_t kWaitStepMilliseconds = 50;

// Notices about the proxy, in the program's code page.
const TextBuffer kInvalidProxy = Utf8ToText("代理地址无效：");
const TextBuffer kProxyNeedsCredentials = Utf8ToText("代理需要认证");
const TextBuffer kProxyRefusedCredentials = Utf8ToText("代理拒绝了用户名或密码");
const TextBuffer kProxyNoTunnel = Utf8ToText("代理未建立连接");
const TextBuffer kProxyFailed = Utf8ToText("代理出错");
const TextBuffer kProxyUnreachable = Utf8ToText("无法连接到代理");
// Put before the plain close reason in the proxy default case of FailureFromClose, followed by the
// shown proxy URL and kColon.
const TextBuffer kThroughProxy = Utf8ToText("经代理 ");
const TextBuffer kColon = Utf8ToText("：");
// Notices about the URL and the reply.
const TextBuffer kBadPort = Utf8ToText("网址中的端口无效，须为 1 到 65535 之间的数字");
// Followed directly by the close description.
const TextBuffer kContentCoding = Utf8ToText("服务的回复使用了不支持的内容编码 ");

// "407" for an HTTP proxy's status, the SOCKS5 text as it stands.
std::string_view ProxyAnswer(std::string_view description) {
    // Example: "HTTP 407" becomes "407"; a description without this prefix comes back unchanged.
    constexpr std::string_view kHttp = "HTTP ";
    if (description.substr(0, kHttp.size()) == kHttp) description.remove_prefix(kHttp.size());
    return description;
}

// Converts a limit to the unsigned milliseconds the binding takes. It is clamped, so a negative
// limit becomes 0 and one beyond the unsigned range becomes the largest unsigned value instead of
// wrapping.
unsigned Milliseconds(std::chrono::milliseconds limit) {
    return static_cast<unsigned>(std::clamp<std::chrono::milliseconds::rep>(
        limit.count(), 0, std::numeric_limits<unsigned>::max()));
}

// Checks the thread only when kCheckThreads is set; otherwise the if constexpr leaves an empty
// function.
void AssertInIoThread(const HpHttpClientBinding& binding, const char* expectation) {
    if constexpr (kCheckThreads) AssertThread(binding.InIoThread(), expectation);
}
}  // namespace

// The entries are addresses shared by all instances. Each lambda becomes a plain function pointer
// through unary plus so that AsRoutine can store it, and self arrives as its first argument. The
// second entry is empty because copying is deleted.
std::span<const RoutineAddress> HttpClient::RoutineTable() {
    static const std::array<RoutineAddress, 9> table = {
        AsRoutine(+[](HttpClient* self) { self->Destroy(); }),
        nullptr,
        AsRoutine(&HttpClient::OnBody),
        AsRoutine(&HttpClient::OnHandShake),
        AsRoutine(&HttpClient::OnMessageComplete),
        AsRoutine(+[](HttpClient* self, std::string_view url, std::string_view method,
                      std::string_view headerText,
                      ByteView body) { return self->Request(url, method, headerText, body); }),
        AsRoutine(+[](HttpClient* self, BodyHandler handler) {
            self->SetBodyHandler(std::move(handler));
        }),
        AsRoutine(+[](HttpClient*, std::uintptr_t value) { return value; }),
        AsRoutine(&HttpClient::OnClose),
    };
    // The array is a function-local static, so the returned span stays valid for the whole
    // program.
    return table;
}

HttpClient::HttpClient() {
    // Without a listener nothing else is created and usable stays false, so every Request fails
    // with noClient.
    if (binding.GetListener() == nullptr) return;
    client = binding.CreateClient(true);
    plainClient = binding.CreateClient(false);
    // The last argument matches the number of notification arguments after self: four for OnBody
    // and OnClose, two for OnHandShake and OnMessageComplete.
    bodyStub = MakeCallbackTrampoline(this, kOnBodyRoutine, 4);
    handShakeStub = MakeCallbackTrampoline(this, kOnHandShakeRoutine, 2);
    messageCompleteStub = MakeCallbackTrampoline(this, kOnMessageCompleteRoutine, 2);
    closeStub = MakeCallbackTrampoline(this, kOnCloseRoutine, 4);
    // Any missing part leaves usable false; whatever was created is released by Destroy from the
    // destructor.
    if (!client || !plainClient || !bodyStub || !handShakeStub || !messageCompleteStub ||
        !closeStub) {
        return;
    }
    // The && chain stops at the first setter that fails, which leaves later notifications unset
    // and usable false.
    usable = binding.SetOnBody(bodyStub.Address()) &&
             binding.SetOnHandShake(handShakeStub.Address()) &&
             binding.SetOnMessageComplete(messageCompleteStub.Address()) &&
             binding.SetOnClose(closeStub.Address());
}

HttpClient::~HttpClient() {
    Destroy();
}

// The clients and listener go first, so the layer can no longer call through a trampoline when the
// trampolines are released below. A second call finds client empty and skips the TLS cleanup.
void HttpClient::Destroy() {
    if (client) binding.CleanupSslContext(client.get());
    client.reset();
    plainClient.reset();
    binding.DestroyListener();
    bodyStub = {};
    handShakeStub = {};
    messageCompleteStub = {};
    closeStub = {};
    // After this, Request returns noClient until a new object is made.
    usable = false;
}

void HttpClient::SetBodyHandler(BodyHandler handler) {
    bodyHandler = std::move(handler);
}

void HttpClient::SetProxy(std::string_view url) {
    proxyUrl = std::string(url);
}

// Takes effect at the next Request, which hands both limits to the binding through Milliseconds.
void HttpClient::SetTimeLimits(std::chrono::milliseconds connect, std::chrono::milliseconds idle) {
    connectLimit = connect;
    idleLimit = idle;
}

// current names the client the latest Request chose, so the status belongs to that response.
int HttpClient::StatusCode() const {
    return binding.StatusCode(current.load());
}

TextBuffer HttpClient::ContentType() const {
    return binding.ContentType(current.load());
}

// Only sets the flag. OnBody reads it after the handler returns and answers HP_HR_ERROR, and an
// aborted close then reads as HttpFailure::stopped.
void HttpClient::StopReceiving() {
    stopReceiving = true;
}

// Loops until done returns true. With an event pump, each step pumps events for 50 ms. Without
// one, the wait is on flagRaised with done as its predicate, checked under flagMutex, so a flag
// set by Raise before the wait starts is not missed.
template <typename Done>
void HttpClient::WaitUntil(Done done) {
    while (!done()) {
        if (HasEventPump()) {
            PumpingDelay(kWaitStepMilliseconds, 0);
        } else {
            // Where PumpingDelay would only sleep, a raised flag ends the step at once.
            std::unique_lock lock(flagMutex);
            // wait_for evaluates done on each wake-up and at the timeout; the outer loop checks
            // done again either way.
            flagRaised.wait_for(lock, std::chrono::milliseconds(kWaitStepMilliseconds), done);
        }
    }
}

void HttpClient::Raise(std::atomic<bool>& flag) {
    {
        // Setting the flag under flagMutex keeps it from landing between the waiter's predicate
        // check and its sleep.
        std::lock_guard lock(flagMutex);
        flag = true;
    }
    // Notified outside the lock all the same: the object goes only once Destroy has joined the
    // listener's I/O thread, which runs this.
    flagRaised.notify_all();
}

HttpResult HttpClient::Request(std::string_view url, std::string_view method,
                               std::string_view headerText, ByteView body, std::stop_token stop) {
    const bool tls = IsHttpsUrl(url);
    HP_HttpClient target = tls ? client.get() : plainClient.get();
    if (!usable || target == nullptr) {
        return Failure(HttpFailure::noClient, "HTTP client could not be created");
    }
    if constexpr (kCheckThreads) {
        AssertThread(!binding.InIoThread(),
                     "HttpClient::Request must not run on the socket layer's I/O thread");
    }
    // Stopping reports the end of any earlier connection before the flags are cleared.
    binding.Stop(client.get());
    binding.Stop(plainClient.get());
    connected = false;
    complete = false;
    closed = false;
    stopReceiving = false;
    stopRequested = false;
    // OnClose compares its sender with current and ignores closes from the other client.
    current = target;
    // The stopping thread only raises the flag: closing the connection waits for the I/O thread,
    // which may itself be waiting for the stopping thread (a window's UI thread, say).
    const std::stop_callback wake(stop, [this] { Raise(stopRequested); });
    // A stop_callback built on a token whose stop was already requested runs its callback in its
    // own constructor, so stopRequested is already set here and nothing is started.
    if (stopRequested) return Failure(HttpFailure::cancelled, "stopped");

    // Before anything is sent: the port must be the one the user wrote, never a nearby one.
    const int port = GetUrlPort(url);
    // A 0 from GetUrlPort is taken as no usable port; it is checked before any TLS or proxy setup.
    if (port == 0) return Failure(HttpFailure::badUrl, kBadPort);
    const TextBuffer host = GetUrlHost(url, false);
    // Only TLS requests set up a context, and they do so anew on every request.
    if (tls && !binding.SetupSslContext(target, HP_SSL_VM_PEER)) {
        return Failure(HttpFailure::notStarted, "TLS could not be set up");
    }
    binding.SetTimeLimits(target, Milliseconds(connectLimit), Milliseconds(idleLimit));
    std::optional<ProxyServer> proxy;
    // SetProxy below runs on every request, with an empty optional for a direct connection.
    if (!proxyUrl.empty()) {
        // Credentials travel as UTF-8, as the user wrote them.
        proxy = ParseProxyUrl(AnsiToUtf8(proxyUrl));
        // A proxy URL that ParseProxyUrl refuses fails with HttpFailure::proxy before anything
        // connects.
        if (!proxy) return InvalidProxy();
    }
    if (!binding.SetProxy(target, proxy)) return InvalidProxy();
    // When Start fails, an empty host gives "host not found" and any other failure gives the
    // general message.
    if (!binding.Start(target, host, static_cast<std::uint16_t>(port))) {
        return Failure(HttpFailure::notStarted,
                       host.empty() ? "host not found" : "connection could not be started");
    }
    const TextBuffer path = GetUrlPath(url);
    const std::vector<HeaderPair> headers = HeaderPairsFromText(headerText);

    // First wait: the handshake, a close or a stop, whichever comes first. A close is checked
    // before a stop, so a failure the layer reported is not hidden as cancelled.
    WaitUntil([this] { return connected.load() || closed.load() || stopRequested.load(); });
    if (closed) return FailureFromClose(proxy);
    if (stopRequested) return StopConnection(target);
    // On a failed send, Stop makes any close the layer has for this connection visible first. A
    // close with HP_CLOSE_STOPPED is the one Stop itself caused, so it is reported as notSent
    // instead.
    if (!binding.SendRequest(target, TextBuffer(method), path, headers, body)) {
        binding.Stop(target);
        if (closed && closeCode != HP_CLOSE_STOPPED) return FailureFromClose(proxy);
        return Failure(HttpFailure::notSent, "request could not be sent");
    }
    // Second wait: the whole message. complete is tested first, so a response that finished just
    // as a stop or close arrived still counts as completed.
    WaitUntil([this] { return complete.load() || closed.load() || stopRequested.load(); });
    if (complete) {
        // A plain request through an HTTP proxy: a 407 is the proxy's, not the service's.
        if (proxy && proxy->kind == ProxyKind::http && !tls && StatusCode() == 407) {
            return ProxyAuthenticationFailure(*proxy, "407");
        }
        return {true, StatusCode(), {}, HttpFailure::none};
    }
    if (closed) return FailureFromClose(proxy);
    // Neither complete nor closed: the wait ended on stopRequested.
    return StopConnection(target);
}

HttpResult HttpClient::StopConnection(HP_HttpClient target) {
    // Returns once the I/O thread has closed it: no body piece of this response follows.
    binding.Stop(target);
    return Failure(HttpFailure::cancelled, "stopped");
}

HttpResult HttpClient::ProxyAuthenticationFailure(const ProxyServer& proxy,
                                                  std::string_view answer) const {
    // Example: with credentials and answer "407", the reason is kProxyRefusedCredentials, "
    // (407)", kColon and the proxy URL without its password. Without credentials it starts with
    // kProxyNeedsCredentials instead.
    return Failure(
        HttpFailure::proxy,
        ConcatText(proxy.hasCredentials ? kProxyRefusedCredentials : kProxyNeedsCredentials, " (",
                   answer, ")", kColon, ProxyUrlForDisplay(proxyUrl)));
}

HttpResult HttpClient::InvalidProxy() const {
    return Failure(HttpFailure::proxy, ConcatText(kInvalidProxy, ProxyUrlForDisplay(proxyUrl)));
}

HttpResult HttpClient::Failure(HttpFailure failure, TextBuffer reason) const {
    // Every failure carries the current client's status code as read at the moment of failure.
    return {false, StatusCode(), std::move(reason), failure};
}

HttpResult HttpClient::FailureFromClose(const std::optional<ProxyServer>& proxy) const {
    // Without a proxy, the plain mapping applies unchanged.
    if (!proxy) return FailureFromClose();
    // Where the proxy itself answered, the notice says so; any other failure names the way taken.
    const TextBuffer shown = ProxyUrlForDisplay(proxyUrl);
    switch (closeCode) {
        case HP_CLOSE_PROXY_AUTH:
            return ProxyAuthenticationFailure(*proxy, ProxyAnswer(closeDescription));
        case HP_CLOSE_PROXY_REFUSED:
            return Failure(HttpFailure::proxy,
                           ConcatText(kProxyNoTunnel, " (", closeDescription, ")", kColon, shown));
        case HP_CLOSE_PROXY_BROKEN:
            return Failure(HttpFailure::proxy,
                           ConcatText(kProxyFailed, " (", closeDescription, ")", kColon, shown));
        case HP_CLOSE_REFUSED:
            // A refusal before connected was raised reads as the proxy being unreachable; after
            // the handshake it falls through to the general case.
            if (!connected) {
                return Failure(
                    HttpFailure::proxy,
                    ConcatText(kProxyUnreachable, " (connection refused)", kColon, shown));
            }
            [[fallthrough]];
        default: {
            // Example: a timeout through a proxy gives kThroughProxy, the shown URL, kColon and
            // then "timed out", while the HttpFailure stays timedOut.
            HttpResult result = FailureFromClose();
            result.reason = ConcatText(kThroughProxy, shown, kColon, result.reason);
            return result;
        }
    }
}

HttpResult HttpClient::FailureFromClose() const {
    // Read only after closed was seen, so the closeCode and closeDescription written by OnClose
    // are visible.
    switch (closeCode) {
        case HP_CLOSE_HOST_NOT_FOUND:
            return Failure(HttpFailure::hostNotFound, "host not found");
        case HP_CLOSE_REFUSED:
            return Failure(HttpFailure::refused, "connection refused");
        case HP_CLOSE_CERTIFICATE:
            return Failure(HttpFailure::certificate,
                           ConcatText("certificate verify failed: ", closeDescription));
        case HP_CLOSE_TLS:
            return Failure(HttpFailure::tls,
                           ConcatText("TLS handshake failed: ", closeDescription));
        case HP_CLOSE_TIMED_OUT:
            return Failure(HttpFailure::timedOut, "timed out");
        case HP_CLOSE_RESET:
        // A reset and an early close both mean the reply ended short, so both map to closedEarly.
        case HP_CLOSE_EARLY:
            return Failure(HttpFailure::closedEarly,
                           "connection closed before the reply was complete");
        case HP_CLOSE_ABORTED:
            // stopReceiving is set only when the body handler called StopReceiving, so only then
            // does an aborted close count as a requested stop.
            if (stopReceiving) return Failure(HttpFailure::stopped, "stopped receiving");
            return Failure(HttpFailure::network, ConcatText("network error: ", closeDescription));
        case HP_CLOSE_PARSE_ERROR:
            return Failure(HttpFailure::malformedReply,
                           ConcatText("malformed reply: ", closeDescription));
        case HP_CLOSE_ENCODED:
            return Failure(HttpFailure::contentCoding,
                           ConcatText(kContentCoding, closeDescription));
        // Any code not listed, HP_CLOSE_STOPPED included, reads as a network error with the
        // layer's description.
        default:
            return Failure(HttpFailure::network, ConcatText("network error: ", closeDescription));
    }
}

std::uintptr_t HttpClient::OnBody(HttpClient* const& self, std::uintptr_t sender,
                                  std::uintptr_t connectionId, std::uintptr_t data,
                                  std::uintptr_t length) {
    AssertInIoThread(self->binding, "HttpClient::OnBody must run on the socket layer's I/O thread");
    if (self->bodyHandler) self->bodyHandler(sender, connectionId, data, length);
    // The handler runs before stopReceiving is read, so a StopReceiving call made inside it
    // already turns this return into HP_HR_ERROR.
    return self->stopReceiving ? HP_HR_ERROR : HP_HR_OK;
}

std::uintptr_t HttpClient::OnHandShake(HttpClient* const& self, std::uintptr_t, std::uintptr_t) {
    AssertInIoThread(self->binding,
                     "HttpClient::OnHandShake must run on the socket layer's I/O thread");
    self->Raise(self->connected);
    return HP_HR_OK;
}

std::uintptr_t HttpClient::OnMessageComplete(HttpClient* const& self, std::uintptr_t,
                                             std::uintptr_t) {
    AssertInIoThread(self->binding,
                     "HttpClient::OnMessageComplete must run on the socket layer's I/O thread");
    self->Raise(self->complete);
    return HP_HR_OK;
}

std::uintptr_t HttpClient::OnClose(HttpClient* const& self, std::uintptr_t sender, std::uintptr_t,
                                   std::uintptr_t code, std::uintptr_t description) {
    AssertInIoThread(self->binding,
                     "HttpClient::OnClose must run on the socket layer's I/O thread");
    // Request stops both clients, and closes from a client other than the current one must not end
    // this request's waits, so they are ignored.
    if (sender != reinterpret_cast<std::uintptr_t>(self->current.load())) return HP_HR_OK;
    // Both close fields are written before Raise sets closed; readers look at them only after
    // seeing closed.
    self->closeCode = static_cast<HP_CloseCode>(code);
    self->closeDescription = TextFromPointer(description);
    self->Raise(self->closed);
    return HP_HR_OK;
}

}  // namespace velmora
