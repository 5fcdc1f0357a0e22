#include "core/line_framer.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using wisp::LineFramer;
using namespace std::string_literals;

std::vector<std::string> frame(const std::string& stream, const std::vector<std::size_t>& cuts) {
    LineFramer framer;
    std::vector<std::string> lines;
    std::size_t at = 0;
    for (std::size_t cut : cuts) {
        cut = std::min(cut, stream.size());
        if (cut < at) continue;
        framer.feed(std::string_view(stream).substr(at, cut - at), [&](std::string_view l) { lines.emplace_back(l); });
        at = cut;
    }
    framer.feed(std::string_view(stream).substr(at), [&](std::string_view l) { lines.emplace_back(l); });
    framer.end();
    return lines;
}

// The same stream must frame the same whether it arrives whole, byte by byte or in random pieces.
void expect_lines(const std::string& stream, const std::vector<std::string>& expected) {
    EXPECT_EQ(frame(stream, {}), expected) << "whole";
    std::vector<std::size_t> every_byte;
    for (std::size_t i = 1; i < stream.size(); ++i) every_byte.push_back(i);
    EXPECT_EQ(frame(stream, every_byte), expected) << "byte by byte";
    std::mt19937 random(7);
    for (int round = 0; round < 20; ++round) {
        std::vector<std::size_t> cuts;
        for (std::size_t at = 0; at < stream.size();) {
            at += 1 + random() % 9000;
            cuts.push_back(at);
        }
        EXPECT_EQ(frame(stream, cuts), expected) << "random pieces, round " << round;
    }
}

TEST(LineFramer, SplitsOnLfAndTrimsTrailingCrAndLf) {
    expect_lines("PING :a\r\nPONG b\nNOTICE c\r\r\n", {"PING :a", "PONG b", "NOTICE c"});
    // A CR inside a line, other control characters, leading and repeated spaces and tags pass as they are.
    expect_lines("@t=1 :n PRIVMSG #c :x\ry\x01  \r\n  lead\r\n", {"@t=1 :n PRIVMSG #c :x\ry\x01  ", "  lead"});
}

TEST(LineFramer, DropsEmptyLinesAndLinesWithNul) {
    expect_lines("\r\n\n\r\r\nA\r\nB\0C\r\nD\n"s, {"A", "D"});
    expect_lines(std::string("x\0\r\ny\r\n", 7), {"y"});
}

// Lines are checked several bytes at a time: a NUL or a non-ASCII byte must be seen at every offset of a line,
// also behind valid and invalid UTF-8.
TEST(LineFramer, SeesNulAndNonAsciiBytesAtEveryOffset) {
    struct Case {
        std::string inserted, delivered;  // `delivered` empty: the line is dropped
    } cases[] = {
        {"\0"s, ""},          {"\xC3\xA9", "\xC3\xA9"}, {"\xFF", "\xEF\xBF\xBD"},
        {"\xC3\xA9-\0"s, ""}, {"\xFF-\0"s, ""},         {"\x7F\x01", "\x7F\x01"},
    };
    const std::string filler(70, 'a');
    for (const auto& c : cases) {
        for (std::size_t at = 0; at <= filler.size(); ++at) {
            const std::string line = filler.substr(0, at) + c.inserted + filler.substr(at);
            std::vector<std::string> expected;
            if (!c.delivered.empty()) expected.push_back(filler.substr(0, at) + c.delivered + filler.substr(at));
            expected.push_back("next");
            EXPECT_EQ(frame(line + "\r\nnext\r\n", {}), expected) << "at " << at;
        }
    }
}

// The one-pass scan against the plain definition, on random strings of the bytes that matter at every length and
// offset around the 16-byte steps: the first LF, and whether everything before it (and only that) is plain ASCII.
TEST(LineFramer, ScanFindsTheFirstLfAndJudgesOnlyTheBytesBeforeIt) {
    const std::string alphabet = "aaaa\n\r\0\x7F\x80\xC3\xFF"s;
    std::mt19937 random(11);
    for (int round = 0; round < 20000; ++round) {
        std::string bytes(random() % 70, 'a');
        for (auto& b : bytes) {
            if (random() % 8 == 0) b = alphabet[random() % alphabet.size()];
        }
        const std::size_t lf = bytes.find('\n');
        bool plain = true;
        for (std::size_t i = 0; i < std::min(lf, bytes.size()); ++i) {
            const auto b = static_cast<unsigned char>(bytes[i]);
            plain = plain && b != 0 && b < 0x80;
        }
        const auto scan = wisp::scan_to_lf(bytes);
        ASSERT_EQ(scan.lf, lf) << round;
        ASSERT_EQ(scan.plain, plain) << round;
    }
}

TEST(LineFramer, KeepsLinesUpTo8706BytesWithTerminatorAndSkipsLongerOnesWhole) {
    const std::string longest(8704, 'a');
    const std::string too_long(8705, 'b');
    expect_lines(longest + "\r\n" + too_long + "\r\nnext\r\n", {longest, "next"});
    // LF alone: 8705 bytes of text fit, 8706 do not.
    expect_lines(std::string(8705, 'c') + "\n" + std::string(8706, 'd') + "\nafter\n",
                 {std::string(8705, 'c'), "after"});
    // Far longer than the limit, with CR and LF bytes of the next line close behind.
    expect_lines(std::string(100000, 'e') + "\r\n\r\nz\r\n", {"z"});
}

TEST(LineFramer, DropsALineTheStreamEndsInside) {
    expect_lines("done\r\npartial", {"done"});
    expect_lines(std::string(9000, 'x'), {});
}

TEST(LineFramer, ReplacesInvalidUtf8) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"caf\xFF", "caf\xEF\xBF\xBD"},
        {"\xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
        {"\xC0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong: each byte
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
        {"\xE2\x82"
         "x",
         "\xEF\xBF\xBD"
         "x"},  // truncated sequence: one replacement
        {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // above U+10FFFF
        {"\xF0\x9F\x98", "\xEF\xBF\xBD"},
        {"a\x80\x80"
         "b",
         "a\xEF\xBF\xBD\xEF\xBF\xBD"
         "b"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(wisp::utf8_replace_invalid(c.in), c.out) << c.in;
        expect_lines(c.in + "\r\n", {c.out});
    }
}

}  // namespace
