// SPDX-License-Identifier: MIT
#pragma once

#include <string>

namespace krprax::collector {

// The collector's TLS identity: a server certificate, its key, and the CA certificate a
// client must trust to accept it. All held as PEM text.
class CertificateAuthority {
public:
    // A CA certificate and its private key, as PEM text.
    struct Root {
        std::string certificatePem, keyPem;
    };
    // A fresh CA, made in memory so that every collector has its own trust root unless it
    // keeps one.
    static Root makeRoot();
    // A server certificate signed by `root` that names `host` (an IP address or a DNS
    // name; for an address that listens on every interface, the loopback ones) and DNS
    // localhost; its key is made anew.
    static CertificateAuthority issue(const Root& root, const std::string& host);
    // issue(makeRoot(), host).
    static CertificateAuthority generate(const std::string& host = "127.0.0.1");
    // Given PEM files; an empty caFile means the server certificate is its own root.
    static CertificateAuthority load(const std::string& certFile, const std::string& keyFile,
                                     const std::string& caFile);

    const std::string& caCertificatePem() const { return caCertificatePem_; }
    const std::string& serverCertificatePem() const { return serverCertificatePem_; }
    const std::string& serverKeyPem() const { return serverKeyPem_; }

private:
    CertificateAuthority(std::string caCertificatePem, std::string serverCertificatePem, std::string serverKeyPem);

    std::string caCertificatePem_, serverCertificatePem_, serverKeyPem_;
};

}  // namespace krprax::collector
