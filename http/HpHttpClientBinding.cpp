/*
 * Wraps the socket layer's C calls for HttpClient around one listener, created on first use, that
 * every client reports to and that holds the notification routines. Clients come out as handles
 * whose deleter remembers whether they are HTTPS, so the matching destroy call runs; the listener
 * has to outlive them. The remaining methods pass their arguments on, turning proxy settings,
 * header pairs and the body into the C types.
 */
#include "http/HpHttpClientBinding.h"

#include <limits>

namespace velmora {

namespace detail {
void ListenerDeleter::operator()(HP_HttpClientListener listener) const {
    Destroy_HP_HttpClientListener(listener);
}
// The flag is set by CreateClient from the same value that picked the create call, so an HTTPS
// client is never freed as a plain one.
void ClientDeleter::operator()(HP_HttpClient client) const {
    if (tls) {
        Destroy_HP_HttpsClient(client);
    } else {
        Destroy_HP_HttpClient(client);
    }
}
}  // namespace detail

HP_HttpClientListener HpHttpClientBinding::GetListener() {
    // A failed creation leaves the handle empty, so the next call tries again.
    if (!listener) listener.reset(Create_HP_HttpClientListener());
    return listener.get();
}

ClientHandle HpHttpClientBinding::CreateClient(bool tls) {
    HP_HttpClientListener l = GetListener();
    if (l == nullptr) return {};
    // A null result from the create call yields an empty handle.
    return ClientHandle(tls ? Create_HP_HttpsClient(l) : Create_HP_HttpClient(l),
                        detail::ClientDeleter{tls});
}

namespace {
// Fn is deduced from the setter's parameter, so the trampoline address is cast to exactly the
// notification type that setter stores.
template <typename Fn>
bool SetNotification(HP_HttpClientListener listener, void (*set)(HP_HttpClientListener, Fn),
                     std::uintptr_t routine) {
    if (listener == nullptr) return false;
    set(listener, reinterpret_cast<Fn>(routine));
    return true;
}
}  // namespace

bool HpHttpClientBinding::SetOnBody(std::uintptr_t routine) {
    return SetNotification(GetListener(), &HP_Set_FN_HttpClient_OnBody, routine);
}

bool HpHttpClientBinding::SetOnHandShake(std::uintptr_t routine) {
    return SetNotification(GetListener(), &HP_Set_FN_HttpClient_OnHandShake, routine);
}

bool HpHttpClientBinding::SetOnMessageComplete(std::uintptr_t routine) {
    return SetNotification(GetListener(), &HP_Set_FN_HttpClient_OnMessageComplete, routine);
}

bool HpHttpClientBinding::SetOnClose(std::uintptr_t routine) {
    return SetNotification(GetListener(), &HP_Set_FN_HttpClient_OnClose, routine);
}

bool HpHttpClientBinding::Stop(HP_HttpClient client) {
    return HP_Client_Stop(client);
}

bool HpHttpClientBinding::SetupSslContext(HP_HttpClient client, int verifyMode) {
    return HP_SSLClient_SetupSSLContext(client, verifyMode, nullptr, nullptr, nullptr, nullptr);
}

void HpHttpClientBinding::CleanupSslContext(HP_HttpClient client) {
    HP_SSLClient_CleanupSSLContext(client);
}

void HpHttpClientBinding::SetTimeLimits(HP_HttpClient client, unsigned connectMilliseconds,
                                        unsigned idleMilliseconds) {
    HP_Client_SetTimeLimits(client, connectMilliseconds, idleMilliseconds);
}

bool HpHttpClientBinding::SetProxy(HP_HttpClient client, const std::optional<ProxyServer>& proxy) {
    if (!proxy) return HP_Client_SetProxy(client, HP_PROXY_NONE, nullptr, 0, nullptr, nullptr);
    // Any kind other than the two SOCKS5 ones is sent as an HTTP proxy.
    const int kind = proxy->kind == ProxyKind::socks5    ? HP_PROXY_SOCKS5
                     : proxy->kind == ProxyKind::socks5h ? HP_PROXY_SOCKS5H
                                                         : HP_PROXY_HTTP;
    // Without credentials both user and password go as null, which the layer reads as none.
    return HP_Client_SetProxy(client, kind, proxy->host.c_str(), proxy->port,
                              proxy->hasCredentials ? proxy->user.c_str() : nullptr,
                              proxy->hasCredentials ? proxy->password.c_str() : nullptr);
}

bool HpHttpClientBinding::Start(HP_HttpClient client, const TextBuffer& host, std::uint16_t port) {
    // An asynchronous start bound to any local address with local port 0, the only form the layer
    // accepts.
    return HP_Client_StartWithBindAddressAndLocalPort(client, host.c_str(), port, true, "0.0.0.0",
                                                      0);
}

bool HpHttpClientBinding::SendRequest(HP_HttpClient client, const TextBuffer& method,
                                      const TextBuffer& path,
                                      const std::vector<HeaderPair>& headers, ByteView body) {
    // The C call takes the length as int, so a longer body is refused rather than cut short by the
    // cast below.
    if (body.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return false;
    std::vector<HP_THeader> array;
    array.reserve(headers.size());
    // The array holds pointers into the pairs' texts, which stay alive in headers for the whole
    // call.
    for (const HeaderPair& pair : headers) array.push_back({pair.name.c_str(), pair.value.c_str()});
    return HP_HttpClient_SendRequest(
        client, method.c_str(), path.c_str(), array.empty() ? nullptr : array.data(),
        static_cast<int>(array.size()), body.empty() ? nullptr : body.data(),
        static_cast<int>(body.size()));
}

int HpHttpClientBinding::StatusCode(HP_HttpClient client) const {
    return HP_HttpClient_GetStatusCode(client);
}

bool HpHttpClientBinding::InIoThread() const {
    return HP_HttpClientListener_InIoThread(listener.get());
}

TextBuffer HpHttpClientBinding::ContentType(HP_HttpClient client) const {
    return HP_HttpClient_GetContentType(client);
}

}  // namespace velmora
