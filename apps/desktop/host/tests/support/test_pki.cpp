/*
 * Makes short-lived certificates in memory with OpenSSL: a self-signed authority, and server
 * certificates signed with its key and handed out as PEM text. Both start in new_certificate();
 * the caller then sets the issuer, adds the extensions and signs last, because the signature
 * covers all the rest. The authority's key and certificate live as long as the TestAuthority,
 * while issue() makes a new key each time and frees its OpenSSL objects once they are written out.
 */
#include "support/test_pki.hpp"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <stdexcept>

namespace wisp::testing {
namespace {

void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("test PKI: ") + what);
}

std::string to_pem(X509* cert) {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert);
    char* data;
    const long n = BIO_get_mem_data(bio, &data);
    // The data pointer leads into the BIO's own buffer, so the text is copied before BIO_free().
    std::string pem(data, static_cast<std::size_t>(n));
    BIO_free(bio);
    return pem;
}

std::string to_pem(EVP_PKEY* key) {
    BIO* bio = BIO_new(BIO_s_mem());
    // No cipher is given, so the key is written unencrypted and can be loaded without a
    // passphrase.
    PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    char* data;
    const long n = BIO_get_mem_data(bio, &data);
    std::string pem(data, static_cast<std::size_t>(n));
    BIO_free(bio);
    return pem;
}

void add_extension(X509* cert, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The context tells OpenSSL where to look up values that depend on a key: "hash" uses the
    // subject's public key, "keyid" the issuer's key identifier.
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    check(ext != nullptr, "extension");
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

X509* new_certificate(EVP_PKEY* key, const std::string& common_name) {
    // Shared by all authorities in the process and atomic, so serial numbers do not repeat even
    // when threads issue certificates at once.
    static std::atomic<long> serial{1};
    X509* cert = X509_new();
    // The field counts from zero: 2 means X.509 version 3, the one that allows extensions.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), serial++);
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name.c_str()),
                               -1, -1, 0);
    return cert;
}

}  // namespace

struct TestAuthority::Keys {
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
    // The free functions accept null, so this also cleans up when the TestAuthority constructor
    // throws halfway.
    ~Keys() {
        X509_free(cert);
        EVP_PKEY_free(key);
    }
};

TestAuthority::TestAuthority(const std::string& name) : keys_(std::make_unique<Keys>()) {
    keys_->key = EVP_EC_gen("P-256");
    check(keys_->key != nullptr, "CA key");
    keys_->cert = new_certificate(keys_->key, name);
    // Issuer and subject are the same name, which makes this a root.
    X509_set_issuer_name(keys_->cert, X509_get_subject_name(keys_->cert));
    add_extension(keys_->cert, keys_->cert, NID_basic_constraints, "critical,CA:TRUE");
    add_extension(keys_->cert, keys_->cert, NID_key_usage, "critical,keyCertSign,cRLSign");
    add_extension(keys_->cert, keys_->cert, NID_subject_key_identifier, "hash");
    check(X509_sign(keys_->cert, keys_->key, EVP_sha256()) > 0, "CA signature");
    cert_pem_ = to_pem(keys_->cert);
}

// Defined here because unique_ptr needs the complete Keys type to delete it.
TestAuthority::~TestAuthority() = default;

IssuedCertificate TestAuthority::issue(const std::vector<std::string>& names, std::chrono::seconds age) const {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    check(key != nullptr, "server key");
    X509* cert = new_certificate(key, "wisp test server");
    // Replaces the default start of one hour ago; the end stays 24 hours ahead. An age of 48 hours
    // gives a certificate valid for three days in all.
    X509_gmtime_adj(X509_getm_notBefore(cert), -static_cast<long>(age.count()));
    X509_set_issuer_name(cert, X509_get_subject_name(keys_->cert));
    std::string san;
    for (const auto& n : names) san += (san.empty() ? "" : ",") + n;
    add_extension(cert, keys_->cert, NID_basic_constraints, "critical,CA:FALSE");
    add_extension(cert, keys_->cert, NID_ext_key_usage, "serverAuth");
    add_extension(cert, keys_->cert, NID_authority_key_identifier, "keyid");
    if (!san.empty()) add_extension(cert, keys_->cert, NID_subject_alt_name, san);
    check(X509_sign(cert, keys_->key, EVP_sha256()) > 0, "server signature");
    IssuedCertificate issued{to_pem(cert), to_pem(key)};
    X509_free(cert);
    EVP_PKEY_free(key);
    return issued;
}

}  // namespace wisp::testing
