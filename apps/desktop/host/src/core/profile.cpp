/*
 * Reads a list of networks from a file, checks it strictly and turns it into a script that hands
 * it to the page. read_profile() bounds the size and passes the text to check_profile(), which has
 * check_network() copy the accepted fields of each network into a new document. The first broken
 * rule ends the check with a ProfileError, whose text gains its context on the way out, as in the
 * path followed by ": network 2: "host" is missing". profile_script() is a separate step that
 * takes the profile as text.
 */
#include "core/profile.hpp"

#include <fstream>

#include "core/commands.hpp"

namespace wisp {
namespace {

// The interface's own host rule: a name or IPv4 address, or an IPv6 address without brackets.
bool valid_host(std::string_view h) {
    const auto all = [&](auto pred) {
        for (const char c : h)
            if (!pred(c)) return false;
        return true;
    };
    // ASCII only, whatever the locale says.
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    const auto hex = [&](char c) { return digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); };
    const bool name =
        h.size() >= 1 && h.size() <= 253 && all([&](char c) { return letter(c) || digit(c) || c == '.' || c == '-'; });
    // 39 is the longest plain IPv6 form: eight groups of four digits and seven colons. Only
    // characters and length are checked, so "::1" passes here, while "[::1]" fails both rules
    // because of its brackets.
    const bool ipv6 = h.size() >= 2 && h.size() <= 39 && all([&](char c) { return hex(c) || c == ':'; });
    return name || ipv6;
}

bool valid_room(std::string_view room) {
    // The size test comes first and guards the read of room[0]; a lone "#" is refused as too
    // short.
    if (room.size() < 2 || room.size() > 50 || (room[0] != '#' && room[0] != '&')) return false;
    // The cast matters where char is signed: bytes of 0x80 and above would be negative there,
    // count as below 0x20 and make every non-ASCII name fail.
    for (const char c : room)
        if (c == ' ' || c == ',' || c == '\a' || static_cast<unsigned char>(c) < 0x20) return false;
    return true;
}

// The limit counts bytes, not characters, so "é" uses two. There is no lower bound: an empty name
// or nick passes, and an empty host is refused only by valid_host().
std::string text_field(const Json& network, const char* key, std::size_t limit, const std::string& where) {
    const Json& v = network.at(key);
    if (!v.is_string() || v.get_ref<const std::string&>().size() > limit)
        throw ProfileError(where + ": \"" + key + "\" must be a text of at most " + std::to_string(limit) + " bytes");
    return v.get<std::string>();
}

Json check_network(const Json& network, const std::string& where) {
    if (!network.is_object()) throw ProfileError(where + " must be an object");
    Json out = Json::object();
    for (const auto& [key, value] : network.items()) {
        if (key == "name") {
            out["name"] = text_field(network, "name", 64, where);
        } else if (key == "host") {
            const std::string host = text_field(network, "host", 253, where);
            if (!valid_host(host)) throw ProfileError(where + ": \"host\" is not a host name or address");
            out["host"] = host;
        } else if (key == "port") {
            // 6697 passes; 6697.0 is not an integer to the parser, and 0 and 65536 are out of
            // range. The range is tested on a long long, before the value is narrowed to int.
            if (!value.is_number_integer() || value.get<long long>() < 1 || value.get<long long>() > 65535)
                throw ProfileError(where + ": \"port\" must be a whole number from 1 to 65535");
            out["port"] = value.get<int>();
        } else if (key == "tls") {
            if (!value.is_boolean()) throw ProfileError(where + ": \"tls\" must be true or false");
            out["tls"] = value.get<bool>();
        } else if (key == "nick") {
            out["nick"] = text_field(network, "nick", 32, where);
        } else if (key == "autojoin") {
            if (!value.is_array() || value.size() > kProfileRoomLimit)
                throw ProfileError(where + ": \"autojoin\" must be a list of at most " +
                                   std::to_string(kProfileRoomLimit) + " rooms");
            for (const Json& room : value)
                if (!room.is_string() || !valid_room(room.get_ref<const std::string&>()))
                    throw ProfileError(where + ": \"autojoin\" holds something that is not a room name");
            out["autojoin"] = value;
        } else {
            // A misspelt field stops the check instead of being silently left out of the result.
            throw ProfileError(where + ": unknown field \"" + key + "\"");
        }
    }
    // Host is the one required field; the others stay absent from the result when the profile
    // leaves them out.
    if (!out.contains("host")) throw ProfileError(where + ": \"host\" is missing");
    return out;
}

}  // namespace

std::string check_profile(std::string_view text) {
    Json doc;
    try {
        doc = Json::parse(text);
    } catch (const Json::parse_error& e) {
        throw ProfileError(std::string("not JSON: ") + e.what());
    }
    if (!doc.is_object()) throw ProfileError("the profile must be a JSON object");
    for (const auto& [key, value] : doc.items())
        if (key != "networks") throw ProfileError("unknown field \"" + key + "\"");
    const auto networks = doc.find("networks");
    // The test for a missing key must stay first, since the later ones dereference the iterator.
    if (networks == doc.end() || !networks->is_array() || networks->empty() || networks->size() > kProfileNetworkLimit)
        throw ProfileError("\"networks\" must be a list of 1 to " + std::to_string(kProfileNetworkLimit) + " networks");
    Json out = Json::array();
    // Networks are counted from 1 in messages, so index 0 is reported as "network 1".
    for (std::size_t i = 0; i < networks->size(); ++i)
        out.push_back(check_network((*networks)[i], "network " + std::to_string(i + 1)));
    return Json{{"networks", out}}.dump();
}

std::string read_profile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) throw ProfileError("cannot read " + path);
    std::string text;
    // One byte more than the limit is asked for, so a file that is too large shows itself without
    // being read whole.
    text.resize(kProfileSizeLimit + 1);
    file.read(text.data(), static_cast<std::streamsize>(text.size()));
    // A file shorter than the buffer sets the end and fail flags, which is the normal case; so
    // only bad() counts as an error, and gcount() gives the real length.
    if (file.bad()) throw ProfileError("cannot read " + path);
    text.resize(static_cast<std::size_t>(file.gcount()));
    if (text.size() > kProfileSizeLimit) throw ProfileError(path + " is larger than 64 KiB");
    try {
        return check_profile(text);
    } catch (const ProfileError& e) {
        throw ProfileError(path + ": " + e.what());
    }
}

// The last dump argument escapes all non-ASCII characters, so the script is plain ASCII however it
// is passed on. defineProperty without further flags makes the property read-only and fixed: page
// code cannot replace it, and defining it again with a different text in the same document throws.
std::string profile_script(const std::string& profile_json) {
    // A JSON string literal is a valid script string literal; the page parses the text itself.
    return "Object.defineProperty(globalThis, 'wispProfile', { value: " + Json(profile_json).dump(-1, ' ', true) +
           " });";
}

}  // namespace wisp
