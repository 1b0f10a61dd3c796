// SPDX-License-Identifier: MIT
#include "spkiHash.hpp"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/sha.h>
#include <openssl/x509.h>

#include <memory>
#include <stdexcept>
#include <vector>

namespace krprax::webview::test {

// Parses the PEM text as a certificate, DER-encodes its public key together with the key's
// algorithm, hashes those bytes with SHA-256 and returns the digest as Base64 text. Throws
// std::runtime_error when the text does not parse or the key cannot be encoded.
std::string spkiHash(const std::string& certificatePem)
{
    std::unique_ptr<BIO, decltype(&BIO_free)> input(
        BIO_new_mem_buf(certificatePem.data(), static_cast<int>(certificatePem.size())), &BIO_free);
    std::unique_ptr<X509, decltype(&X509_free)> certificate(PEM_read_bio_X509(input.get(), nullptr, nullptr, nullptr),
                                                            &X509_free);
    if (!certificate)
        throw std::runtime_error("not a PEM certificate");
    int length = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(certificate.get()), nullptr);
    if (length <= 0)
        throw std::runtime_error("cannot encode the certificate's public key");
    std::vector<unsigned char> der(static_cast<std::size_t>(length));
    unsigned char* cursor = der.data();
    // i2d moves the pointer it is given past the bytes it writes, hence a separate cursor.
    i2d_X509_PUBKEY(X509_get_X509_PUBKEY(certificate.get()), &cursor);
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(der.data(), der.size(), digest);
    // 32 digest bytes need 4 * ((32 + 2) / 3) = 44 characters, plus the terminating zero.
    unsigned char encoded[4 * ((SHA256_DIGEST_LENGTH + 2) / 3) + 1];
    EVP_EncodeBlock(encoded, digest, SHA256_DIGEST_LENGTH);
    return reinterpret_cast<const char*>(encoded);
}

}  // namespace krprax::webview::test
