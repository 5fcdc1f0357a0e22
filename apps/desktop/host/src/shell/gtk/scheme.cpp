/*
 * Answers the web view's requests under the private scheme from a document table held in memory.
 * Registration gives WebKit the serve callback with the table's address as user data; for each
 * request serve checks the host, looks up the path, and finishes with either a 200 response or a
 * not-found error. The table is passed by address, so it must outlive the context's use of the
 * scheme.
 */
#include "shell/gtk/scheme.hpp"

#include <libsoup/soup.h>

#include <string>

#include "core/documents.hpp"
#include "shell/shell.hpp"

namespace wisp::shell::gtk {
namespace {

void finish_with_error(WebKitURISchemeRequest* request, const char* text) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, text);
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

void serve(WebKitURISchemeRequest* request, gpointer data) {
    const auto& documents = *static_cast<const DocumentTable*>(data);
    // Only the one private origin serves documents; any other host of the scheme is unknown.
    GUri* uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_NONE, nullptr);
    // The host string belongs to the parsed URI, so it is compared before the unref. g_strcmp0
    // accepts a null host, and kHost is a view without a promised terminator, hence the string
    // copy.
    const bool our_host = uri != nullptr && g_strcmp0(g_uri_get_host(uri), std::string(kHost).c_str()) == 0;
    if (uri != nullptr) g_uri_unref(uri);
    if (!our_host) {
        finish_with_error(request, "unknown host");
        return;
    }
    auto served = serve_document(documents, webkit_uri_scheme_request_get_path(request));
    if (!served) {
        finish_with_error(request, "no such document");
        return;
    }
    // WebKit reads the stream after serve has returned, so the body moves to the heap. The GBytes
    // deletes that string when its last reference goes.
    auto* body = new std::string(std::move(served->body));
    GBytes* bytes = g_bytes_new_with_free_func(
        body->data(), body->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, body);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    webkit_uri_scheme_response_set_content_type(response, served->content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", served->content_type.c_str());
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    if (!served->csp.empty()) soup_message_headers_append(headers, "Content-Security-Policy", served->csp.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
    webkit_uri_scheme_request_finish_with_response(request, response);
    // The response and the stream hold references of their own; these calls drop just the local
    // ones.
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

}  // namespace

void register_document_scheme(WebKitWebContext* context, const DocumentTable& documents) {
    const std::string scheme(kScheme);
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve, const_cast<DocumentTable*>(&documents),
                                           nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace wisp::shell::gtk
