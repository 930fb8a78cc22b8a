// The socket layer of http/HpSocket.h over WinHTTP: TLS with Windows' own certificate store and
// checking, and the system's proxy settings.
//
// Each start runs one connection on a thread of its own, which makes every notification of that
// connection in order. WinHTTP connects when a request is sent, not before: OnHandShake comes as
// soon as the connection is set up, and a failure to connect, to resolve the name or to agree on
// TLS comes as OnClose after HP_HttpClient_SendRequest.
#include <winsock2.h>
// After winsock2.h, which must come first.
#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "encoding/CodePage.h"
#include "http/HpSocket.h"
#include "http/detail/ListenerCallbacks.h"
#include "http/detail/RequestFraming.h"
#include "http/detail/ResponseHead.h"

// The listener handle's object; a client keeps only a pointer to it, and the worker reads each
// callback through load() at the moment it notifies.
struct HP_HttpClientListenerObject {
    velmora::detail::ListenerCallbacks callbacks;
};

namespace velmora::detail {
namespace {

// Lets InternetHandle close any WinHTTP handle on scope exit, so each early return in Run releases
// the request, connection and session in the reverse order they were opened.
struct InternetCloser {
    void operator()(HINTERNET handle) const { WinHttpCloseHandle(handle); }
};
using InternetHandle = std::unique_ptr<void, InternetCloser>;

// One request as HP_HttpClient_SendRequest hands it to the connection's thread.
struct PendingRequest {
    // Already widened for WinHTTP; headers is one block of "Name: value\r\n" lines, empty when no
    // header was given.
    std::wstring method, path, headers;
    // A copy of the caller's bytes, so the caller's buffer is free once HP_HttpClient_SendRequest
    // returns.
    std::vector<std::uint8_t> body;
};

// Converts through AnsiToUtf16, then packs each little-endian byte pair into one unit: bytes 0x41
// 0x00 give L'A'. An odd last byte is dropped by the halving.
std::wstring Wide(std::string_view text) {
    ByteBuffer units = AnsiToUtf16(text, true);
    std::wstring wide(units.size() / 2, L'\0');
    for (std::size_t i = 0; i < wide.size(); ++i) {
        wide[i] = static_cast<wchar_t>(units[2 * i] | units[2 * i + 1] << 8);
    }
    return wide;
}

// Header bytes as they stand, one unit per byte: WinHTTP writes them back as the same bytes.
std::wstring ByteWide(std::string_view text) {
    std::wstring wide;
    // The unsigned char cast keeps bytes above 0x7F from sign-extending: byte 0xE9 gives U+00E9,
    // not U+FFE9.
    for (char c : text) wide.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
    return wide;
}

// Why a WinHTTP call failed, as OnClose reports it.
HP_CloseCode CloseCodeFor(DWORD error) {
    // Unlisted errors fall to HP_CLOSE_NETWORK; the WinHTTP and Winsock forms of a refused
    // connection both give HP_CLOSE_REFUSED.
    switch (error) {
        case ERROR_WINHTTP_NAME_NOT_RESOLVED:
            return HP_CLOSE_HOST_NOT_FOUND;
        case ERROR_WINHTTP_CANNOT_CONNECT:
            return HP_CLOSE_REFUSED;
        case ERROR_WINHTTP_SECURE_FAILURE:
        case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
        case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
        case ERROR_WINHTTP_SECURE_INVALID_CA:
        case ERROR_WINHTTP_SECURE_CERT_REVOKED:
        case ERROR_WINHTTP_SECURE_INVALID_CERT:
        case ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE:
            return HP_CLOSE_CERTIFICATE;
        case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
            return HP_CLOSE_TLS;
        case ERROR_WINHTTP_TIMEOUT:
        case WSAETIMEDOUT:  // Wine's WinHTTP passes the socket's own errors on
            return HP_CLOSE_TIMED_OUT;
        case ERROR_WINHTTP_CONNECTION_ERROR:
        case WSAECONNRESET:
        case WSAECONNABORTED:
            return HP_CLOSE_RESET;
        case WSAECONNREFUSED:
            return HP_CLOSE_REFUSED;
        case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
            return HP_CLOSE_PARSE_ERROR;
        // Stop closes the request's handle to cancel a blocked call, and such a call fails with
        // this error.
        case ERROR_WINHTTP_OPERATION_CANCELLED:
            return HP_CLOSE_STOPPED;
        default:
            return HP_CLOSE_NETWORK;
    }
}

// Only certificate and channel errors get words; any other error becomes its number, such as
// "WinHTTP error 12029".
std::string DescriptionFor(DWORD error) {
    switch (error) {
        case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
            return "the certificate does not name the host";
        case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
            return "the certificate has expired or is not yet valid";
        case ERROR_WINHTTP_SECURE_INVALID_CA:
            return "the certificate's issuer is not trusted";
        case ERROR_WINHTTP_SECURE_CERT_REVOKED:
            return "the certificate has been revoked";
        case ERROR_WINHTTP_SECURE_FAILURE:
            return "the certificate could not be verified";
        case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
            // Wine's WinHTTP reports a refused certificate this way too.
            return "the secure connection was refused (an untrusted certificate, or no TLS "
                   "settings in common)";
        default:
            return "WinHTTP error " + std::to_string(error);
    }
}

// The session's proxy: the system's automatic settings where Windows has them (8.1 on), else
// the current user's.
HINTERNET OpenSession() {
    // Where this access type is not accepted, WinHttpOpen returns null and control goes to the
    // current user's settings below.
    constexpr DWORD kAutomaticProxy = 4;  // WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY
    HINTERNET session =
        WinHttpOpen(L"Velmora", kAutomaticProxy, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
    if (session != nullptr) return session;
    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG user{};
    // A configuration with only an automatic-configuration script, or none, falls to the default
    // access type; the script's address is freed below without being used.
    const bool named = WinHttpGetIEProxyConfigForCurrentUser(&user) && user.lpszProxy != nullptr;
    session = WinHttpOpen(
        L"Velmora", named ? WINHTTP_ACCESS_TYPE_NAMED_PROXY : WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
        named ? user.lpszProxy : WINHTTP_NO_PROXY_NAME,
        named && user.lpszProxyBypass ? user.lpszProxyBypass : WINHTTP_NO_PROXY_BYPASS, 0);
    // The configuration's strings are the caller's to free with GlobalFree, and they are freed
    // only after WinHttpOpen has been given them.
    if (user.lpszAutoConfigUrl) GlobalFree(user.lpszAutoConfigUrl);
    if (user.lpszProxy) GlobalFree(user.lpszProxy);
    if (user.lpszProxyBypass) GlobalFree(user.lpszProxyBypass);
    return session;
}

// The listener whose connection the calling thread runs, if any.
thread_local const HP_HttpClientListenerObject* connectionListener = nullptr;

int Limit(unsigned milliseconds) {
    // Values above INT_MAX are clamped to it: 3000000000 becomes 2147483647; zero stays zero.
    return milliseconds == 0 ? 0 : static_cast<int>(std::min<unsigned>(milliseconds, INT_MAX));
}

}  // namespace
}  // namespace velmora::detail

using namespace velmora::detail;

// The client handle's object, shared by the API's calling thread and the connection's worker
// thread; changed is signalled when a request is handed over or a stop begins.
struct HP_HttpClientObject {
    HP_HttpClientObject(HP_HttpClientListenerObject* listener, bool tls)
        : listener(listener), tls(tls) {}

    // Not owned: destroying the client leaves the listener alone, and the worker reads its
    // callbacks for as long as the connection runs.
    HP_HttpClientListenerObject* const listener;
    const bool tls;

    // Guards the settings, the state flags, pending and request.
    std::mutex mutex;
    std::condition_variable changed;
    // Settings for the next start.
    bool hasContext = false;
    // Only the HP_SSL_VM_PEER bit is tested, and only on a TLS client.
    int verifyMode = HP_SSL_VM_NONE;
    // Milliseconds. Start copies these into the worker's arguments, so a change reaches only the
    // next connection.
    unsigned connectLimit = 0, idleLimit = 0;
    // An HTTP proxy given by the caller ("host:port"); empty for the system's proxy settings.
    std::wstring proxy, proxyUser, proxyPassword;
    // The current connection.
    std::thread worker;
    // Set by a start, cleared by Stop; a second start while it is set is refused.
    bool started = false;
    bool stopping = false;
    // Set once WinHttpConnect succeeds; HP_HttpClient_SendRequest refuses a request before then.
    bool connected = false;
    // Allows one request per start: once set, further sends fail until Stop resets it.
    bool requestSent = false;
    // Filled by HP_HttpClient_SendRequest, emptied by Run as it takes the request under the lock.
    std::optional<PendingRequest> pending;
    HINTERNET request = nullptr;  // the worker's open request; Stop closes it to cancel
    // Increased by one at each start, so connections are numbered 1, 2, 3 and so on; every
    // notification carries the number.
    HP_CONNID connectionId = 0;
    velmora::detail::ResponseHead response;  // published on the connection's thread

    // The connection's settings come as copies, so the worker never reads the shared settings
    // fields.
    void Run(HP_CONNID id, std::wstring host, unsigned short port, int verify, unsigned connect,
             unsigned idle, std::wstring proxyServer, std::wstring user, std::wstring password);
    void Close(HP_CONNID id, HP_CloseCode code, const std::string& description);
    void Stop();
};

// The description's text is passed as an address that stays valid only during the callback, since
// the string belongs to the caller of Close.
void HP_HttpClientObject::Close(HP_CONNID id, HP_CloseCode code, const std::string& description) {
    if (auto fn = listener->callbacks.onClose.load()) {
        fn(reinterpret_cast<std::uintptr_t>(this), id, code,
           reinterpret_cast<std::uintptr_t>(description.c_str()));
    }
}

// Each way out of Run, from a failed open to the wait for Stop, ends in exactly one call to Close,
// so every start yields one OnClose when the callback is set.
void HP_HttpClientObject::Run(HP_CONNID id, std::wstring host, unsigned short port, int verify,
                              unsigned connect, unsigned idle, std::wstring proxyServer,
                              std::wstring user, std::wstring password) {
    const auto self = reinterpret_cast<std::uintptr_t>(this);
    // Lets HP_HttpClientListener_InIoThread answer true on this thread while it runs this
    // listener's connection.
    connectionListener = listener;
    // A caller's proxy becomes a named proxy with no bypass list; otherwise the system's settings
    // apply.
    InternetHandle session(proxyServer.empty()
                               ? OpenSession()
                               : WinHttpOpen(L"Velmora", WINHTTP_ACCESS_TYPE_NAMED_PROXY,
                                             proxyServer.c_str(), WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session) return Close(id, HP_CLOSE_NETWORK, "WinHTTP could not be opened");
    // WinHTTP's order is resolve, connect, send, receive: the connect limit covers the first two
    // and the idle limit the last two.
    WinHttpSetTimeouts(session.get(), Limit(connect), Limit(connect), Limit(idle), Limit(idle));
    InternetHandle connection(WinHttpConnect(session.get(), host.c_str(), port, 0));
    if (!connection) {
        const DWORD error = GetLastError();
        return Close(id, CloseCodeFor(error), DescriptionFor(error));
    }
    {
        std::lock_guard lock(mutex);
        // From here HP_HttpClient_SendRequest may hand over a request.
        connected = true;
    }
    // A handshake callback that returns anything but HP_HR_OK aborts the connection before any
    // request is made.
    if (auto fn = listener->callbacks.onHandShake.load(); fn && fn(self, id) != HP_HR_OK) {
        return Close(id, HP_CLOSE_ABORTED, "");
    }

    PendingRequest next;
    {
        std::unique_lock lock(mutex);
        // The predicate guards against spurious wakeups, and against a request or stop that came
        // before the wait began.
        changed.wait(lock, [this] { return stopping || pending.has_value(); });
        if (stopping) return Close(id, HP_CLOSE_STOPPED, "");
        next = std::move(*pending);
        pending.reset();
    }
    // WINHTTP_FLAG_SECURE is set only for clients made by Create_HP_HttpsClient.
    InternetHandle openedRequest(WinHttpOpenRequest(
        connection.get(), next.method.c_str(), next.path.c_str(), nullptr, WINHTTP_NO_REFERER,
        WINHTTP_DEFAULT_ACCEPT_TYPES, tls ? WINHTTP_FLAG_SECURE : 0));
    if (!openedRequest) {
        const DWORD error = GetLastError();
        return Close(id, CloseCodeFor(error), DescriptionFor(error));
    }
    // Redirects are the caller's to follow, as on every other platform.
    DWORD noRedirects = WINHTTP_DISABLE_REDIRECTS;
    WinHttpSetOption(openedRequest.get(), WINHTTP_OPTION_DISABLE_FEATURE, &noRedirects,
                     sizeof noRedirects);
    // With HP_SSL_VM_NONE, an unknown issuer, a bad date, a wrong host name and a wrong usage are
    // all let through.
    if (tls && !(verify & HP_SSL_VM_PEER)) {
        DWORD ignore = SECURITY_FLAG_IGNORE_UNKNOWN_CA | SECURITY_FLAG_IGNORE_CERT_DATE_INVALID |
                       SECURITY_FLAG_IGNORE_CERT_CN_INVALID | SECURITY_FLAG_IGNORE_CERT_WRONG_USAGE;
        WinHttpSetOption(openedRequest.get(), WINHTTP_OPTION_SECURITY_FLAGS, &ignore,
                         sizeof ignore);
    }
    // Proxy credentials are set only for a caller-given proxy with a user, and always as Basic
    // authentication.
    if (!proxyServer.empty() && !user.empty()) {
        WinHttpSetCredentials(openedRequest.get(), WINHTTP_AUTH_TARGET_PROXY,
                              WINHTTP_AUTH_SCHEME_BASIC, user.c_str(), password.c_str(), nullptr);
    }
    {
        std::lock_guard lock(mutex);
        // A stop that came first leaves the request in openedRequest, whose destructor closes it
        // on this return.
        if (stopping) return Close(id, HP_CLOSE_STOPPED, "");
        // From here whoever comes first closes it: this thread when done, or Stop to cancel.
        request = openedRequest.release();
    }
    // The calls below use this copy without the lock; if Stop closes the handle meanwhile, the
    // blocked call fails and fail reports the stop.
    HINTERNET const handle = request;
    // Closes the request unless Stop already did; the null left behind keeps Stop and this thread
    // from closing it twice.
    auto forget = [this] {
        std::lock_guard lock(mutex);
        if (request != nullptr) WinHttpCloseHandle(request);
        request = nullptr;
    };

    // Reads stopping after closing, so a cancelled call shows as HP_CLOSE_STOPPED rather than as
    // whatever error the closed handle produced.
    auto fail = [&](DWORD error) {
        forget();
        bool stopped;
        {
            std::lock_guard lock(mutex);
            stopped = stopping;
        }
        if (stopped) return Close(id, HP_CLOSE_STOPPED, "");
        Close(id, CloseCodeFor(error), DescriptionFor(error));
    };
    // HP_HttpClient_SendRequest takes the body's length as a non-negative int, so it fits in a
    // DWORD.
    const auto bodyLength = static_cast<DWORD>(next.body.size());
    // A header length of -1 tells WinHTTP the block ends at its terminating null; passing the
    // body's full length as the total sends it in this one call.
    if (!WinHttpSendRequest(
            handle, next.headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : next.headers.c_str(),
            next.headers.empty() ? 0 : static_cast<DWORD>(-1L),
            next.body.empty() ? WINHTTP_NO_REQUEST_DATA : next.body.data(), bodyLength, bodyLength,
            0) ||
        !WinHttpReceiveResponse(handle, nullptr)) {
        return fail(GetLastError());
    }
    // The Content-Type's bytes as sent (WinHTTP gives header values as Latin-1).
    std::string contentType;
    DWORD typeBytes = 0;
    // The first query passes no buffer and so only reports the size needed, in bytes.
    WinHttpQueryHeaders(handle, WINHTTP_QUERY_CONTENT_TYPE, WINHTTP_HEADER_NAME_BY_INDEX,
                        WINHTTP_NO_OUTPUT_BUFFER, &typeBytes, WINHTTP_NO_HEADER_INDEX);
    if (typeBytes > 0) {
        std::wstring type(typeBytes / sizeof(wchar_t), L'\0');
        if (WinHttpQueryHeaders(handle, WINHTTP_QUERY_CONTENT_TYPE, WINHTTP_HEADER_NAME_BY_INDEX,
                                type.data(), &typeBytes, WINHTTP_NO_HEADER_INDEX)) {
            // The second query sets typeBytes to the bytes it wrote, so the resize trims the
            // string to them.
            type.resize(typeBytes / sizeof(wchar_t));
            // Units above 0xFF become '?'; a plain value such as "text/html; charset=utf-8" passes
            // unchanged.
            for (const wchar_t unit : type)
                contentType += static_cast<char>(unit <= 0xFF ? unit : '?');
        }
    }
    // A status that cannot be read leaves 0.
    DWORD status = 0, size = sizeof status;
    WinHttpQueryHeaders(handle, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                        WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX);
    // Published before any body arrives, so status and type can be read during the onBody
    // callbacks.
    response.Publish(static_cast<unsigned short>(status), contentType);
    // WinHTTP reads a body cut short as one that ended: the length it announced tells them apart.
    DWORD announced = 0;
    size = sizeof announced;
    // False where there is no Content-Length, as with a chunked body, which skips the check for a
    // cut after the loop.
    const bool hasLength =
        WinHttpQueryHeaders(handle, WINHTTP_QUERY_CONTENT_LENGTH | WINHTTP_QUERY_FLAG_NUMBER,
                            WINHTTP_HEADER_NAME_BY_INDEX, &announced, &size,
                            WINHTTP_NO_HEADER_INDEX) != FALSE;
    std::uint64_t received = 0;

    std::vector<std::uint8_t> buffer;
    for (;;) {
        DWORD available = 0;
        if (!WinHttpQueryDataAvailable(handle, &available)) {
            return fail(GetLastError());
        }
        // Zero available marks the end of the body.
        if (available == 0) break;
        // One buffer is reused, resized to each round's amount.
        buffer.resize(available);
        DWORD read = 0;
        if (!WinHttpReadData(handle, buffer.data(), available, &read)) {
            return fail(GetLastError());
        }
        if (read == 0) break;
        received += read;
        // The buffer's address is valid only during the callback, as the next round overwrites it;
        // any result but HP_HR_OK aborts.
        if (auto fn = listener->callbacks.onBody.load();
            fn && fn(self, id, reinterpret_cast<std::uintptr_t>(buffer.data()), read) != HP_HR_OK) {
            forget();
            return Close(id, HP_CLOSE_ABORTED, "");
        }
    }
    // HEAD answers and 204 or 304 statuses may announce a length but carry no body, so a short
    // count there is not a cut.
    const bool bodyless = next.method == L"HEAD" || status == 204 || status == 304;
    // With 1000 bytes announced, 600 received gives HP_CLOSE_EARLY, while 1000 received completes
    // the message.
    if (hasLength && !bodyless && received < announced) {
        forget();
        return Close(id, HP_CLOSE_EARLY, "");
    }
    if (auto fn = listener->callbacks.onMessageComplete.load()) fn(self, id);
    forget();
    // The connection stays until Stop, as a kept-alive one does.
    std::unique_lock lock(mutex);
    // Only a stop ends this wait, since a request can be sent once per start.
    changed.wait(lock, [this] { return stopping; });
    lock.unlock();
    Close(id, HP_CLOSE_STOPPED, "");
}

void HP_HttpClientObject::Stop() {
    std::unique_lock lock(mutex);
    // A client never started, or already stopped, is left as it is.
    if (!started) return;
    stopping = true;
    // Closing the request's handle cancels a call the worker is blocked in.
    if (request != nullptr) WinHttpCloseHandle(request);
    request = nullptr;
    changed.notify_all();
    lock.unlock();
    // Joined without the lock, since the worker takes the mutex in forget, in fail and in its
    // waits before it can end.
    if (worker.joinable()) worker.join();
    lock.lock();
    // Resets the state so the client can start again; the response is cleared by the next start
    // instead.
    started = false;
    stopping = false;
    connected = false;
    requestSent = false;
    pending.reset();
}

namespace velmora::detail {

// Returns the listener's callback table by reference, so callbacks set through it reach the worker
// at its next notification.
ListenerCallbacks& CallbacksOf(HP_HttpClientListenerObject& listener) {
    return listener.callbacks;
}

// The response head the worker publishes, reached by reference.
ResponseHead& ResponseOf(HP_HttpClientObject& client) {
    return client.response;
}

}  // namespace velmora::detail

extern "C" {

HP_HttpClientListener Create_HP_HttpClientListener() {
    // nothrow: a failed allocation gives null rather than an exception.
    return new (std::nothrow) HP_HttpClientListenerObject;
}

void Destroy_HP_HttpClientListener(HP_HttpClientListener listener) {
    delete listener;
}

// A null listener gives no client; an https client also needs HP_SSLClient_SetupSSLContext before
// it can start.
HP_HttpClient Create_HP_HttpsClient(HP_HttpClientListener listener) {
    if (listener == nullptr) return nullptr;
    return new (std::nothrow) HP_HttpClientObject(listener, true);
}

HP_HttpClient Create_HP_HttpClient(HP_HttpClientListener listener) {
    if (listener == nullptr) return nullptr;
    return new (std::nothrow) HP_HttpClientObject(listener, false);
}

void Destroy_HP_HttpsClient(HP_HttpClient client) {
    if (client == nullptr) return;
    // Stops and joins the worker first, so the worker never touches the object after it is
    // deleted.
    client->Stop();
    delete client;
}

void Destroy_HP_HttpClient(HP_HttpClient client) {
    Destroy_HP_HttpsClient(client);
}

bool HP_SSLClient_SetupSSLContext(HP_HttpClient client, int verifyMode, const char* pemCertFile,
                                  const char* pemKeyFile, const char*,
                                  const char* caPemCertFileOrPath) {
    // Refused for a client made without TLS.
    if (client == nullptr || !client->tls) return false;
    // Windows checks against its own certificate store; files it cannot take are refused rather
    // than ignored.
    auto given = [](const char* file) { return file != nullptr && *file != '\0'; };
    // Certificate, key and CA files are refused: giving a CA file returns false and leaves the
    // settings unchanged; the unnamed argument is ignored.
    if (given(pemCertFile) || given(pemKeyFile) || given(caPemCertFileOrPath)) return false;
    std::lock_guard lock(client->mutex);
    client->hasContext = true;
    client->verifyMode = verifyMode;
    return true;
}

void HP_SSLClient_CleanupSSLContext(HP_HttpClient client) {
    if (client == nullptr) return;
    std::lock_guard lock(client->mutex);
    // A TLS client without a context cannot start again; a running connection keeps the verify
    // mode it was started with.
    client->hasContext = false;
}

void HP_Client_SetTimeLimits(HP_HttpClient client, unsigned connectMilliseconds,
                             unsigned idleMilliseconds) {
    if (client == nullptr) return;
    std::lock_guard lock(client->mutex);
    // Read at the next start, not by a running connection.
    client->connectLimit = connectMilliseconds;
    client->idleLimit = idleMilliseconds;
}

bool HP_Client_SetProxy(HP_HttpClient client, int kind, const char* host, unsigned short port,
                        const char* user, const char* password) {
    if (client == nullptr) return false;
    if (kind == HP_PROXY_NONE) {
        std::lock_guard lock(client->mutex);
        client->proxy.clear();
        client->proxyUser.clear();
        client->proxyPassword.clear();
        return true;
    }
    // WinHTTP has no SOCKS.
    if (kind != HP_PROXY_HTTP || host == nullptr || *host == '\0' || port == 0) return false;
    const std::string_view name = host;
    // A ';' would make the proxy string name more than one server, so it is refused along with any
    // text that IsFieldText rejects.
    if (!IsFieldText(name, false) || name.find(';') != std::string_view::npos ||
        (user && !IsFieldText(user, true)) || (password && !IsFieldText(password, true))) {
        return false;
    }
    std::lock_guard lock(client->mutex);
    // Host "proxy.local" with port 8080 becomes L"proxy.local:8080".
    client->proxy = Wide(host) + L":" + std::to_wstring(port);
    client->proxyUser = user ? Wide(user) : L"";
    client->proxyPassword = password ? Wide(password) : L"";
    return true;
}

bool HP_Client_StartWithBindAddressAndLocalPort(HP_HttpClient client, const char* remoteAddress,
                                                unsigned short port, bool asyncConnect,
                                                const char* bindAddress, unsigned short localPort) {
    const std::string_view bind = bindAddress ? bindAddress : "";
    const bool anyAddress = bind.empty() || bind == "0.0.0.0" || bind == "::";
    // Only an asynchronous start with no local port is accepted.
    if (client == nullptr || remoteAddress == nullptr || *remoteAddress == '\0' || !asyncConnect ||
        !anyAddress || localPort != 0) {
        return false;
    }
    std::lock_guard lock(client->mutex);
    if (client->started || (client->tls && !client->hasContext)) return false;
    client->started = true;
    // Clears the last connection's status and type before the new one can publish.
    client->response.Clear();
    // Increased under the lock before the thread starts, so the first start uses 1.
    const HP_CONNID id = ++client->connectionId;
    // Thread creation can throw; started is then rolled back so a later start is not refused.
    try {
        client->worker =
            std::thread(&HP_HttpClientObject::Run, client, id, Wide(remoteAddress), port,
                        client->verifyMode, client->connectLimit, client->idleLimit, client->proxy,
                        client->proxyUser, client->proxyPassword);
    } catch (...) {
        client->started = false;
        return false;
    }
    return true;
}

bool HP_Client_Stop(HP_HttpClient client) {
    // True for any client, started or not.
    if (client == nullptr) return false;
    client->Stop();
    return true;
}

bool HP_HttpClient_SendRequest(HP_HttpClient client, const char* method, const char* path,
                               const HP_THeader headers[], int headerCount,
                               const std::uint8_t* body, int length) {
    if (client == nullptr || method == nullptr || path == nullptr || headerCount < 0 ||
        (headerCount > 0 && headers == nullptr) || length < 0 || (length > 0 && body == nullptr)) {
        return false;
    }
    // The method must be a token and the path non-empty text that IsFieldText accepts.
    if (!IsToken(method) || *path == '\0' || !IsFieldText(path, false)) return false;
    // Built entirely outside the lock; a bad header returns false before anything is handed over.
    PendingRequest request;
    for (int i = 0; i < headerCount; ++i) {
        const std::string_view name = headers[i].name ? headers[i].name : "";
        const std::string_view value = headers[i].value ? headers[i].value : "";
        // A header with a null or empty name is skipped; a null value counts as empty.
        if (name.empty()) continue;
        if (!IsToken(name) || !IsFieldText(value, true)) return false;
        request.headers += ByteWide(name) + L": " + ByteWide(value) + L"\r\n";
    }
    request.method = Wide(method);
    request.path = Wide(path);
    if (length > 0) request.body.assign(body, body + length);
    std::lock_guard lock(client->mutex);
    // Refused before the handshake, after this start's request, or during a stop.
    if (!client->connected || client->requestSent || client->stopping) return false;
    client->requestSent = true;
    client->pending = std::move(request);
    // Wakes the worker waiting in Run for the request.
    client->changed.notify_all();
    return true;
}

bool HP_HttpClientListener_InIoThread(HP_HttpClientListener listener) {
    // True only on the worker thread of a client that was made with this listener.
    return listener != nullptr && connectionListener == listener;
}

}  // extern "C"
