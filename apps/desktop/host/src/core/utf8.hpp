// UTF-8 validity for texts that reach the page: JSON results must be well-formed text.
#pragma once

#include <string_view>

namespace wisp {

// True when `bytes` is well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF). NUL is allowed.
bool valid_utf8(std::string_view bytes) noexcept;

}  // namespace wisp
