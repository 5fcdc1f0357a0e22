#include "core/line_framer.hpp"

#include <cstdint>
#include <cstring>

namespace wisp {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the valid UTF-8 sequence at the start of `s`, or 0 when it is invalid. `*subpart` is set to the length
// of the longest prefix that could still begin a valid sequence (at least 1): that much is replaced as one U+FFFD.
std::size_t valid_sequence(std::string_view s, std::size_t* subpart) {
    const auto b0 = static_cast<unsigned char>(s[0]);
    *subpart = 1;
    std::size_t need;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b0 < 0x80) return 1;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;  // no surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
    } else {
        return 0;
    }
    for (std::size_t i = 1; i <= need; ++i) {
        if (i >= s.size()) return 0;
        const auto b = static_cast<unsigned char>(s[i]);
        if (b < lo || b > hi) return 0;
        lo = 0x80;
        hi = 0xBF;
        *subpart = i + 1;
    }
    return need + 1;
}

// Length of the leading run of bytes 0x01 to 0x7F: plain ASCII without NUL, the bulk of what servers send. One pass
// answers both questions a line asks: may it be kept (no NUL), and is it valid UTF-8 as it stands.
std::size_t plain_prefix(std::string_view s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    std::size_t i = 0;
    // A byte b is plain when neither b nor b - 1 has its high bit set (b - 1 wraps to 0xFF for NUL). Written as a
    // fixed block of independent bytes so that compilers turn it into vector instructions.
    for (; s.size() - i >= 32; i += 32) {
        unsigned char flags = 0;
        for (std::size_t k = 0; k < 32; ++k) flags |= static_cast<unsigned char>(p[i + k] | (p[i + k] - 1));
        if (flags & 0x80) break;
    }
    while (i < s.size() && p[i] != 0 && p[i] < 0x80) ++i;
    return i;
}

// Length of the leading run of valid UTF-8 (NUL included).
std::size_t valid_prefix(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        if (static_cast<unsigned char>(s[i]) < 0x80) {
            i += 1 + plain_prefix(s.substr(i + 1));
            continue;
        }
        std::size_t subpart;
        const std::size_t n = valid_sequence(s.substr(i), &subpart);
        if (n == 0) return i;
        i += n;
    }
    return i;
}

}  // namespace

std::string utf8_replace_invalid(std::string_view text) {
    std::string out;
    std::size_t valid = valid_prefix(text);
    if (valid == text.size()) return std::string(text);
    out.reserve(text.size() + 8);
    while (!text.empty()) {
        out.append(text.substr(0, valid));
        text.remove_prefix(valid);
        if (text.empty()) break;
        std::size_t subpart;
        valid_sequence(text, &subpart);
        out.append(kReplacement);
        text.remove_prefix(subpart);
        valid = valid_prefix(text);
    }
    return out;
}

bool LineFramer::finish_line(std::string_view raw, std::string& scratch, std::string_view& out) {
    while (!raw.empty() && (raw.back() == '\n' || raw.back() == '\r')) raw.remove_suffix(1);
    if (raw.empty()) return false;
    // One walk over the line looks for NUL and checks UTF-8; only a line with invalid UTF-8 is read again.
    std::size_t i = 0;
    while (true) {
        i += plain_prefix(raw.substr(i));
        if (i == raw.size()) {
            out = raw;
            return true;
        }
        if (raw[i] == '\0') return false;
        std::size_t subpart;
        const std::size_t n = valid_sequence(raw.substr(i), &subpart);
        if (n == 0) break;
        i += n;
    }
    if (raw.find('\0', i) != std::string_view::npos) return false;
    scratch = utf8_replace_invalid(raw);
    out = scratch;
    return true;
}

}  // namespace wisp
