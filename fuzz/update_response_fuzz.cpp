// libFuzzer target: arbitrary bytes as the web site's answer to the update check.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/update_response.hpp"
#include "core/utf8.hpp"
#include "core/version.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view response(reinterpret_cast<const char*>(data), size);
    std::string why;
    const auto version = wisp::published_version(response, &why);
    if (!version) {
        if (why.empty()) std::abort();  // every refusal names its reason
        return 0;
    }
    // What the parser accepts is a trimmed version number out of a UTF-8 response, and the comparison agrees.
    if (!wisp::valid_utf8(response) || !wisp::parse_version(*version)) std::abort();
    if (wisp::trim_white_space(*version) != *version) std::abort();
    const auto newer = wisp::newer_version(*version, "0.1.0");
    if (newer && (*newer != *version || *wisp::parse_version(*newer) <= wisp::Version{0, 1, 0})) std::abort();
    return 0;
}
