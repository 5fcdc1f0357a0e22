#include "core/line_framer.hpp"

#include <bit>
#include <cstdint>
#include <cstring>

// x86-64 always has SSE2: sixteen bytes are looked at per step there. Elsewhere the byte loops below do the work.
#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)
#define WISP_LINE_SSE2 1
#include <emmintrin.h>
#else
#define WISP_LINE_SSE2 0
#endif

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
#if WISP_LINE_SSE2
    const __m128i zero = _mm_setzero_si128();
    for (; s.size() - i >= 16; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        // The high bit of a byte is set when it is 0x80 or above, or (after the comparison) when it is NUL.
        const auto odd = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(v, _mm_cmpeq_epi8(v, zero))));
        if (odd) return i + static_cast<std::size_t>(std::countr_zero(odd));
    }
#endif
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

LineScan scan_to_lf(std::string_view bytes) noexcept {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t i = 0;
    bool plain = true;
#if WISP_LINE_SSE2
    const __m128i zero = _mm_setzero_si128();
    const __m128i lf = _mm_set1_epi8('\n');
    // One bit per byte for 32 bytes at a time: `odd` for a byte that is not plain, `ends` for an LF.
    const auto masks = [&](const unsigned char* at, std::uint32_t& odd, std::uint32_t& ends) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16));
        const auto bits = [](__m128i v) { return static_cast<std::uint32_t>(_mm_movemask_epi8(v)) & 0xFFFFu; };
        odd = bits(_mm_or_si128(a, _mm_cmpeq_epi8(a, zero))) | bits(_mm_or_si128(b, _mm_cmpeq_epi8(b, zero))) << 16;
        ends = bits(_mm_cmpeq_epi8(a, lf)) | bits(_mm_cmpeq_epi8(b, lf)) << 16;
    };
    for (; bytes.size() - i >= 32; i += 32) {
        std::uint32_t odd, ends;
        masks(p + i, odd, ends);
        if (ends) {
            const int at = std::countr_zero(ends);
            const std::uint32_t before = (std::uint32_t{1} << at) - 1;
            return {i + static_cast<std::size_t>(at), plain && (odd & before) == 0};
        }
        plain = plain && odd == 0;
    }
#endif
    for (; i < bytes.size(); ++i) {
        if (p[i] == '\n') return {i, plain};
        plain = plain && p[i] != 0 && p[i] < 0x80;
    }
    return {std::string_view::npos, plain};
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
