// The development profile's checks: what a hand-written file may hold, the first fault named, and the script that
// hands the checked text to the page as a string.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/commands.hpp"
#include "core/profile.hpp"

namespace {

using wisp::Json;

// Turns the outcome into a text that can be compared: the error's message, or an empty string when
// the profile was accepted. An exception of another type passes through and fails the test.
std::string faultOf(const std::string& text) {
    try {
        wisp::check_profile(text);
    } catch (const wisp::ProfileError& e) {
        return e.what();
    }
    return "";
}

// The host is valid and comes first, so a fault that is reported must come from the given fields.
std::string withNetwork(const std::string& fields) {
    return R"({"networks":[{"host":"127.0.0.1",)" + fields + "}]}";
}

TEST(Profile, KeepsExactlyTheGivenFields) {
    const Json checked = Json::parse(wisp::check_profile(R"({"networks":[
        {"name":"Local","host":"127.0.0.1","port":6667,"tls":false,"nick":"ada","autojoin":["#lobby","&ops"]},
        {"host":"::1"}]})"));
    // Comparing parsed values makes spacing irrelevant. The second network must come back with its
    // host alone, which shows that absent fields are not filled in with defaults.
    EXPECT_EQ(checked, Json::parse(R"({"networks":[
        {"name":"Local","host":"127.0.0.1","port":6667,"tls":false,"nick":"ada","autojoin":["#lobby","&ops"]},
        {"host":"::1"}]})"));
}

TEST(Profile, NamesTheFirstFault) {
    // Seventeen valid entries, one more than the limit of 16, so the count is the one thing wrong
    // with this list.
    const std::string many = [] {
        std::string list;
        for (int i = 0; i < 17; ++i) list += std::string(i ? "," : "") + R"({"host":"h"})";
        return R"({"networks":[)" + list + "]}";
    }();
    // Each fault is a fragment of the expected message, which may say more around it. Networks are
    // numbered from one: in the list holding "a" and then "hots", the message names network 2.
    const struct {
        std::string text;
        std::string fault;
    } cases[] = {
        {"", "not JSON"},
        {"[1]", "must be a JSON object"},
        {R"({"networks":[],"theme":"dark"})", "unknown field \"theme\""},
        {R"({"networks":[]})", "\"networks\" must be a list of 1 to 16"},
        {R"({"networks":{}})", "\"networks\" must be a list"},
        {many, "\"networks\" must be a list of 1 to 16"},
        {R"({"networks":[7]})", "network 1 must be an object"},
        {R"({"networks":[{"port":6667}]})", "network 1: \"host\" is missing"},
        {R"({"networks":[{"host":"a"},{"hots":"b"}]})", "network 2: unknown field \"hots\""},
        {withNetwork(R"("password":"x")"), "unknown field \"password\""},
        {R"({"networks":[{"host":"[::1]"}]})", "not a host name"},
        {R"({"networks":[{"host":"irc_1.example"}]})", "not a host name"},
        {R"({"networks":[{"host":" localhost"}]})", "not a host name"},
        {R"({"networks":[{"host":""}]})", "not a host name"},
        {R"({"networks":[{"host":7}]})", "\"host\" must be a text"},
        {withNetwork(R"("port":0)"), "\"port\" must be a whole number from 1 to 65535"},
        {withNetwork(R"("port":65536)"), "\"port\" must be a whole number"},
        {withNetwork(R"("port":"6667")"), "\"port\" must be a whole number"},
        {withNetwork(R"("port":6667.5)"), "\"port\" must be a whole number"},
        {withNetwork(R"("tls":"no")"), "\"tls\" must be true or false"},
        {withNetwork(R"("nick":")" + std::string(33, 'a') + "\""), "\"nick\" must be a text of at most 32"},
        {withNetwork(R"("name":)" + Json(std::string(65, 'n')).dump()), "\"name\" must be a text of at most 64"},
        {withNetwork(R"("autojoin":"#lobby")"), "\"autojoin\" must be a list"},
        {withNetwork(R"("autojoin":["lobby"])"), "not a room name"},
        {withNetwork(R"("autojoin":["#a b"])"), "not a room name"},
        {withNetwork(R"("autojoin":["#a\r\nQUIT"])"), "not a room name"},
    };
    for (const auto& c : cases) {
        const std::string fault = faultOf(c.text);
        // An accepted text yields an empty fault, in which no fragment is found, so wrongly
        // accepting a case fails here too.
        EXPECT_NE(fault.find(c.fault), std::string::npos) << c.text << "\n  gave: " << fault;
    }
}

TEST(Profile, ScriptCarriesTheTextAsAStringLiteral) {
    // Quotes, a closing script tag, a line separator and a backslash stay inside the literal.
    const std::string checked =
        wisp::check_profile(R"({"networks":[{"host":"localhost","name":"\"');}</script>\u2028\\"}]})");
    const std::string script = wisp::profile_script(checked);
    const std::string head = "Object.defineProperty(globalThis, 'wispProfile', { value: ";
    const std::string tail = " });";
    // Searching backwards from position 0 can match at the very start and nowhere else, which
    // makes this a prefix test.
    ASSERT_EQ(script.rfind(head, 0), 0u) << script;
    ASSERT_TRUE(script.ends_with(tail)) << script;
    const std::string literal = script.substr(head.size(), script.size() - head.size() - tail.size());
    // A raw line break would end the JavaScript string early and break the script.
    EXPECT_EQ(literal.find_first_of("\n\r"), std::string::npos);
    // The name holds U+2028, so this passes only if it was escaped. The unsigned type matters:
    // where char is signed, a byte such as 0xE2 would be negative and pass as less than 0x80.
    for (const unsigned char c : literal) EXPECT_LT(c, 0x80) << "non-ASCII byte in " << literal;
    // Decoding the literal must give back the checked text byte for byte, so escaping loses
    // nothing.
    EXPECT_EQ(Json::parse(literal).get<std::string>(), checked);
}

TEST(Profile, ReadsAFileAndRefusesAMissingOrLargeOne) {
    // The process id keeps test processes running at the same time out of each other's files.
    const auto dir = std::filesystem::temp_directory_path() / ("wisp-profile-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    // The temporary stream is closed at the end of its statement, so the file is complete on disk
    // before its path is handed to the reader.
    const auto write = [&](const char* name, const std::string& text) {
        std::ofstream(dir / name, std::ios::binary) << text;
        return (dir / name).string();
    };
    EXPECT_EQ(Json::parse(wisp::read_profile(write("ok.json", R"({"networks":[{"host":"localhost","port":6667}]})"))),
              Json::parse(R"({"networks":[{"host":"localhost","port":6667}]})"));
    // The JSON is valid and the padding alone already equals the limit, so the total exceeds it
    // and size is the one reason to refuse it.
    const std::string big =
        R"({"networks":[{"host":"localhost","name":"x"}]})" + std::string(wisp::kProfileSizeLimit, ' ');
    for (const std::string& path : {(dir / "absent.json").string(), write("big.json", big), write("bad.json", "{")}) {
        try {
            wisp::read_profile(path);
            // This records a failure without leaving the test, so the remaining paths are tried
            // and the folder is still removed.
            ADD_FAILURE() << path << " was accepted";
        } catch (const wisp::ProfileError& e) {
            // The message must name the path for each of the three faults: absent, too large and
            // malformed.
            EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
        }
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
