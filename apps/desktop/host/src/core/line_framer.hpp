// Splits the byte stream from an IRC server into lines: LF ends a line, at most kMaxReceivedLine bytes per line
// (terminator included), longer lines skipped up to their LF without being stored, trailing CR/LF removed, empty
// lines and lines with NUL dropped, invalid UTF-8 replaced by U+FFFD. No I/O: the reader feeds it what it reads.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace wisp {

// The longest line accepted from a server, its terminator included: 8704 bytes of text with CR LF, 8705 with LF
// alone.
inline constexpr std::size_t kMaxReceivedLine = 8706;

// `text` with each invalid UTF-8 sequence replaced by U+FFFD (maximal subparts, as browsers decode).
std::string utf8_replace_invalid(std::string_view text);

// Where the first LF in `bytes` is (npos when none), and whether every byte before it is plain ASCII (0x01 to
// 0x7F): such a line needs no further look before it is handed on. One pass does both.
struct LineScan {
    std::size_t lf;
    bool plain;
};
LineScan scan_to_lf(std::string_view bytes) noexcept;

class LineFramer {
  public:
    LineFramer() {
        line_.reserve(1024);
        scratch_.reserve(1024);
    }

    // Feeds the next bytes of the stream; calls on_line(std::string_view) for each line that survives, in order.
    // The view is valid only during that call: it points into `bytes` or into the framer's own storage, so a line
    // costs no allocation unless it spans two feeds or needs U+FFFD.
    template <typename OnLine>
    void feed(std::string_view bytes, OnLine&& on_line);

    // The stream ended: a line without its LF is dropped.
    void end() {
        line_.clear();
        discarding_ = false;
    }

  private:
    // A complete line (LF included) in `raw` made ready in `out` (a view of `raw` or of `scratch`); false when it is
    // to be dropped.
    static bool finish_line(std::string_view raw, std::string& scratch, std::string_view& out);

    std::string line_;     // bytes of the current line so far, below the limit
    std::string scratch_;  // a line with invalid UTF-8 replaced
    bool discarding_ = false;
};

template <typename OnLine>
void LineFramer::feed(std::string_view bytes, OnLine&& on_line) {
    while (!bytes.empty()) {
        const auto [lf, plain] = scan_to_lf(bytes);
        if (discarding_) {
            if (lf == std::string_view::npos) return;
            discarding_ = false;
            bytes.remove_prefix(lf + 1);
            continue;
        }
        const std::size_t room = kMaxReceivedLine - line_.size();
        if (lf == std::string_view::npos || lf >= room) {
            if (bytes.size() < room) {
                line_.append(bytes);
                return;
            }
            // The limit is reached without an LF: skip this line up to its end.
            line_.clear();
            discarding_ = true;
            bytes.remove_prefix(room);
            continue;
        }
        std::string_view out;
        if (line_.empty() && plain) {
            // The common line: whole in this read and plain ASCII; only its CR (if any) goes.
            std::size_t end = lf;
            while (end > 0 && bytes[end - 1] == '\r') --end;
            if (end > 0) on_line(bytes.substr(0, end));
        } else if (line_.empty()) {
            if (finish_line(bytes.substr(0, lf + 1), scratch_, out)) on_line(out);
        } else {
            line_.append(bytes.substr(0, lf + 1));
            if (finish_line(line_, scratch_, out)) on_line(out);
            line_.clear();
        }
        bytes.remove_prefix(lf + 1);
    }
}

}  // namespace wisp
