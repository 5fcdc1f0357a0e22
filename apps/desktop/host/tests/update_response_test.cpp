// Version numbers, the request bytes and the reading of a response, without a network.
#include <gtest/gtest.h>

#include <string>

#include "core/update_response.hpp"
#include "core/utf8.hpp"
#include "core/version.hpp"

namespace {

// Spaces around the number are dropped, Unicode ones included, but a space inside is an error.
// Leading zeros count as digits and not towards the value, so 007 gives 7, while 10000 has a digit
// too many. The literal with the no-break space is split because a hex escape would otherwise take
// the following "1" as another hex digit.
TEST(Version, AcceptsThreePartsOfOneToFourDigits) {
    struct Case {
        const char* text;
        std::optional<wisp::Version> expected;
    } cases[] = {
        {"0.1.0", wisp::Version{0, 1, 0}},
        {"9999.0.10", wisp::Version{9999, 0, 10}},
        {"  1.2.3\t\n", wisp::Version{1, 2, 3}},
        {"\xC2\xA0"
         "1.2.3\xE3\x80\x80",
         wisp::Version{1, 2, 3}},  // no-break and ideographic spaces
        {"007.0.0", wisp::Version{7, 0, 0}},
        {"v0.2.0", std::nullopt},
        {"0.2", std::nullopt},
        {"0.2.0.1", std::nullopt},
        {"0.2.0-beta", std::nullopt},
        {"0.2.0 beta", std::nullopt},
        {"10000.0.0", std::nullopt},
        {"0..1", std::nullopt},
        {"0.1.", std::nullopt},
        {".1.2", std::nullopt},
        {"+1.2.3", std::nullopt},
        {"1.2.\xD9\xA3", std::nullopt},  // an Arabic-Indic digit is no ASCII digit
        {"", std::nullopt},
        {"   ", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(wisp::parse_version(c.text), c.expected) << '"' << c.text << '"';
}

// Parts compare as numbers from left to right: 0.10.0 beats 0.9.0 because 10 > 9, and 1.0.0 beats
// 0.9.9999 because the first part decides. 0.1.00 equals 0.1.0 and so is not newer. The answer is
// the trimmed text, and an invalid number on either side gives none.
TEST(Version, NewerOnlyWhenGreaterPartByPart) {
    struct Case {
        const char* published;
        const char* own;
        std::optional<std::string> answer;
    } cases[] = {
        {"0.2.0", "0.1.0", "0.2.0"},       {"0.1.0", "0.1.0", std::nullopt},
        {"0.0.9", "0.1.0", std::nullopt},  {"1.0.0", "0.9.9999", "1.0.0"},
        {"0.10.0", "0.9.0", "0.10.0"},     {"0.1.1", "0.1.0", "0.1.1"},
        {"0.1.00", "0.1.0", std::nullopt}, {" 0.2.0 ", "0.1.0", "0.2.0"},
        {"0.2.0", "0.1", std::nullopt},  // the program's own version must be a version number too
    };
    for (const auto& c : cases) {
        EXPECT_EQ(wisp::newer_version(c.published, c.own), c.answer) << c.published << " against " << c.own;
    }
}

TEST(UpdateRequest, IsExactlyTheseBytes) {
    EXPECT_EQ(
        wisp::update_request("wisp.example"),
        "GET /config.json HTTP/1.0\r\nHost: wisp.example\r\nUser-Agent: Wisp-app\r\nAccept: application/json\r\n\r\n");
}

std::string response(std::string_view status_line, std::string_view body) {
    return std::string(status_line) + "\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n" +
           std::string(body);
}

// The status line is split at spaces and tabs and its second field must be exactly 200, so "2000"
// and "200OK" fail, and "200 OK" fails because its second field is "OK". The head ends only at
// CRLF CRLF, not at two bare line feeds. Bad UTF-8 refuses the response wherever it stands, even
// in the reason phrase or an unrelated JSON field. No comparison with the program's own version
// happens here.
TEST(UpdateResponse, ReadsThePublishedVersion) {
    const std::string v020 = R"({"appsVersion":"0.2.0","other":[1,2]})";
    struct Case {
        std::string response;
        std::optional<std::string> version;
    } cases[] = {
        {response("HTTP/1.0 200 OK", v020), "0.2.0"},
        {response("HTTP/1.1 200 Anything At All", v020), "0.2.0"},
        {response("HTTP/1.1 200", v020), "0.2.0"},
        {response("HTTP/1.0\t200\tOK", v020), "0.2.0"},
        {response("  HTTP/1.0   200  OK ", v020), "0.2.0"},
        {"HTTP/1.0 200 OK\nServer: lf-only\r\n\r\n" + v020, "0.2.0"},
        {"HTTP/1.0 200 OK\r\n\r\n" + v020, "0.2.0"},
        {response("HTTP/1.0 200 OK", " \r\n\t" + v020 + "\n\n  "), "0.2.0"},
        {response("HTTP/1.0 200 OK", R"({"appsVersion":"  0.2.0 "})"), "0.2.0"},
        {response("HTTP/1.0 200 OK", R"({"appsVersion":"0.1.0"})"), "0.1.0"},  // not newer: decided later
        // Status.
        {response("HTTP/1.0 301 Moved Permanently", v020), std::nullopt},
        {response("HTTP/1.0 2000 OK", v020), std::nullopt},
        {response("HTTP/1.0 200OK", v020), std::nullopt},
        {response("200 OK", v020), std::nullopt},
        {response("", v020), std::nullopt},
        {"\r\n\r\n" + v020, std::nullopt},
        {"HTTP/1.0 200 OK\r\n" + v020, std::nullopt},  // no blank line
        {"HTTP/1.0 200 OK\n\n" + v020, std::nullopt},
        // Text and body.
        {response("HTTP/1.0 200 OK", "{\"appsVersion\":\"0.2.0\",\"x\":\"\xFF\"}"), std::nullopt},
        {"HTTP/1.0 200 \xC3(\r\n\r\n" + v020, std::nullopt},
        {response("HTTP/1.0 200 OK", ""), std::nullopt},
        {response("HTTP/1.0 200 OK", "{\"appsVersion\":\"0.2.0\""), std::nullopt},
        {response("HTTP/1.0 200 OK", R"(["appsVersion","0.2.0"])"), std::nullopt},
        {response("HTTP/1.0 200 OK", R"({"appsVersion":""})"), std::nullopt},
        {response("HTTP/1.0 200 OK", R"({"version":"0.2.0"})"), std::nullopt},
        {response("HTTP/1.0 200 OK", R"({"appsVersion":2})"), std::nullopt},
        {response("HTTP/1.0 200 OK", R"({"appsVersion":null})"), std::nullopt},
        {response("HTTP/1.0 200 OK", R"({"appsVersion":"v0.2.0"})"), std::nullopt},
        {response("HTTP/1.0 200 OK", R"({"appsVersion":"0.2"})"), std::nullopt},
        {response("HTTP/1.0 200 OK", R"({"appsVersion":"0.2.0.0"})"), std::nullopt},
        {response("HTTP/1.0 200 OK", R"({"appsVersion":"0.2.0-beta"})"), std::nullopt},
        {response("HTTP/1.0 200 OK", R"({"appsVersion":"0.20000.0"})"), std::nullopt},
        {response("HTTP/1.0 200 OK", v020 + " trailing"), std::nullopt},
    };
    for (const auto& c : cases) {
        std::string why;
        EXPECT_EQ(wisp::published_version(c.response, &why), c.version) << c.response << "\n(" << why << ")";
        // Every refusal must also give a reason; its wording is left open here.
        if (!c.version) {
            EXPECT_FALSE(why.empty()) << c.response;
        }
    }
}

// The good and bad lists meet at the upper end of Unicode: F4 8F BF BF is U+10FFFF, the last code
// point, and F4 90 80 80 would be the one after it. Also refused are overlong forms such as C0 AF,
// the surrogate ED A0 80, sequences cut short and a continuation byte on its own.
TEST(Utf8, RejectsMalformedSequences) {
    for (const char* good : {"", "plain", "caf\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x94\x91", "\xF4\x8F\xBF\xBF"}) {
        EXPECT_TRUE(wisp::valid_utf8(good)) << good;
    }
    for (const char* bad :
         {"\x80", "\xC0\xAF", "\xC3", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xF0\x9F\x94", "\xFF"}) {
        EXPECT_FALSE(wisp::valid_utf8(bad)) << bad;
    }
    // The length is given explicitly because a view made from the bare literal would end before
    // the zero byte and test only "a". A zero byte is valid UTF-8.
    EXPECT_TRUE(wisp::valid_utf8(std::string_view("a\0b", 3)));
}

}  // namespace
