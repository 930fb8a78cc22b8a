/*
 * Frees OpenSSL's per-thread state for the calling thread on request.
 */
#include "http/NetworkThreadState.h"

#include <openssl/crypto.h>

namespace velmora {

void ReleaseThreadNetworkState() {
    OPENSSL_thread_stop();
}

}  // namespace velmora
