// The secret commands' own checks and answers, over a store that records what reaches it. The real Secret Service
// is exercised by the keychain tests (tests/keychain/).
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "core/keychain.hpp"
#include "product.hpp"

namespace {

using wisp::Json;

// Default equality compares the flag and the value together, so one EXPECT_EQ checks a whole
// outcome. A default Answer is a failure with a null value, which is also what Fixture::run falls
// back to when no reply came.
struct Answer {
    bool ok = false;
    Json value;
    bool operator==(const Answer&) const = default;
    friend std::ostream& operator<<(std::ostream& out, const Answer& a) {
        return out << (a.ok ? "ok " : "failed ") << a.value.dump();
    }
};

// Each call is logged before `broken` is looked at, so an empty `calls` proves that a command
// never reached the store, not merely that the store failed. Entries are keyed by the user part
// alone; the service shows up only in the log.
struct RecordingStore : wisp::SecretStore {
    std::map<std::string, std::string> entries;
    std::vector<std::string> calls;
    std::optional<std::string> broken;  // when set, every call fails with this text

    std::variant<std::optional<std::string>, wisp::StoreFailure> get(const wisp::SecretAddress& a) override {
        calls.push_back("get " + a.service + " " + a.user);
        if (broken) return wisp::StoreFailure{*broken};
        auto it = entries.find(a.user);
        // An absent entry is a success holding an empty optional, kept apart from StoreFailure;
        // secret_get turns it into a null answer.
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
        // Erasing a key that is not there does nothing, so removing an absent entry also counts as
        // success.
        entries.erase(a.user);
        return std::nullopt;
    }
};

// Commands are registered here without a runner, and run() counts on their answers arriving before
// dispatch returns. The store is declared first so that it outlives the dispatcher whose commands
// use it.
struct Fixture {
    RecordingStore store;
    wisp::Dispatcher dispatcher;
    Fixture() { wisp::register_secret_commands(dispatcher, store); }

    Answer run(const char* command, const Json& args) {
        // Replies are gathered in a list rather than a single variable so that a command answering
        // twice, or not at all, fails the size check below. The callback refers to this local, so
        // no reply may come after run() has returned.
        std::vector<Answer> answers;
        EXPECT_TRUE(dispatcher.dispatch(command, args, wisp::Reply([&](bool ok, Json v) {
                                            answers.push_back({ok, std::move(v)});
                                        })));
        EXPECT_EQ(answers.size(), 1u);
        return answers.empty() ? Answer{} : answers[0];
    }
};

// `times` counts pieces, not bytes: 100 euro signs make 300 bytes.
std::string repeat(std::string_view piece, int times) {
    std::string s;
    for (int i = 0; i < times; ++i) s += piece;
    return s;
}

// The sizes sit just past what the next test accepts: an id of 41 bytes against 40, and 101 euro
// signs (303 bytes) against 100 (300 bytes). The last two cases fail earlier, while the arguments
// are being decoded, hence their different wording.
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
    // One fixture serves the whole table, so a single check at the end covers every case.
    EXPECT_TRUE(f.store.calls.empty());
}

TEST(SecretCommands, AddressTheEntryByApplicationIdAndNetwork) {
    const std::string euro = "\xE2\x82\xAC";
    Fixture f;
    const std::string id = "Net_work-" + std::string(31, '9');  // 40 bytes, every allowed kind of character
    EXPECT_TRUE(f.run("secret_set", {{"network", id}, {"password", repeat(euro, 100)}}).ok);
    EXPECT_EQ(f.run("secret_get", {{"network", id}}).value, repeat(euro, 100));
    EXPECT_EQ(f.run("secret_get", {{"network", "n"}}).value, nullptr);
    // The store's user is "network:" followed by the id. Tests that plant or expect entries
    // directly must use that prefix.
    EXPECT_EQ(f.store.calls.front(), "set " + std::string(wisp::product::kAppId) + " network:" + id);
}

TEST(SecretCommands, StoreFailuresNameTheStore) {
    Fixture f;
    f.store.broken = "Cannot autolaunch D-Bus without X11 $DISPLAY";
    for (const char* command : {"secret_get", "secret_set", "secret_delete"}) {
        // The same arguments serve all three commands; the password is simply extra for get and
        // delete.
        auto answer = f.run(command, {{"network", "n"}, {"password", "p"}});
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(answer.value, "keychain unavailable: Cannot autolaunch D-Bus without X11 $DISPLAY") << command;
    }
}

TEST(SecretCommands, AStoredSecretThatIsNotTextIsAFailureNotAnAnswer) {
    Fixture f;
    // Planted directly in the map, past secret_set, under the key the command builds for network
    // "n". The bytes FF and FE never occur in UTF-8.
    f.store.entries["network:n"] = "\xFF\xFE";
    auto answer = f.run("secret_get", {{"network", "n"}});
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.value, "keychain unavailable: the stored secret is not UTF-8 text");
}

// A store whose calls wait until the test lets them through, one at a time, and that records the thread they ran on.
struct GatedStore : wisp::SecretStore {
    // Guards every field below. The one condition variable serves both sides, the store call
    // waiting for permission and the test waiting for calls to arrive, so changes are announced
    // with notify_all.
    std::mutex mutex;
    std::condition_variable changed;
    int open = 0;  // calls allowed to finish
    std::vector<std::string> calls;
    std::vector<std::thread::id> threads;
    bool interrupted = false;

    // True when let through, false when interrupted.
    bool pass(const std::string& what) {
        std::unique_lock lock(mutex);
        // Recorded before the wait, so that the test can see a call that has started and is still
        // blocked.
        calls.push_back(what);
        threads.push_back(std::this_thread::get_id());
        changed.notify_all();
        changed.wait(lock, [&] { return open > 0 || interrupted; });
        // Permission wins over interruption: with a permit left the call succeeds even if
        // interrupted. `interrupted` is never reset, so later calls without a permit return false
        // at once.
        if (open == 0) return false;
        --open;
        return true;
    }
    // Permits add up and may be given before the calls that use them: with one call waiting,
    // let_through(3) frees it and leaves two for those that follow.
    void let_through(int count) {
        std::lock_guard lock(mutex);
        open += count;
        changed.notify_all();
    }
    // Counts calls that have started, not finished. The time limit turns a hang into a false
    // result.
    bool wait_for_calls(std::size_t count) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(30), [&] { return calls.size() >= count; });
    }

    std::variant<std::optional<std::string>, wisp::StoreFailure> get(const wisp::SecretAddress& a) override {
        // Only get reports the interruption as a failure; set and remove ignore what pass()
        // returns and report success either way.
        if (!pass("get " + a.user)) return wisp::StoreFailure{"interrupted"};
        return std::optional<std::string>("pw");
    }
    std::optional<wisp::StoreFailure> set(const wisp::SecretAddress& a, std::string_view) override {
        pass("set " + a.user);
        return std::nullopt;
    }
    std::optional<wisp::StoreFailure> remove(const wisp::SecretAddress& a) override {
        pass("remove " + a.user);
        return std::nullopt;
    }
    void interrupt() override {
        // Runs on another thread than the blocked call. Changing the flag under the mutex keeps
        // the waiter from missing it between its check and its sleep.
        std::lock_guard lock(mutex);
        interrupted = true;
        changed.notify_all();
    }
};

// Answers as they arrive, from whichever thread.
struct Answers {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::pair<std::string, Answer>> list;

    wisp::Reply reply(std::string tag) {
        // The callback keeps a pointer to this object, so Answers must outlive every reply made
        // here; the tests declare it before the StoreThread.
        return wisp::Reply([this, tag = std::move(tag)](bool ok, Json value) {
            std::lock_guard lock(mutex);
            list.push_back({tag, {ok, std::move(value)}});
            changed.notify_all();
        });
    }
    std::vector<std::pair<std::string, Answer>> wait_for(std::size_t count) {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, std::chrono::seconds(30), [&] { return list.size() >= count; });
        // A copy made under the lock, so the test can read it while more answers arrive. After a
        // timeout it holds fewer than `count` entries.
        return list;
    }
    std::size_t size() {
        std::lock_guard lock(mutex);
        return list.size();
    }
};

TEST(SecretCommandsOnTheirThread, TheCallerGoesOnWhileTheStoreWaitsAndAnswersComeInTheOrderAsked) {
    GatedStore store;
    Answers answers;
    wisp::Dispatcher dispatcher;
    // Declared last so that it is destroyed first, while the store, the answers and the dispatcher
    // still exist.
    wisp::StoreThread thread(store);
    wisp::register_secret_commands(dispatcher, store, thread.runner());

    // Every dispatch returns at once although the store lets nothing through yet.
    dispatcher.dispatch("secret_set", {{"network", "a"}, {"password", "p"}}, answers.reply("set a"));
    // The id is checked in the queued work, not in dispatch, so this refusal waits its turn behind
    // "set a".
    dispatcher.dispatch("secret_get", {{"network", "bad id"}}, answers.reply("get bad id"));
    dispatcher.dispatch("secret_get", {{"network", "a"}}, answers.reply("get a"));
    dispatcher.dispatch("secret_delete", {{"network", "a"}}, answers.reply("delete a"));
    // An argument the command cannot decode is refused at once, on the caller's thread, before anything runs.
    dispatcher.dispatch("secret_get", {{"network", 5}}, answers.reply("get 5"));
    // Once the set is blocked inside the store nothing queued behind it can answer, so the only
    // early answer is the one refused while decoding.
    ASSERT_TRUE(store.wait_for_calls(1));
    auto early = answers.wait_for(1);
    ASSERT_EQ(early.size(), 1u);
    EXPECT_EQ(early[0].first, "get 5");

    // Three permits are enough for four queued commands, because the bad id never reaches the
    // store.
    store.let_through(3);
    const auto all = answers.wait_for(5);
    std::vector<std::string> order;
    for (const auto& [tag, answer] : all) order.push_back(tag);
    EXPECT_EQ(order, (std::vector<std::string>{"get 5", "set a", "get bad id", "get a", "delete a"}));
    EXPECT_EQ(all[2].second, (Answer{false, "invalid network id"}));
    EXPECT_EQ(all[3].second, (Answer{true, "pw"}));
    std::lock_guard lock(store.mutex);
    EXPECT_EQ(store.calls, (std::vector<std::string>{"set network:a", "get network:a", "remove network:a"}));
    for (const auto& id : store.threads) EXPECT_NE(id, std::this_thread::get_id());
}

TEST(SecretCommandsOnTheirThread, ClosingInterruptsTheCallUnderWayAndFailsWhatWaits) {
    GatedStore store;
    Answers answers;
    wisp::Dispatcher dispatcher;
    {
        wisp::StoreThread thread(store);
        wisp::register_secret_commands(dispatcher, store, thread.runner());
        dispatcher.dispatch("secret_get", {{"network", "a"}}, answers.reply("under way"));
        dispatcher.dispatch("secret_get", {{"network", "b"}}, answers.reply("waiting"));
        // Makes sure the first get is inside the store before the scope closes; otherwise it might
        // still be waiting in the queue when the thread ends.
        ASSERT_TRUE(store.wait_for_calls(1));
    }  // the store never lets the call through: only the interruption ends it
    const auto all = answers.wait_for(2);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].first, "under way");
    EXPECT_EQ(all[0].second, (Answer{false, "keychain unavailable: interrupted"}));
    EXPECT_EQ(all[1].first, "waiting");
    // The second request never ran, so its failure carries no store text, yet its caller is still
    // answered.
    EXPECT_EQ(all[1].second, (Answer{false, "command ended without an answer"}));
    std::lock_guard lock(store.mutex);
    EXPECT_EQ(store.calls, (std::vector<std::string>{"get network:a"}));
}

}  // namespace
