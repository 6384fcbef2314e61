// Asks Windows whether it trusts a server certificate for a host name, the way Schannel decides
// when a TLS connection opens: the chain to a trusted root (CertGetCertificateChain) and the
// SSL server policy with the name (CertVerifyCertificateChainPolicy).
//
//   cert_chain_check CERT.der HOST      exit 0: trusted; 1: not trusted; 2: could not check
#include <windows.h>
#include <wincrypt.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) {
        std::fputs("usage: cert_chain_check CERT.der HOST\n", stderr);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::vector<char> der((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    PCCERT_CONTEXT cert = CertCreateCertificateContext(X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()),
                                                       static_cast<DWORD>(der.size()));
    if (!cert) {
        std::fprintf(stderr, "not a certificate (%lu)\n", GetLastError());
        return 2;
    }
    CERT_CHAIN_PARA para{};
    para.cbSize = sizeof para;
    PCCERT_CHAIN_CONTEXT chain = nullptr;
    if (!CertGetCertificateChain(nullptr, cert, nullptr, nullptr, &para, 0, nullptr, &chain)) {
        std::fprintf(stderr, "no chain (%lu)\n", GetLastError());
        CertFreeCertificateContext(cert);
        return 2;
    }
    std::wstring host = argv[2];
    SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl{};
    ssl.cbSize = sizeof ssl;
    ssl.dwAuthType = AUTHTYPE_SERVER;
    ssl.pwszServerName = host.data();
    CERT_CHAIN_POLICY_PARA policy{};
    policy.cbSize = sizeof policy;
    policy.pvExtraPolicyPara = &ssl;
    CERT_CHAIN_POLICY_STATUS status{};
    status.cbSize = sizeof status;
    const BOOL checked = CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain, &policy, &status);
    CertFreeCertificateChain(chain);
    CertFreeCertificateContext(cert);
    if (!checked) return 2;
    std::printf("%s (0x%08lx)\n", status.dwError == 0 ? "trusted" : "not trusted", status.dwError);
    return status.dwError == 0 ? 0 : 1;
}
