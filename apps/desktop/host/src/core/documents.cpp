/*
 * Serves the compiled-in documents. serve_document resolves a request path to a table entry,
 * decompresses its Brotli data, picks a content type from the entry's path or else from the
 * content, and adds a content security policy when the result is HTML. Paths that match nothing
 * resolve to the start document, so a lookup fails only when the table lacks that one too. The
 * table is only read, and its entries must stay sorted by path for the binary search to work.
 */
#include "core/documents.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace wisp {
namespace {

constexpr std::string_view kStartDocument = "/index.html";

// The text after the last dot, without the dot, as a view into `path`. A dot in a folder name does
// not count: "/v1.2/readme" has its last slash at 5 and its last dot at 3, so the result is empty.
std::string_view extension_of(std::string_view path) {
    const auto slash = path.rfind('/');
    const auto dot = path.rfind('.');
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
    return path.substr(dot + 1);
}

// The sizes are compared first because std::equal reads as many characters from `b` as `a` has.
// The casts matter because std::tolower is undefined for negative char values.
bool iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

constexpr std::array<std::pair<std::string_view, std::string_view>, 19> kTypes{{
    {"html", "text/html; charset=utf-8"},
    {"htm", "text/html; charset=utf-8"},
    {"js", "text/javascript; charset=utf-8"},
    {"mjs", "text/javascript; charset=utf-8"},
    {"css", "text/css; charset=utf-8"},
    {"json", "application/json"},
    {"webmanifest", "application/manifest+json"},
    {"txt", "text/plain; charset=utf-8"},
    {"xml", "application/xml"},
    {"svg", "image/svg+xml"},
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"webp", "image/webp"},
    {"gif", "image/gif"},
    {"ico", "image/x-icon"},
    {"woff2", "font/woff2"},
    {"woff", "font/woff"},
    {"wasm", "application/wasm"},
}};

// substr clamps its length, so content shorter than `magic` compares unequal instead of being read
// past its end.
bool starts_with_bytes(std::string_view content, std::string_view magic) {
    return content.substr(0, magic.size()) == magic;
}

// Guesses a type from the bytes alone. Binary signatures are tried first, then the opening of the
// text, and last whether the content looks like text at all.
std::string_view sniff(std::string_view content) {
    using namespace std::string_view_literals;
    if (starts_with_bytes(content, "\x89PNG\r\n\x1a\n"sv)) return "image/png";
    if (starts_with_bytes(content, "\xff\xd8\xff"sv)) return "image/jpeg";
    if (starts_with_bytes(content, "GIF8"sv)) return "image/gif";
    // The size test also guards substr(8, 4), which throws when the start lies beyond the end.
    // Bytes 4 to 7 are skipped because they hold the RIFF length, which varies by file.
    if (content.size() >= 12 && starts_with_bytes(content, "RIFF"sv) && content.substr(8, 4) == "WEBP"sv) {
        return "image/webp";
    }
    // The sv suffix keeps all four bytes; as a plain C string this literal would end at its first
    // zero and match any content.
    if (starts_with_bytes(content, "\0\0\1\0"sv)) return "image/x-icon";
    auto first = content.find_first_not_of(" \t\r\n");
    // Leading whitespace is skipped and 64 characters are enough for the prefixes below, so a
    // large file is not lowercased whole.
    auto head = first == std::string_view::npos ? std::string_view{} : content.substr(first, 64);
    std::string lower(head);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (lower.starts_with("<!doctype html") || lower.starts_with("<html")) return "text/html; charset=utf-8";
    // An XML declaration alone does not mean SVG, so the whole content is searched for the tag;
    // other XML goes on to the text test.
    if (lower.starts_with("<svg") || (lower.starts_with("<?xml") && content.find("<svg") != std::string_view::npos)) {
        return "image/svg+xml";
    }
    if (lower.starts_with("{") || lower.starts_with("[")) return "application/json";
    // Bytes from 0x80 up count as text, which lets UTF-8 through without validating it. Empty
    // content also counts as text.
    const bool text = std::all_of(content.begin(), content.end(), [](char c) {
        auto u = static_cast<unsigned char>(c);
        return u >= 0x20 || c == '\n' || c == '\r' || c == '\t';
    });
    return text ? "text/plain; charset=utf-8" : "application/octet-stream";
}

}  // namespace

// Binary search. lower_bound gives the first entry not less than `path`, which for an unknown path
// is a neighbour or the end, hence the equality test. The pointer refers into the table's entries.
const DocumentEntry* find_document(const DocumentTable& table, std::string_view path) {
    auto it = std::lower_bound(table.entries.begin(), table.entries.end(), path,
                               [](const DocumentEntry& e, std::string_view p) { return e.path < p; });
    return it != table.entries.end() && it->path == path ? &*it : nullptr;
}

// Tries the exact path, then ".html", then the folder's index, then the start document. With only
// "/about.html" in the table, "about" misses as "/about" and matches on the second try. Leading
// slashes are dropped first, so "//about" and "about" are the same request.
const DocumentEntry* lookup_document(const DocumentTable& table, std::string_view request_path) {
    std::string path(request_path);
    while (!path.empty() && path.front() == '/') path.erase(path.begin());
    if (path.empty()) return find_document(table, kStartDocument);
    const std::string base = "/" + path;
    if (auto* e = find_document(table, base)) return e;
    if (auto* e = find_document(table, base + ".html")) return e;
    // A folder request may or may not end in "/": "about" and "about/" both mean about/index.html.
    std::string folder = base;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    if (auto* e = find_document(table, folder + "/index.html")) return e;
    return find_document(table, kStartDocument);
}

// `size_hint` only reserves memory; the output may be larger or smaller. Returns nullopt for
// corrupt or truncated data.
std::optional<std::string> brotli_decompress(std::string_view compressed, std::size_t size_hint) {
    BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    if (state == nullptr) return std::nullopt;
    std::string out;
    out.reserve(size_hint);
    const auto* next_in = reinterpret_cast<const uint8_t*>(compressed.data());
    size_t avail_in = compressed.size();
    std::array<uint8_t, 16384> chunk{};
    BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
    // All input is handed over at the start, so a request for more input means the data is cut
    // short; it ends the loop and is refused below.
    while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
        uint8_t* next_out = chunk.data();
        size_t avail_out = chunk.size();
        result = BrotliDecoderDecompressStream(state, &avail_in, &next_in, &avail_out, &next_out, nullptr);
        // Only the part the decoder filled is kept: 20000 bytes of output arrive as 16384, then
        // 3616 with 12768 left unused.
        out.append(reinterpret_cast<const char*>(chunk.data()), chunk.size() - avail_out);
    }
    BrotliDecoderDestroyInstance(state);
    // Bytes left over after a complete stream are refused as well.
    if (result != BROTLI_DECODER_RESULT_SUCCESS || avail_in != 0) return std::nullopt;
    return out;
}

// A known extension wins over the content, which is examined only when the extension is absent or
// not in the table.
std::string content_type_for(std::string_view path, std::string_view content) {
    const auto ext = extension_of(path);
    for (const auto& [e, type] : kTypes) {
        if (iequals(e, ext)) return std::string(type);
    }
    return std::string(sniff(content));
}

std::string content_security_policy(const DocumentEntry& entry, std::span<const std::string_view> extra_hashes) {
    std::string hashes;
    // Each hash brings its own leading space, so the list can follow 'self' directly and adds
    // nothing when empty. The same list goes to both scripts and styles, as the entry does not
    // tell them apart.
    for (auto h : entry.csp_hashes) (hashes += ' ') += h;
    for (auto h : extra_hashes) (hashes += ' ') += h;
    std::string csp;
    csp += "default-src 'self'; script-src 'self'" + hashes + "; style-src 'self'" + hashes +
           "; img-src 'self' data:; font-src 'self'; connect-src 'self' ipc: ";
    csp += kIpcOrigin;
    csp += "; object-src 'none'; base-uri 'self'; form-action 'self'";
    return csp;
}

std::optional<ServedDocument> serve_document(const DocumentTable& table, std::string_view request_path,
                                             std::span<const std::string_view> extra_hashes) {
    const DocumentEntry* entry = lookup_document(table, request_path);
    if (entry == nullptr) return std::nullopt;
    auto body = brotli_decompress(entry->brotli, entry->size);
    if (!body) return std::nullopt;
    ServedDocument doc;
    doc.entry = entry;
    // Uses the entry's path, not the requested one: a request for "/about" may have matched
    // "/about.html", and only the latter has an extension.
    doc.content_type = content_type_for(entry->path, *body);
    if (doc.content_type.starts_with("text/html")) doc.csp = content_security_policy(*entry, extra_hashes);
    // Moved last, because the content type is worked out from the body above.
    doc.body = std::move(*body);
    return doc;
}

}  // namespace wisp
