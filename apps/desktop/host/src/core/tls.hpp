// TLS client settings shared by every outgoing secure connection: TLS 1.2 and 1.3 only, trust in the built-in copy
// of Mozilla's root list and nothing else (the system store is never consulted), with Mozilla's dates after which
// some of those roots are trusted no more for new server certificates, no client certificate, the peer's certificate
// checked against the host name or IP address that was asked for, SNI for names.
//
// Use: build one context with client_context() and keep it (it is safe to share between threads), then for each
// connection call make_client_stream() on a connected socket and run the handshake on the returned stream. A
// failed handshake is worded with failure_text().
#pragma once

#include <asio.hpp>
#include <asio/ssl.hpp>
#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace wisp::tls {

using Stream = asio::ssl::stream<asio::ip::tcp::socket>;

// A root that Mozilla trusts only for server certificates issued up to a moment (certdata.txt's
// CKA_NSS_SERVER_DISTRUST_AFTER): a chain that ends at it is refused when its server certificate's notBefore is later.
struct ServerDistrust {
    std::string root_sha256;  // the root certificate's SHA-256 fingerprint, 64 hex digits
    std::string after;        // UTC, as ASN.1 writes it: UTCTime "YYMMDDHHMMSSZ" or GeneralizedTime "YYYYMMDDHHMMSSZ"
};

// The built-in list of such roots (apps/desktop/host/data/mozilla-server-distrust.txt).
std::vector<ServerDistrust> builtin_server_distrust();

// The client context. `extra_roots_pem` adds trust anchors (PEM text, one or more certificates each) and
// `extra_distrust` dates beside the built-in ones; only tests pass any. Throws std::runtime_error when a PEM text
// holds no certificate or a date cannot be read.
std::shared_ptr<asio::ssl::context> client_context(std::span<const std::string> extra_roots_pem = {},
                                                   std::span<const ServerDistrust> extra_distrust = {});

// True when `host` can name a TLS server: an IPv4 or IPv6 address literal (without brackets), or a DNS name of
// labels of 1 to 63 letters, digits and inner hyphens, 253 bytes at most, an optional final dot, and a last label
// that is not all digits.
bool valid_server_name(std::string_view host);

// A stream over the connected `socket`, set up to verify the certificate chain and that it is valid for `host` (a
// DNS name, or an IP address for a literal), and to send `host` as SNI when it is a name. Throws std::invalid_argument
// when !valid_server_name(host).
std::unique_ptr<Stream> make_client_stream(asio::ip::tcp::socket socket, asio::ssl::context& context,
                                           std::string_view host);

// Words a failed handshake: the error's text, with the certificate check's own reason when that is what failed.
std::string failure_text(const Stream& stream, const std::error_code& error);

// The number of certificates in the built-in root list.
std::size_t builtin_root_count();

}  // namespace wisp::tls
