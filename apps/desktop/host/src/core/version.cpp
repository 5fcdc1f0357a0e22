/*
 * Reads a version in one pass from left to right, cutting each part and dot off the front of
 * `text` as it is accepted.
 */
#include "core/version.hpp"

#include "core/utf8.hpp"

namespace wisp {

std::optional<Version> parse_version(std::string_view text) noexcept {
    text = trim_white_space(text);
    std::uint16_t parts[3] = {};
    for (int i = 0; i < 3; ++i) {
        if (i > 0) {
            if (text.empty() || text.front() != '.') return std::nullopt;
            text.remove_prefix(1);
        }
        std::size_t digits = 0;
        unsigned value = 0;
        while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
            // Refusing the fifth digit keeps `value` at 9999 or less, which fits std::uint16_t.
            if (++digits > 4) return std::nullopt;
            value = value * 10 + static_cast<unsigned>(text[digits - 1] - '0');
        }
        if (digits == 0) return std::nullopt;
        parts[i] = static_cast<std::uint16_t>(value);
        text.remove_prefix(digits);
    }
    if (!text.empty()) return std::nullopt;
    return Version{parts[0], parts[1], parts[2]};
}

}  // namespace wisp
