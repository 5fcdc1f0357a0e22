/*
 * Checks the tables of Brotli-compressed documents and the functions that find, type and serve
 * their entries. Two tables are unpacked and compared with the source directories they stand for,
 * in both directions. The remaining tests use the fixture table to pin down the lookup fallbacks
 * and the policy header with its inline-code hashes, and to see that damaged data is refused.
 * Hashes are recomputed here with OpenSSL from the source file, so a wrong table cannot confirm
 * itself.
 */
#include "core/documents.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

namespace wisp {
// A const object at namespace scope has internal linkage by default; extern makes this name refer
// to the table defined in another source file.
extern const DocumentTable fixture_documents;
}

namespace {

using wisp::DocumentTable;
namespace fs = std::filesystem;

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Builds a CSP source expression: the SHA-256 digest in base64, inside the single quotes the
// policy syntax requires.
std::string sha256_source(std::string_view text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(text.data(), text.size(), digest, &len, EVP_sha256(), nullptr);
    // Base64 writes 4 characters for each started group of 3 bytes, and EVP_EncodeBlock adds a
    // NUL. For the largest digest, 64 bytes, that is 4 * 22 + 1 = 89; the 32 bytes of SHA-256 use
    // 44, and n does not count the NUL.
    unsigned char b64[4 * ((EVP_MAX_MD_SIZE + 2) / 3) + 1];
    const int n = EVP_EncodeBlock(b64, digest, static_cast<int>(len));
    return "'sha256-" + std::string(reinterpret_cast<char*>(b64), static_cast<size_t>(n)) + "'";
}

// Every entry decompresses to its source file, and every source file has an entry.
void expect_round_trip(const DocumentTable& table, const fs::path& dir) {
    std::set<std::string> files;
    for (const auto& f : fs::recursive_directory_iterator(dir)) {
        // Table paths start with a slash and use forward slashes on every platform, so
        // about/index.html is recorded as /about/index.html.
        if (f.is_regular_file()) files.insert("/" + fs::relative(f.path(), dir).generic_string());
    }
    std::set<std::string> paths;
    for (const auto& e : table.entries) {
        paths.insert(std::string(e.path));
        auto body = wisp::brotli_decompress(e.brotli, e.size);
        // ASSERT returns from this helper only: the set comparison below is then skipped, but the
        // calling test goes on.
        ASSERT_TRUE(body.has_value()) << e.path;
        // The leading slash must go, because joining an absolute path to `dir` would replace `dir`
        // instead of extending it.
        EXPECT_EQ(*body, read_file(dir / std::string(e.path.substr(1)))) << e.path;
        EXPECT_EQ(body->size(), e.size) << e.path;
    }
    EXPECT_EQ(paths, files);
}

TEST(DocumentTable, ProgramTableRoundTripsToTheDocumentSet) {
    // Without this, an empty table beside an empty directory would pass the round trip.
    ASSERT_FALSE(wisp::app_documents.entries.empty());
    expect_round_trip(wisp::app_documents, WISP_DESKTOP_DOCS_DIR);
}

TEST(DocumentTable, FixtureTableRoundTripsAndIsSorted) {
    expect_round_trip(wisp::fixture_documents, WISP_FIXTURE_DOCS_DIR);
    const auto& entries = wisp::fixture_documents.entries;
    // Strictly less, so this also rules out duplicate paths, which the set in expect_round_trip
    // would fold into one.
    for (size_t i = 1; i < entries.size(); ++i) EXPECT_LT(entries[i - 1].path, entries[i].path);
}

TEST(DocumentTable, InlineCodeHashesMatchAnIndependentDigest) {
    const std::string html = read_file(fs::path(WISP_FIXTURE_DOCS_DIR) / "index.html");
    // Returns the text from the first `open` up to the next `close`; the page must contain both.
    // Nothing is trimmed, because a browser hashes the element's text with all its white space.
    auto between = [&](std::string_view open, std::string_view close) {
        const auto start = html.find(open) + open.size();
        return html.substr(start, html.find(close, start) - start);
    };
    const std::string style = between("<style>", "</style>");
    const std::string script = between("<script>", "</script>");
    const auto* entry = wisp::find_document(wisp::fixture_documents, "/index.html");
    ASSERT_NE(entry, nullptr);
    ASSERT_EQ(entry->csp_hashes.size(), 2u);
    // The order is part of the expectation: style first, then script. The policy test below prints
    // the hashes in table order.
    EXPECT_EQ(entry->csp_hashes[0], sha256_source(style));
    EXPECT_EQ(entry->csp_hashes[1], sha256_source(script));
    // Pages without inline code carry no hashes.
    EXPECT_TRUE(wisp::find_document(wisp::fixture_documents, "/page.html")->csp_hashes.empty());
}

TEST(Documents, LookupFallsBackInOrder) {
    // An exact path wins, then the path with .html (/page), then an index.html below it (/about,
    // with or without the slash). Whatever is left gets the root page, even when it looks like a
    // file, as /missing/deeper.js does. A doubled leading slash counts as one.
    struct Case {
        const char* request;
        const char* expected;
    } cases[] = {
        {"", "/index.html"},
        {"/", "/index.html"},
        {"/index.html", "/index.html"},
        {"/app.js", "/app.js"},
        {"/page", "/page.html"},
        {"/about", "/about/index.html"},
        {"/about/", "/about/index.html"},
        {"/about/index.html", "/about/index.html"},
        {"/missing", "/index.html"},
        {"/missing/deeper.js", "/index.html"},
        {"//app.js", "/app.js"},
    };
    for (const auto& c : cases) {
        const auto* e = wisp::lookup_document(wisp::fixture_documents, c.request);
        ASSERT_NE(e, nullptr) << c.request;
        EXPECT_EQ(e->path, c.expected) << c.request;
    }
}

TEST(Documents, ContentTypes) {
    // The extension decides where it is known, in either letter case (/APP.CSS). Otherwise the
    // content does: the dot in /v1.2/notes belongs to a directory, so its plain words make it
    // text, while the PNG signature, a doctype after spaces and control bytes settle the last
    // three.
    struct Case {
        const char* path;
        const char* content;
        const char* type;
    } cases[] = {
        {"/index.html", "", "text/html; charset=utf-8"},
        {"/app.js", "", "text/javascript; charset=utf-8"},
        {"/APP.CSS", "", "text/css; charset=utf-8"},
        {"/i18n/en.json", "", "application/json"},
        {"/manifest.webmanifest", "", "application/manifest+json"},
        {"/assets/img/logo.svg", "", "image/svg+xml"},
        {"/assets/img/icon.png", "", "image/png"},
        {"/a.jpg", "", "image/jpeg"},
        {"/a.webp", "", "image/webp"},
        {"/favicon.ico", "", "image/x-icon"},
        {"/v1.2/notes", "just words\n", "text/plain; charset=utf-8"},
        {"/blob", "\x89PNG\r\n\x1a\n....", "image/png"},
        {"/doc", "  <!DOCTYPE html><p>", "text/html; charset=utf-8"},
        {"/bin", "\x01\x02\x03", "application/octet-stream"},
    };
    for (const auto& c : cases) EXPECT_EQ(wisp::content_type_for(c.path, c.content), c.type) << c.path;
}

TEST(Documents, ServedHtmlCarriesThePolicyWithItsHashes) {
    const std::string_view injected[] = {"'sha256-injected'"};
    auto doc = wisp::serve_document(wisp::fixture_documents, "/", injected);
    ASSERT_TRUE(doc.has_value());
    const auto& h = doc->entry->csp_hashes;
    // Both script-src and style-src receive this same list: the table's two hashes, then those the
    // caller injected.
    const std::string hashes = " " + std::string(h[0]) + " " + std::string(h[1]) + " 'sha256-injected'";
    EXPECT_EQ(doc->csp, "default-src 'self'; script-src 'self'" + hashes + "; style-src 'self'" + hashes +
                            "; img-src 'self' data:; font-src 'self'; connect-src 'self' ipc: ipc://localhost; "
                            "object-src 'none'; base-uri 'self'; form-action 'self'");
    auto js = wisp::serve_document(wisp::fixture_documents, "/app.js");
    ASSERT_TRUE(js.has_value());
    // The policy goes with HTML only; a script is served with an empty one.
    EXPECT_TRUE(js->csp.empty());
    EXPECT_EQ(js->body, "export const ready = true;\n");
}

TEST(Documents, CorruptContentIsRefused) {
    EXPECT_FALSE(wisp::brotli_decompress("not brotli at all").has_value());
    const auto* e = wisp::find_document(wisp::fixture_documents, "/data.json");
    ASSERT_NE(e, nullptr);
    // The first half of a valid stream holds no wrong byte, so it is refused only if the
    // decompressor insists on reaching the stream's end.
    EXPECT_FALSE(wisp::brotli_decompress(e->brotli.substr(0, e->brotli.size() / 2)).has_value());
}

}  // namespace
