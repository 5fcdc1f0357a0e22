#include "core/utf8.hpp"

namespace wisp {

bool valid_utf8(std::string_view bytes) noexcept {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* end = p + bytes.size();
    while (p < end) {
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int extra = 0;
        // The allowed range of the second byte depends on the first (this excludes overlong forms, surrogates and
        // code points above U+10FFFF).
        unsigned char lo = 0x80, hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            if (c == 0xE0) lo = 0xA0;
            if (c == 0xED) hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            if (c == 0xF0) lo = 0x90;
            if (c == 0xF4) hi = 0x8F;
        } else {
            return false;
        }
        if (end - p <= extra) return false;
        if (p[1] < lo || p[1] > hi) return false;
        for (int i = 2; i <= extra; ++i) {
            if ((p[i] & 0xC0) != 0x80) return false;
        }
        p += extra + 1;
    }
    return true;
}

std::size_t white_space_at(std::string_view text) noexcept {
    if (text.empty()) return 0;
    const auto b = [&](std::size_t i) { return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u; };
    const unsigned c = b(0);
    if ((c >= 0x09 && c <= 0x0D) || c == 0x20) return 1;
    if (c == 0xC2 && (b(1) == 0x85 || b(1) == 0xA0)) return 2;  // NEL, NO-BREAK SPACE
    if (c == 0xE1 && b(1) == 0x9A && b(2) == 0x80) return 3;    // OGHAM SPACE MARK
    if (c == 0xE2 && b(1) == 0x80) {
        const unsigned d = b(2);
        // EN QUAD .. HAIR SPACE, LINE and PARAGRAPH SEPARATOR, NARROW NO-BREAK SPACE
        if ((d >= 0x80 && d <= 0x8A) || d == 0xA8 || d == 0xA9 || d == 0xAF) return 3;
    }
    if (c == 0xE2 && b(1) == 0x81 && b(2) == 0x9F) return 3;  // MEDIUM MATHEMATICAL SPACE
    if (c == 0xE3 && b(1) == 0x80 && b(2) == 0x80) return 3;  // IDEOGRAPHIC SPACE
    return 0;
}

std::string_view trim_white_space(std::string_view text) noexcept {
    while (const auto n = white_space_at(text)) text.remove_prefix(n);
    // Walk back to the start of the last character and test it.
    while (!text.empty()) {
        std::size_t start = text.size() - 1;
        while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        const auto last = text.substr(start);
        if (white_space_at(last) != last.size()) break;
        text.remove_suffix(last.size());
    }
    return text;
}

}  // namespace wisp
