// trust-test-ca CERTIFICATE.pem: puts a test CA into the Wine prefix's Root store, for the tests
// that run the Windows program against a server on the loopback. Prints "trusted" when it did.

#include <cstdio>
#include <fstream>
#include <sstream>

#include "tests/support/windows/RootStore.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: trust-test-ca CERTIFICATE.pem\n", stderr);
        return 2;
    }
    std::ifstream file(argv[1], std::ios::binary);
    std::ostringstream pem;
    pem << file.rdbuf();
    if (!file || !velmora::testsupport::TrustCertificate(pem.str())) {
        std::fprintf(stderr, "trust-test-ca: could not add %s to the Root store\n", argv[1]);
        return 1;
    }
    std::puts("trusted");
    return 0;
}
