/*
 * Writes the request text and judges the reply as plain strings. published_version() narrows the
 * response step by step, from encoding to head, status, JSON and version text, and stops at the
 * first check that fails. newer_version() then compares that text with the program's own version.
 */
#include "core/update_response.hpp"

#include <nlohmann/json.hpp>

#include "core/utf8.hpp"
#include "core/version.hpp"

namespace wisp {
namespace {

// The product token the site's logs see.
constexpr std::string_view kUserAgent = "Wisp-app";

// Lets each rejection be a single return statement; a null `why` drops the text.
std::optional<std::string> fail(std::string* why, std::string_view text) {
    if (why) *why = text;
    return std::nullopt;
}

// The second field of the status line, fields being separated by runs of white space.
std::string_view status_code(std::string_view line) {
    int field = 0;
    while (!line.empty()) {
        while (const auto n = white_space_at(line)) line.remove_prefix(n);
        if (line.empty()) break;
        std::size_t end = 0;
        while (end < line.size() && white_space_at(line.substr(end)) == 0) ++end;
        // For "HTTP/1.0 200 OK" the first pass removes "HTTP/1.0" and the second returns "200". A
        // line with fewer than two fields gives an empty view, which fails the comparison with
        // "200".
        if (++field == 2) return line.substr(0, end);
        line.remove_prefix(end);
    }
    return {};
}

}  // namespace

std::string update_request(std::string_view host) {
    std::string request = "GET ";
    request += kUpdatePath;
    request += " HTTP/1.0\r\nHost: ";
    request += host;
    request += "\r\nUser-Agent: ";
    request += kUserAgent;
    request += "\r\nAccept: application/json\r\n\r\n";
    return request;
}

std::optional<std::string> published_version(std::string_view response, std::string* why) {
    // Comes first because the white space helpers used below require valid UTF-8.
    if (!valid_utf8(response)) return fail(why, "response is not UTF-8");
    const auto blank = response.find("\r\n\r\n");
    if (blank == std::string_view::npos) return fail(why, "no blank line after the headers");
    const auto head = response.substr(0, blank);
    // Skips the four bytes of the separator: after a head of just "HTTP/1.0 200 OK", `blank` is 15
    // and the body starts at 19.
    const auto body = response.substr(blank + 4);
    if (head.empty()) return fail(why, "empty head");

    auto line = head.substr(0, head.find('\n'));  // the whole head when it has no LF
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (status_code(line) != "200") return fail(why, "status is not 200");

    // With exceptions off, malformed text gives a discarded value instead of a throw.
    const auto json = nlohmann::json::parse(trim_white_space(body), nullptr, /*allow_exceptions=*/false);
    if (json.is_discarded()) return fail(why, "body is not JSON");
    if (!json.is_object()) return fail(why, "body is not a JSON object");
    const auto it = json.find("appsVersion");
    if (it == json.end()) return fail(why, "no appsVersion");
    if (!it->is_string()) return fail(why, "appsVersion is not a string");

    const auto version = trim_white_space(it->get_ref<const std::string&>());
    if (!parse_version(version)) return fail(why, "appsVersion is not a version number");
    // Copied because `version` is a view into `json`, which ends with this function.
    return std::string(version);
}

std::optional<std::string> newer_version(std::string_view published, std::string_view own, std::string* why) {
    const auto theirs = parse_version(published);
    if (!theirs) return fail(why, "published version is not a version number");
    const auto ours = parse_version(own);
    if (!ours) return fail(why, "own version is not a version number");
    // Parts compare as numbers, so 0.10.0 is newer than 0.9.3.
    if (*theirs <= *ours) return fail(why, "no newer version");
    return std::string(trim_white_space(published));
}

}  // namespace wisp
