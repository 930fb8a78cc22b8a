#pragma once
// The Wine prefix's trust store, for tests only: the program itself never changes what the user
// trusts.

#include <string>

namespace velmora::testsupport {

// Adds the certificate (PEM) to the current user's Root store: servers it signed are trusted by
// WinHTTP from then on, in this prefix. False when it could not be read or added.
[[nodiscard]] bool TrustCertificate(const std::string& pem);

}  // namespace velmora::testsupport
