// SPDX-License-Identifier: MIT
#pragma once

#include <string>

namespace krprax::collector {

// The collector's TLS identity: a server certificate, its key, and the CA certificate a
// client must trust to accept it. All held as PEM text.
class CertificateAuthority {
public:
    // A fresh CA and a server certificate for IP 127.0.0.1 and DNS localhost signed by it,
    // made in memory so that every collector has its own trust root.
    static CertificateAuthority generate();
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
