// The compiled-in document table: the shape the generated source fills in.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace wisp {

struct DocumentEntry {
    std::string_view path;                         // with a leading "/", e.g. "/index.html"
    std::string_view brotli;                       // the file compressed with Brotli
    std::size_t size;                              // the file's size before compression
    std::span<const std::string_view> csp_hashes;  // "'sha256-…'" per inline script or style (HTML only)
};

struct DocumentTable {
    std::span<const DocumentEntry> entries;  // sorted by path (byte order)
};

// The documents of the desktop program, generated at build time.
extern const DocumentTable app_documents;

}  // namespace wisp
