// Release version numbers: three dot-separated parts of 1 to 4 ASCII digits ("0.1.0"), ordered part by part.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string_view>

namespace wisp {

struct Version {
    std::uint16_t major = 0;
    std::uint16_t minor = 0;
    std::uint16_t patch = 0;

    friend auto operator<=>(const Version&, const Version&) = default;
};

// Reads a version number after removing white space at both ends. Anything else (a leading "v", two or four parts,
// a suffix such as "-beta", an empty part, five digits) is no version number. `text` must be valid UTF-8.
std::optional<Version> parse_version(std::string_view text) noexcept;

}  // namespace wisp
