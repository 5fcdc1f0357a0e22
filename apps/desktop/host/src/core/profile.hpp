// A development profile: a small JSON file naming the networks the interface offers on its very first start instead
// of the maker's network (a loopback test network, for instance). The shipped defaults never change; the profile is
// read only when the program is started with `--profile FILE`, and it reaches the page as data, never as script.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

namespace wisp {

inline constexpr std::size_t kProfileSizeLimit = 65536;
inline constexpr std::size_t kProfileNetworkLimit = 16;
inline constexpr std::size_t kProfileRoomLimit = 32;

struct ProfileError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The checked profile as compact JSON: {"networks":[{"name","host","port","tls","nick","autojoin"}...]}, each
// network with exactly the fields it gave. Throws ProfileError naming the first fault (unknown keys included, so a
// misspelt field is not silently ignored).
std::string check_profile(std::string_view text);

// The file read and checked; ProfileError when it cannot be read, is too large or fails the check.
std::string read_profile(const std::string& path);

// A script that defines the global `wispProfile` as the profile's JSON text (a string literal: the page parses it).
std::string profile_script(const std::string& profile_json);

}  // namespace wisp
