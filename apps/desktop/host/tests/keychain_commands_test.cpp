// The secret commands' own checks and answers, over a store that records what reaches it. The real Secret Service
// is exercised by the keychain tests (tests/keychain/).
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/keychain.hpp"
#include "product.hpp"

namespace {

using wisp::Json;

struct Answer {
    bool ok = false;
    Json value;
};

struct RecordingStore : wisp::SecretStore {
    std::map<std::string, std::string> entries;
    std::vector<std::string> calls;
    std::optional<std::string> broken;  // when set, every call fails with this text

    std::variant<std::optional<std::string>, wisp::StoreFailure> get(const wisp::SecretAddress& a) override {
        calls.push_back("get " + a.service + " " + a.user);
        if (broken) return wisp::StoreFailure{*broken};
        auto it = entries.find(a.user);
        if (it == entries.end()) return std::optional<std::string>();
        return std::optional<std::string>(it->second);
    }
    std::optional<wisp::StoreFailure> set(const wisp::SecretAddress& a, std::string_view password) override {
        calls.push_back("set " + a.service + " " + a.user);
        if (broken) return wisp::StoreFailure{*broken};
        entries[a.user] = std::string(password);
        return std::nullopt;
    }
    std::optional<wisp::StoreFailure> remove(const wisp::SecretAddress& a) override {
        calls.push_back("remove " + a.service + " " + a.user);
        if (broken) return wisp::StoreFailure{*broken};
        entries.erase(a.user);
        return std::nullopt;
    }
};

struct Fixture {
    RecordingStore store;
    wisp::Dispatcher dispatcher;
    Fixture() { wisp::register_secret_commands(dispatcher, store); }

    Answer run(const char* command, const Json& args) {
        std::vector<Answer> answers;
        EXPECT_TRUE(dispatcher.dispatch(command, args, wisp::Reply([&](bool ok, Json v) {
                                            answers.push_back({ok, std::move(v)});
                                        })));
        EXPECT_EQ(answers.size(), 1u);
        return answers.empty() ? Answer{} : answers[0];
    }
};

std::string repeat(std::string_view piece, int times) {
    std::string s;
    for (int i = 0; i < times; ++i) s += piece;
    return s;
}

TEST(SecretCommands, RefuseBadIdsAndLongPasswordsBeforeTheStoreIsTouched) {
    const std::string euro = "\xE2\x82\xAC";  // three bytes in UTF-8
    struct Case {
        const char* command;
        Json args;
        const char* error;
    } cases[] = {
        {"secret_get", {{"network", ""}}, "invalid network id"},
        {"secret_get", {{"network", std::string(41, 'a')}}, "invalid network id"},
        {"secret_get", {{"network", "a.b"}}, "invalid network id"},
        {"secret_get", {{"network", "a b"}}, "invalid network id"},
        {"secret_get", {{"network", "caf\xC3\xA9"}}, "invalid network id"},
        {"secret_delete", {{"network", "a/b"}}, "invalid network id"},
        {"secret_set", {{"network", "net:1"}, {"password", "x"}}, "invalid network id"},
        {"secret_set", {{"network", "n"}, {"password", repeat(euro, 101)}}, "password too long"},
        // The password is checked before the id.
        {"secret_set", {{"network", "bad id"}, {"password", std::string(301, 'p')}}, "password too long"},
        {"secret_set",
         {{"network", "n"}},
         "invalid args `password` for command `secret_set`: missing, expected a string"},
        {"secret_get",
         {{"network", 5}},
         "invalid args `network` for command `secret_get`: got number, expected a string"},
    };
    Fixture f;
    for (const auto& c : cases) {
        auto answer = f.run(c.command, c.args);
        EXPECT_FALSE(answer.ok) << c.args;
        EXPECT_EQ(answer.value, c.error) << c.args;
    }
    EXPECT_TRUE(f.store.calls.empty());
}

TEST(SecretCommands, AddressTheEntryByApplicationIdAndNetwork) {
    const std::string euro = "\xE2\x82\xAC";
    Fixture f;
    const std::string id = "Net_work-" + std::string(31, '9');  // 40 bytes, every allowed kind of character
    EXPECT_TRUE(f.run("secret_set", {{"network", id}, {"password", repeat(euro, 100)}}).ok);
    EXPECT_EQ(f.run("secret_get", {{"network", id}}).value, repeat(euro, 100));
    EXPECT_EQ(f.run("secret_get", {{"network", "n"}}).value, nullptr);
    EXPECT_EQ(f.store.calls.front(), "set " + std::string(wisp::product::kAppId) + " network:" + id);
}

TEST(SecretCommands, StoreFailuresNameTheStore) {
    Fixture f;
    f.store.broken = "Cannot autolaunch D-Bus without X11 $DISPLAY";
    for (const char* command : {"secret_get", "secret_set", "secret_delete"}) {
        auto answer = f.run(command, {{"network", "n"}, {"password", "p"}});
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(answer.value, "keychain unavailable: Cannot autolaunch D-Bus without X11 $DISPLAY") << command;
    }
}

TEST(SecretCommands, AStoredSecretThatIsNotTextIsAFailureNotAnAnswer) {
    Fixture f;
    f.store.entries["network:n"] = "\xFF\xFE";
    auto answer = f.run("secret_get", {{"network", "n"}});
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.value, "keychain unavailable: the stored secret is not UTF-8 text");
}

}  // namespace
