// UTF-8 text from outside: validity (JSON results must be well-formed text) and white space.
#pragma once

#include <cstddef>
#include <string_view>

namespace wisp {

// True when `bytes` is well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF). NUL is allowed.
bool valid_utf8(std::string_view bytes) noexcept;

// The length of the Unicode white space character (ASCII blanks, NEL, NBSP, the general punctuation spaces, ...) at
// the start of valid UTF-8 `text`, or 0 when it starts with anything else.
std::size_t white_space_at(std::string_view text) noexcept;

// `text` without white space at both ends. `text` must be valid UTF-8.
std::string_view trim_white_space(std::string_view text) noexcept;

}  // namespace wisp
