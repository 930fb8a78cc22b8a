/*
 * Decodes a PEM certificate to DER with CryptoAPI and adds it to the system store named ROOT,
 * replacing an equal certificate already there.
 */
#include "tests/support/windows/RootStore.h"

#include <windows.h>
// After windows.h, which it needs.
#include <wincrypt.h>

#include <vector>

namespace velmora::testsupport {

bool TrustCertificate(const std::string& pem) {
    // The first call, with a null buffer, only reports the decoded size in size. The second call
    // fills der and sets size to the bytes written.
    DWORD size = 0;
    if (!CryptStringToBinaryA(pem.c_str(), 0, CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr,
                              nullptr)) {
        return false;
    }
    std::vector<BYTE> der(size);
    if (!CryptStringToBinaryA(pem.c_str(), 0, CRYPT_STRING_BASE64HEADER, der.data(), &size, nullptr,
                              nullptr)) {
        return false;
    }
    HCERTSTORE root = CertOpenSystemStoreA(0, "ROOT");
    if (root == nullptr) return false;
    const bool added = CertAddEncodedCertificateToStore(root, X509_ASN_ENCODING, der.data(), size,
                                                        CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
    CertCloseStore(root, 0);
    return added;
}

}  // namespace velmora::testsupport
