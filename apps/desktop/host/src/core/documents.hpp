// Serving documents from the compiled-in table: lookup with fallbacks, decompression, content types and the
// content security policy of HTML documents.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/document_table.hpp"

namespace wisp {

// Origin of the IPC endpoint named in the policy's connect-src.
inline constexpr std::string_view kIpcOrigin = "ipc://localhost";

struct ServedDocument {
    const DocumentEntry* entry = nullptr;
    std::string body;          // decompressed content
    std::string content_type;  // e.g. "text/html; charset=utf-8"
    std::string csp;           // empty unless the document is HTML
};

// The entry stored under `path` (with its leading "/"), or nullptr.
const DocumentEntry* find_document(const DocumentTable& table, std::string_view path);

// The entry that answers a request path: the path itself, then with ".html", then as a folder with
// "index.html", and finally the start document "/index.html". nullptr only when the table lacks even that.
const DocumentEntry* lookup_document(const DocumentTable& table, std::string_view request_path);

// Decompresses a Brotli stream; nullopt when it is corrupt or does not end.
std::optional<std::string> brotli_decompress(std::string_view compressed, std::size_t size_hint = 0);

// Content type from the file extension, guessed from the content when the extension says nothing.
std::string content_type_for(std::string_view path, std::string_view content);

// The policy text for an HTML document: the base policy with the document's hashes and `extra_hashes` (the hashes
// of scripts the shell injects) added to script-src and style-src.
std::string content_security_policy(const DocumentEntry& entry, std::span<const std::string_view> extra_hashes = {});

// Everything a response needs; nullopt only when no document answers or the content is corrupt.
std::optional<ServedDocument> serve_document(const DocumentTable& table, std::string_view request_path,
                                             std::span<const std::string_view> extra_hashes = {});

}  // namespace wisp
