#include "core/tls.hpp"

#include <openssl/asn1.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <array>
#include <sstream>
#include <stdexcept>

namespace wisp {
extern const char kMozillaRootsPem[];        // generated from apps/desktop/host/data/mozilla-roots.pem
extern const char kMozillaServerDistrust[];  // and from mozilla-server-distrust.txt
}  // namespace wisp

namespace wisp::tls {
namespace {

struct BioFree {
    void operator()(BIO* b) const { BIO_free(b); }
};

// Adds every certificate of a PEM text to the store; returns how many.
std::size_t add_certificates(X509_STORE* store, std::string_view pem) {
    std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    if (!bio) throw std::runtime_error("out of memory");
    std::size_t count = 0;
    while (X509* cert = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) {
        // A certificate already in the store is not an error: lists may overlap.
        X509_STORE_add_cert(store, cert);
        X509_free(cert);
        ++count;
    }
    ERR_clear_error();  // the loop ends on "no start line"
    return count;
}

std::string_view builtin_roots() {
    return kMozillaRootsPem;
}

bool is_ip_literal(std::string_view host) {
    asio::error_code ec;
    asio::ip::make_address(std::string(host), ec);
    return !ec;
}

bool is_dns_name(std::string_view host) {
    if (host.empty() || host.size() > 253) return false;
    if (host.back() == '.') host.remove_suffix(1);
    if (host.empty()) return false;
    bool last_all_digits = false;
    while (true) {
        const std::size_t dot = host.find('.');
        const std::string_view label = host.substr(0, dot);
        if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
        last_all_digits = true;
        for (char c : label) {
            const bool digit = c >= '0' && c <= '9';
            const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
            if (!digit && !letter && c != '-') return false;
            if (!digit) last_all_digits = false;
        }
        if (dot == std::string_view::npos) break;
        host.remove_prefix(dot + 1);
    }
    // "1.2.3" is neither a name nor a valid address.
    return !last_all_digits;
}

struct Asn1TimeFree {
    void operator()(ASN1_TIME* t) const { ASN1_TIME_free(t); }
};

// A date of the distrust list, ready to compare: the root's DER digest and the moment.
struct Cutoff {
    std::array<unsigned char, 32> root{};
    std::unique_ptr<ASN1_TIME, Asn1TimeFree> after;
};

Cutoff cutoff_of(const ServerDistrust& entry) {
    Cutoff cutoff;
    const std::string& hex = entry.root_sha256;
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    bool ok = hex.size() == 64;
    for (std::size_t i = 0; ok && i < 32; ++i) {
        const int high = nibble(hex[2 * i]);
        const int low = nibble(hex[2 * i + 1]);
        ok = high >= 0 && low >= 0;
        cutoff.root[i] = static_cast<unsigned char>(high * 16 + low);
    }
    cutoff.after.reset(ASN1_TIME_new());
    if (!ok || !cutoff.after || ASN1_TIME_set_string_X509(cutoff.after.get(), entry.after.c_str()) != 1) {
        ERR_clear_error();
        throw std::runtime_error("unreadable server distrust entry: " + entry.root_sha256 + " " + entry.after);
    }
    return cutoff;
}

// The context and what its chain check needs, kept alive together.
struct ClientContext {
    asio::ssl::context context{asio::ssl::context::tls_client};
    std::vector<Cutoff> cutoffs;
};

// The chain check of every handshake: OpenSSL's own (signatures, validity, host name), then the date after which the
// root the chain ends at is trusted no more, compared with the server certificate's notBefore as Mozilla does.
int verify_chain(X509_STORE_CTX* store, void* arg) {
    const int verified = X509_verify_cert(store);
    if (verified != 1) return verified;
    const auto& cutoffs = *static_cast<const std::vector<Cutoff>*>(arg);
    STACK_OF(X509)* chain = X509_STORE_CTX_get0_chain(store);
    const int length = sk_X509_num(chain);
    if (length < 1 || cutoffs.empty()) return verified;
    std::array<unsigned char, 32> root{};
    unsigned int size = 0;
    if (X509_digest(sk_X509_value(chain, length - 1), EVP_sha256(), root.data(), &size) != 1 || size != root.size()) {
        X509_STORE_CTX_set_error(store, X509_V_ERR_APPLICATION_VERIFICATION);
        return 0;
    }
    for (const auto& cutoff : cutoffs) {
        if (cutoff.root != root) continue;
        if (ASN1_TIME_compare(X509_get0_notBefore(sk_X509_value(chain, 0)), cutoff.after.get()) > 0) {
            X509_STORE_CTX_set_error_depth(store, 0);
            X509_STORE_CTX_set_error(store, X509_V_ERR_APPLICATION_VERIFICATION);
            return 0;
        }
    }
    return verified;
}

}  // namespace

std::vector<ServerDistrust> builtin_server_distrust() {
    std::vector<ServerDistrust> list;
    std::istringstream lines{std::string(kMozillaServerDistrust)};
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line.front() == '#') continue;
        std::istringstream fields(line);
        ServerDistrust entry;
        fields >> entry.root_sha256 >> entry.after;
        list.push_back(std::move(entry));
    }
    return list;
}

std::shared_ptr<asio::ssl::context> client_context(std::span<const std::string> extra_roots_pem,
                                                   std::span<const ServerDistrust> extra_distrust) {
    auto holder = std::make_shared<ClientContext>();
    for (const auto& entry : builtin_server_distrust()) holder->cutoffs.push_back(cutoff_of(entry));
    for (const auto& entry : extra_distrust) holder->cutoffs.push_back(cutoff_of(entry));
    std::shared_ptr<asio::ssl::context> context(holder, &holder->context);
    SSL_CTX* ctx = context->native_handle();
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    SSL_CTX_set_max_proto_version(ctx, TLS1_3_VERSION);
    // A fresh store: the system's certificate paths are never loaded.
    X509_STORE* store = X509_STORE_new();
    if (!store) throw std::runtime_error("out of memory");
    SSL_CTX_set_cert_store(ctx, store);
    add_certificates(store, builtin_roots());
    for (const auto& pem : extra_roots_pem) {
        if (add_certificates(store, pem) == 0) throw std::runtime_error("no certificate in an extra trust anchor");
    }
    context->set_verify_mode(asio::ssl::verify_peer);
    SSL_CTX_set_cert_verify_callback(ctx, verify_chain, &holder->cutoffs);
    return context;
}

bool valid_server_name(std::string_view host) {
    return is_ip_literal(host) || is_dns_name(host);
}

std::unique_ptr<Stream> make_client_stream(asio::ip::tcp::socket socket, asio::ssl::context& context,
                                           std::string_view host) {
    if (!valid_server_name(host)) throw std::invalid_argument("invalid server name");
    auto stream = std::make_unique<Stream>(std::move(socket), context);
    const std::string name(host);
    SSL* ssl = stream->native_handle();
    // OpenSSL's own check during chain verification, so that a mismatch is reported as such.
    bool ok;
    if (is_ip_literal(host)) {
        ok = X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), name.c_str()) == 1;
    } else {
        // SNI carries names only, never address literals.
        ok = SSL_set1_host(ssl, name.c_str()) == 1 && SSL_set_tlsext_host_name(ssl, name.c_str()) == 1;
    }
    if (!ok) throw std::runtime_error("could not set up the server name check");
    stream->set_verify_mode(asio::ssl::verify_peer);
    return stream;
}

std::string failure_text(const Stream& stream, const std::error_code& error) {
    const long verify = SSL_get_verify_result(const_cast<Stream&>(stream).native_handle());
    // The one check of the program's own: the chain is sound, but its root no longer vouches for new certificates.
    if (verify == X509_V_ERR_APPLICATION_VERIFICATION) {
        return "certificate verify failed: issued after its root certificate stopped being trusted for servers";
    }
    if (verify != X509_V_OK) return std::string("certificate verify failed: ") + X509_verify_cert_error_string(verify);
    return error.message();
}

std::size_t builtin_root_count() {
    X509_STORE* store = X509_STORE_new();
    const std::size_t count = add_certificates(store, builtin_roots());
    X509_STORE_free(store);
    return count;
}

}  // namespace wisp::tls
