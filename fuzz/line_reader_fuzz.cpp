// Feeds arbitrary byte streams, split into arbitrary reads, to the line reader's framer and checks every line it
// delivers: not empty, valid UTF-8, no LF or NUL, no CR at its end, and exactly the lines of a byte-by-byte model of
// the rules. The limit counts the line as received, its terminator included: a raw line kept is at most 8704 bytes
// when it ends in CR LF and 8705 when it ends in LF alone (replacing invalid UTF-8 by U+FFFD can make the delivered
// text longer).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/line_framer.hpp"

namespace {

// True when `s` is well-formed UTF-8 (no overlongs, surrogates or code points above U+10FFFF).
bool valid_utf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto b = static_cast<unsigned char>(s[i]);
        std::size_t n;
        unsigned char lo = 0x80, hi = 0xBF;
        if (b < 0x80) {
            ++i;
            continue;
        } else if (b >= 0xC2 && b <= 0xDF) {
            n = 1;
        } else if (b >= 0xE0 && b <= 0xEF) {
            n = 2;
            if (b == 0xE0) lo = 0xA0;
            if (b == 0xED) hi = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            n = 3;
            if (b == 0xF0) lo = 0x90;
            if (b == 0xF4) hi = 0x8F;
        } else {
            return false;
        }
        for (std::size_t k = 1; k <= n; ++k) {
            if (i + k >= s.size()) return false;
            const auto c = static_cast<unsigned char>(s[i + k]);
            if (c < lo || c > hi) return false;
            lo = 0x80;
            hi = 0xBF;
        }
        i += n + 1;
    }
    return true;
}

// The reader's rules applied byte by byte, as plainly as they can be written: the lines the framer must deliver.
// Each raw line kept is checked against the limit here, before replacement of invalid UTF-8 can lengthen it.
std::vector<std::string> expected_lines(std::string_view stream) {
    std::vector<std::string> lines;
    std::string current;
    bool discarding = false;
    for (char b : stream) {
        if (discarding) {
            discarding = b != '\n';
            continue;
        }
        current += b;
        if (b == '\n') {
            std::string_view raw = current;
            while (!raw.empty() && (raw.back() == '\r' || raw.back() == '\n')) raw.remove_suffix(1);
            const bool crlf = current.size() >= 2 && current[current.size() - 2] == '\r';
            if (raw.size() > wisp::kMaxReceivedLine - (crlf ? 2 : 1)) std::abort();
            if (!raw.empty() && raw.find('\0') == std::string_view::npos) {
                lines.push_back(wisp::utf8_replace_invalid(raw));
            }
            current.clear();
        } else if (current.size() == wisp::kMaxReceivedLine) {
            current.clear();
            discarding = true;
        }
    }
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The first bytes choose the sizes of the reads; the rest is the stream.
    if (size < 4) return 0;
    std::vector<std::size_t> reads;
    for (std::size_t i = 0; i < 4; ++i) reads.push_back(1 + data[i] * (i % 2 ? 67u : 1u));
    std::string_view stream(reinterpret_cast<const char*>(data) + 4, size - 4);

    const std::vector<std::string> expected = expected_lines(stream);
    std::vector<std::string> delivered;
    wisp::LineFramer framer;
    auto check = [&](std::string_view line) {
        if (line.empty()) std::abort();
        // A CR inside a line is the server's text and passes; one at the end is part of the terminator.
        if (line.find_first_of(std::string_view("\n\0", 2)) != std::string_view::npos || line.back() == '\r')
            std::abort();
        if (!valid_utf8(line)) std::abort();
        delivered.emplace_back(line);
    };
    for (std::size_t k = 0; !stream.empty(); ++k) {
        const std::size_t n = std::min(reads[k % reads.size()], stream.size());
        framer.feed(stream.substr(0, n), check);
        stream.remove_prefix(n);
    }
    framer.end();
    if (delivered != expected) std::abort();
    return 0;
}
