// SPDX-License-Identifier: MIT
#include "collector/server/CertificateAuthority.hpp"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <utility>

namespace krprax::collector {
namespace {

// Creates or loads the PEM texts of a CA certificate, a server certificate and the server's key.
// makeRoot makes a self-signed CA, issue signs a server certificate for one host with it, generate
// does both in turn, and load takes existing files instead. Between these steps certificates and
// keys travel as PEM text; OpenSSL objects live only inside a call, held by unique_ptr with this
// deleter, so they are freed when a step throws. Nearly every OpenSSL call goes through check,
// which turns a failure into an exception naming the step.
struct OpenSslFree {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
    void operator()(X509* p) const { X509_free(p); }
    void operator()(X509_EXTENSION* p) const { X509_EXTENSION_free(p); }
    void operator()(BIO* p) const { BIO_free(p); }
    void operator()(BIGNUM* p) const { BN_free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, OpenSslFree>;
using Certificate = std::unique_ptr<X509, OpenSslFree>;

[[noreturn]] void fail(const char* what)
{
    char reason[256] = "unknown error";
    // Takes the oldest queued error, usually the nearest to the cause; an empty queue leaves the
    // default text.
    if (unsigned long code = ERR_get_error())
        ERR_error_string_n(code, reason, sizeof reason);
    // Drops the rest of this thread's queue, so that a later failure does not report an error left
    // over from this one.
    ERR_clear_error();
    throw std::runtime_error(std::string("certificate generation failed at ") + what + ": " + reason);
}

// Hands the pointer back, so a call can be checked and put into its owner in one expression.
template <typename T>
T* check(T* pointer, const char* what)
{
    if (!pointer)
        fail(what);
    return pointer;
}

void check(int result, const char* what)
{
    // OpenSSL reports failure as 0 or, from some functions, as a negative number.
    if (result <= 0)
        fail(what);
}

// EC keys: generated in well under a millisecond, which keeps many collectors per test run cheap.
Key generateKey()
{
    return Key(check(EVP_EC_gen("P-256"), "EVP_EC_gen"));
}

void addExtension(X509* certificate, X509* issuer, int nid, const char* value)
{
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // Values such as "hash" and "keyid:always" are worked out from these two certificates, so the
    // subject's public key must be set before this is called.
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    std::unique_ptr<X509_EXTENSION, OpenSslFree> extension(
        check(X509V3_EXT_conf_nid(nullptr, &context, nid, value), "X509V3_EXT_conf_nid"));
    // X509_add_ext stores a copy, so the extension made here is still ours to free; -1 appends it.
    check(X509_add_ext(certificate, extension.get(), -1), "X509_add_ext");
}

// The result has no issuer, extensions or signature yet. The caller adds them, the signature last,
// because it covers everything else.
Certificate makeCertificate(EVP_PKEY* key, const char* commonName, long validSeconds)
{
    Certificate certificate(check(X509_new(), "X509_new"));
    // The field counts from zero: 2 means X.509 version 3, the one that allows extensions.
    check(X509_set_version(certificate.get(), 2), "X509_set_version");
    // A random serial: clients that cache certificates must not mix up two collectors' ones.
    std::unique_ptr<BIGNUM, OpenSslFree> serial(check(BN_new(), "BN_new"));
    // 63 bits fit in eight bytes with the sign bit clear, so the serial stays positive without
    // padding.
    check(BN_rand(serial.get(), 63, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY), "BN_rand");
    check(BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(certificate.get())) ? 1 : 0, "BN_to_ASN1_INTEGER");
    // Starts an hour ago, so a client whose clock runs a little behind does not find the
    // certificate not yet valid. The end is counted from now, not from this start.
    check(X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600) ? 1 : 0, "notBefore");
    check(X509_gmtime_adj(X509_getm_notAfter(certificate.get()), validSeconds) ? 1 : 0, "notAfter");
    check(X509_set_pubkey(certificate.get(), key), "X509_set_pubkey");
    // Points into the certificate, which keeps ownership, so it must not be freed here.
    X509_NAME* name = X509_get_subject_name(certificate.get());
    check(X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                                     reinterpret_cast<const unsigned char*>("krprax collector"), -1, -1, 0),
          "subject O");
    check(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1,
                                     -1, 0),
          "subject CN");
    return certificate;
}

std::string toPem(X509* certificate)
{
    std::unique_ptr<BIO, OpenSslFree> bio(check(BIO_new(BIO_s_mem()), "BIO_new"));
    check(PEM_write_bio_X509(bio.get(), certificate), "PEM_write_bio_X509");
    char* data = nullptr;
    long size = BIO_get_mem_data(bio.get(), &data);
    // The bytes belong to the BIO and go with it, so they are copied out before it is freed.
    return std::string(data, static_cast<std::size_t>(size));
}

std::string toPem(EVP_PKEY* key)
{
    std::unique_ptr<BIO, OpenSslFree> bio(check(BIO_new(BIO_s_mem()), "BIO_new"));
    // No cipher is given, so the key is written unencrypted and readKey needs no passphrase.
    check(PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr), "PEM_write_bio_PrivateKey");
    char* data = nullptr;
    long size = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(size));
}

Certificate readCertificate(const std::string& pem)
{
    // The BIO reads the string in place without copying it, so the text must outlive it, as it
    // does here.
    std::unique_ptr<BIO, OpenSslFree> bio(check(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), "BIO"));
    return Certificate(check(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr), "reading the CA certificate"));
}

Key readKey(const std::string& pem)
{
    std::unique_ptr<BIO, OpenSslFree> bio(check(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), "BIO"));
    return Key(check(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr), "reading the CA key"));
}

// The names a client may reach the server by. Only a literal address or a plain DNS name
// goes into the extension's text, so a host cannot add names of its own choosing.
std::string subjectAltNames(const std::string& host)
{
    // Room for the larger, IPv6 form; only whether the text parses matters, the bytes are not
    // used.
    unsigned char address[sizeof(in6_addr)];
    std::string names;
    // A wildcard address is one to listen on, not to connect to, so the loopback addresses stand
    // in for it.
    if (host == "0.0.0.0" || host == "::")
        names = "IP:127.0.0.1,IP:::1";
    else if (::inet_pton(AF_INET, host.c_str(), address) == 1 || ::inet_pton(AF_INET6, host.c_str(), address) == 1)
        names = "IP:" + host;
    else if (!host.empty() && host != "localhost" && std::all_of(host.begin(), host.end(), [](char c) {
                 return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-';
             }))
        names = "DNS:" + host;
    return names + (names.empty() ? "" : ",") + "DNS:localhost";
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read PEM file " + path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// 315360000 seconds, leap days not counted.
constexpr long tenYears = 10L * 365 * 24 * 3600;

}  // namespace

CertificateAuthority::CertificateAuthority(std::string caCertificatePem, std::string serverCertificatePem,
                                           std::string serverKeyPem)
    : caCertificatePem_(std::move(caCertificatePem)), serverCertificatePem_(std::move(serverCertificatePem)),
      serverKeyPem_(std::move(serverKeyPem))
{
}

CertificateAuthority::Root CertificateAuthority::makeRoot()
{
    Key caKey = generateKey();
    Certificate ca = makeCertificate(caKey.get(), "krprax collector test CA", tenYears);
    // Issuer and subject are the same name, as a self-signed root needs.
    check(X509_set_issuer_name(ca.get(), X509_get_subject_name(ca.get())), "X509_set_issuer_name");
    addExtension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE");
    addExtension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    // issue depends on this identifier: the server certificate's "keyid:always" copies it and
    // fails without it.
    addExtension(ca.get(), ca.get(), NID_subject_key_identifier, "hash");
    check(X509_sign(ca.get(), caKey.get(), EVP_sha256()), "X509_sign CA");
    return Root{toPem(ca.get()), toPem(caKey.get())};
}

CertificateAuthority CertificateAuthority::issue(const Root& root, const std::string& host)
{
    Certificate ca = readCertificate(root.certificatePem);
    Key caKey = readKey(root.keyPem);
    // Without this, a certificate signed by the wrong key would be made without complaint and only
    // be refused later by clients.
    check(X509_check_private_key(ca.get(), caKey.get()), "X509_check_private_key (the CA and its key differ)");

    Key serverKey = generateKey();
    Certificate server = makeCertificate(serverKey.get(), "localhost", tenYears);
    // Clients find the issuer by name, so this must equal the CA's subject exactly.
    check(X509_set_issuer_name(server.get(), X509_get_subject_name(ca.get())), "X509_set_issuer_name");
    addExtension(server.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE");
    addExtension(server.get(), ca.get(), NID_key_usage, "critical,digitalSignature");
    addExtension(server.get(), ca.get(), NID_ext_key_usage, "serverAuth");
    // The host goes in here; the common name stays "localhost" whatever the host is.
    addExtension(server.get(), ca.get(), NID_subject_alt_name, subjectAltNames(host).c_str());
    addExtension(server.get(), ca.get(), NID_subject_key_identifier, "hash");
    addExtension(server.get(), ca.get(), NID_authority_key_identifier, "keyid:always");
    check(X509_sign(server.get(), caKey.get(), EVP_sha256()), "X509_sign server");

    // The CA's key is not passed on, only its certificate, which clients need in order to trust
    // the server.
    return CertificateAuthority(root.certificatePem, toPem(server.get()), toPem(serverKey.get()));
}

CertificateAuthority CertificateAuthority::generate(const std::string& host)
{
    // The root's key is gone once this returns, so no further certificate can be issued under that
    // CA.
    return issue(makeRoot(), host);
}

CertificateAuthority CertificateAuthority::load(const std::string& certFile, const std::string& keyFile,
                                                const std::string& caFile)
{
    std::string certificate = readFile(certFile);
    // With no CA file the server certificate takes its place, as suits a self-signed one. It is
    // copied here because the original is moved from below.
    std::string ca = caFile.empty() ? certificate : readFile(caFile);
    return CertificateAuthority(std::move(ca), std::move(certificate), readFile(keyFile));
}

}  // namespace krprax::collector
