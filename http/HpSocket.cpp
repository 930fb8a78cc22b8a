// The parts of http/HpSocket.h that are the same on every platform: setting the notification
// routines and reading the response's head. The rest is each platform's (http/platform/<os>/).
#include "http/HpSocket.h"

#include "http/detail/ListenerCallbacks.h"
#include "http/detail/ResponseHead.h"

using velmora::detail::CallbacksOf;
using velmora::detail::ResponseOf;

extern "C" {

// Each setter stores the routine in the listener's callback table, replacing any earlier one; a
// null listener is ignored.
void HP_Set_FN_HttpClient_OnBody(HP_HttpClientListener listener, HP_FN_HttpClient_OnBody fn) {
    if (listener) CallbacksOf(*listener).onBody = fn;
}

void HP_Set_FN_HttpClient_OnHandShake(HP_HttpClientListener listener,
                                      HP_FN_HttpClient_OnHandShake fn) {
    if (listener) CallbacksOf(*listener).onHandShake = fn;
}

void HP_Set_FN_HttpClient_OnMessageComplete(HP_HttpClientListener listener,
                                            HP_FN_HttpClient_OnMessageComplete fn) {
    if (listener) CallbacksOf(*listener).onMessageComplete = fn;
}

void HP_Set_FN_HttpClient_OnClose(HP_HttpClientListener listener, HP_FN_HttpClient_OnClose fn) {
    if (listener) CallbacksOf(*listener).onClose = fn;
}

void HP_Set_FN_HttpClient_OnParseError(HP_HttpClientListener listener,
                                       HP_FN_HttpClient_OnParseError fn) {
    if (listener) CallbacksOf(*listener).onParseError = fn;
}

// A null client reads as 0, the same as a response whose status line has not arrived yet.
unsigned short HP_HttpClient_GetStatusCode(HP_HttpClient client) {
    return client ? ResponseOf(*client).Status() : 0;
}

const char* HP_HttpClient_GetContentType(HP_HttpClient client) {
    // A null client reads as "", the same as a response without a Content-Type.
    return client ? ResponseOf(*client).ContentType() : "";
}

}  // extern "C"
