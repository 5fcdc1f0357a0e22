// The update check's HTTP/1.0 exchange with the maker's web site, without any input or output: the request bytes and
// the reading of a complete response into the published version. The connection itself is in update_check.hpp.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace wisp {

inline constexpr std::string_view kUpdatePath = "/config.json";
inline constexpr std::size_t kUpdateReadChunk = 8192;
// Status line, headers and body together.
inline constexpr std::size_t kUpdateResponseLimit = 65536;

// The whole request: GET with Host, User-Agent and Accept, nothing else.
std::string update_request(std::string_view host);

// The published version ("appsVersion" of the site configuration, trimmed) from a complete response: UTF-8, a head
// ended by a blank line whose status code is 200, and a JSON object body whose "appsVersion" string is a version
// number. nullopt otherwise, with the reason in `why` when given.
std::optional<std::string> published_version(std::string_view response, std::string* why = nullptr);

// `published` when it is a greater version number than `own`; nullopt when it is equal or older, or when either is no
// version number (the reason then goes to `why`).
std::optional<std::string> newer_version(std::string_view published, std::string_view own, std::string* why = nullptr);

}  // namespace wisp
