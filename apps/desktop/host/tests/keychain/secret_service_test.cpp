// The secret commands against a real Secret Service. run.sh starts each group in the session it needs:
//   SecretService.*  a private D-Bus session with an unlocked gnome-keyring
//   NoBus.*          no reachable session bus at all
//   SilentService.*  a private session where the service name is owned by a peer that never answers
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/keychain.hpp"
#include "platform/linux/libsecret_store.hpp"
#include "product.hpp"

namespace {

using wisp::Json;

struct Answer {
    bool ok = false;
    Json value;
};

// Joins a store and a dispatcher without a runner, so a command has answered by the time dispatch
// returns. The limit bounds how long the store waits for the service.
struct Commands {
    wisp::LibsecretStore store;
    wisp::Dispatcher dispatcher;
    explicit Commands(std::chrono::milliseconds limit = std::chrono::seconds(20)) : store(limit) {
        wisp::register_secret_commands(dispatcher, store);
    }

    Answer run(const char* command, Json args) {
        // The callback refers to this local vector, which works only because the answer arrives
        // before run returns.
        std::vector<Answer> answers;
        dispatcher.dispatch(command, args, wisp::Reply([&](bool ok, Json v) {
                                answers.push_back({ok, std::move(v)});
                            }));
        // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value.
        // Without an answer the caller gets a failed, null one.
        EXPECT_EQ(answers.size(), 1u) << command;
        return answers.empty() ? Answer{} : answers[0];
    }
    Answer get(const std::string& id) { return run("secret_get", {{"network", id}}); }
    Answer set(const std::string& id, const std::string& password) {
        return run("secret_set", {{"network", id}, {"password", password}});
    }
    Answer remove(const std::string& id) { return run("secret_delete", {{"network", id}}); }
};

std::string repeat(std::string_view piece, int times) {
    std::string s;
    for (int i = 0; i < times; ++i) s += piece;
    return s;
}

// Runs a shell command and returns its standard output.
std::string output_of(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[512];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
    return out;
}

// Reads an entry with a separate program, so the test sees what is really in the keyring and under
// which attributes. The id is pasted between single quotes in a shell command and must not contain
// one itself.
std::string tool_lookup(const std::string& id) {
    return output_of("secret-tool lookup service '" + std::string(wisp::product::kAppId) + "' username 'network:" + id +
                     "'");
}

// What a read answers when there is no entry, and what a successful delete answers.
const Json kNull = nullptr;

TEST(SecretService, StoresReadsReplacesAndDeletes) {
    Commands c;
    const std::string euro = "\xE2\x82\xAC";  // three bytes in UTF-8
    EXPECT_EQ(c.get("fresh").value, kNull);

    auto stored = c.set("fresh", repeat(euro, 100));  // 300 bytes: the largest allowed
    EXPECT_TRUE(stored.ok) << stored.value;
    EXPECT_EQ(c.get("fresh").value, repeat(euro, 100));

    // 101 signs make 303 bytes. The refusal shows that the limit counts bytes, not characters,
    // since 101 characters alone would be far below 300.
    auto refused = c.set("fresh", repeat(euro, 101));
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.value, "password too long");
    EXPECT_EQ(c.get("fresh").value, repeat(euro, 100)) << "a refused password must leave the entry alone";

    EXPECT_TRUE(c.set("fresh", "second").ok);
    EXPECT_EQ(c.get("fresh").value, "second");

    EXPECT_EQ(c.remove("fresh").value, kNull);
    EXPECT_EQ(c.get("fresh").value, kNull);
    // Deleting an entry that is already gone succeeds, so callers need not check for it first.
    auto again = c.remove("fresh");
    EXPECT_TRUE(again.ok);
    EXPECT_EQ(again.value, kNull);
}

TEST(SecretService, PasswordsKeepEveryByte) {
    Commands c;
    // The first string needs its explicit length, or it would end at the NUL and hold only "a".
    // The empty password must come back as "", which differs from the null that means no entry.
    for (const std::string& password : {std::string("a\0b", 3), std::string(""), std::string(" spaced \t"),
                                        std::string("\xF0\x9F\x94\x91 \xC3\xA9")}) {
        ASSERT_TRUE(c.set("bytes", password).ok);
        EXPECT_EQ(c.get("bytes").value, password);
    }
    c.remove("bytes");
}

TEST(SecretService, NetworkIdRule) {
    Commands c;
    // 40 characters is the longest id accepted; the refused list below has one of 41.
    const std::string longest(40, 'z');
    for (const std::string& id : {std::string("n"), longest, std::string("A-b_9")}) {
        // Reading is enough to test the rule: an accepted id without an entry still answers ok,
        // with null.
        auto answer = c.get(id);
        EXPECT_TRUE(answer.ok) << id << ": " << answer.value;
    }
    for (const std::string& id : {std::string(""), std::string(41, 'z'), std::string("a.b"), std::string("a b"),
                                  std::string("\xC3\xA9t\xC3\xA9")}) {
        // Each of the three commands must apply the rule itself. The refused ids include a letter
        // outside ASCII, so only plain letters, digits, hyphen and underscore appear among the
        // accepted ones.
        for (const auto& answer : {c.get(id), c.set(id, "p"), c.remove(id)}) {
            EXPECT_FALSE(answer.ok) << id;
            EXPECT_EQ(answer.value, "invalid network id") << id;
        }
    }
}

TEST(SecretService, EntriesAreTheStoresOwnUnderServiceAndUserName) {
    Commands c;
    ASSERT_TRUE(c.set("shared", "hunter2 \xC3\xA9").ok);
    EXPECT_EQ(tool_lookup("shared"), "hunter2 \xC3\xA9");
    c.remove("shared");
    // secret-tool prints nothing when no entry matches, so empty output means that the delete
    // reached the keyring.
    EXPECT_EQ(tool_lookup("shared"), "");

    // And an entry another program wrote under the same names is ours to read and delete.
    const std::string store_command = "printf 'from the tool' | secret-tool store --label=other service '" +
                                      std::string(wisp::product::kAppId) + "' username network:other";
    // The password reaches the tool through its standard input. printf adds no newline, so the
    // text read back below must match to the last byte.
    ASSERT_EQ(std::system(store_command.c_str()), 0);
    EXPECT_EQ(c.get("other").value, "from the tool");
    EXPECT_EQ(c.remove("other").value, kNull);
    EXPECT_EQ(tool_lookup("other"), "");
}

void expect_unavailable(Commands& c, const std::string& why_prefix) {
    for (const auto& answer : {c.get("n"), c.set("n", "p"), c.remove("n")}) {
        EXPECT_FALSE(answer.ok);
        ASSERT_TRUE(answer.value.is_string());
        const auto text = answer.value.get<std::string>();
        // Searching backwards from position 0 can match only at the start, so this tests for a
        // prefix.
        EXPECT_EQ(text.rfind("keychain unavailable: " + why_prefix, 0), 0u) << text;
        // With an empty why_prefix the check above accepts the bare "keychain unavailable: "; this
        // one demands a reason after it.
        EXPECT_GT(text.size(), std::string("keychain unavailable: ").size()) << "the store's own text is kept";
    }
}

TEST(NoBus, EveryCommandAnswersUnavailable) {
    Commands c;
    // No particular reason is expected here, only that there is one.
    expect_unavailable(c, "");
}

// Owns the Secret Service's bus name on a connection of its own and drops every call to it unanswered.
class SilentPeer {
  public:
    SilentPeer() {
        GError* error = nullptr;
        // Opens a connection separate from the process's shared one, so the filter below cannot
        // swallow messages meant for other users of the bus. The message bus flag makes GDBus
        // perform the greeting that a bus requires before other calls.
        connection_ =
            g_dbus_connection_new_for_address_sync(g_getenv("DBUS_SESSION_BUS_ADDRESS"),
                                                   GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                                   nullptr, nullptr, &error);
        if (!connection_) {
            ADD_FAILURE() << error->message;
            g_error_free(error);
            return;
        }
        // Installed before the name is requested. Otherwise a call arriving in between would get
        // GDBus's own error reply, and the peer would not be silent.
        g_dbus_connection_add_filter(connection_, &SilentPeer::drop_calls, nullptr, nullptr);
        GVariant* reply = g_dbus_connection_call_sync(
            connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
            g_variant_new("(su)", "org.freedesktop.secrets", 4u /* DBUS_NAME_FLAG_DO_NOT_QUEUE */),
            G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
        if (!reply) {
            ADD_FAILURE() << error->message;
            g_error_free(error);
            return;
        }
        guint32 result = 0;
        g_variant_get(reply, "(u)", &result);
        g_variant_unref(reply);
        // Without queueing, a name that already has another owner is refused at once. owned() then
        // stays false, and the tests stop there instead of talking to a real service.
        owned_ = result == 1;  // DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER
    }
    ~SilentPeer() {
        if (connection_) g_object_unref(connection_);
    }
    bool owned() const { return owned_; }

  private:
  public:
    // Calls dropped so far (from any thread).
    static inline std::atomic<int> dropped{0};

  private:
    // GDBus runs filters on its worker thread, hence the atomic counter. A filter owns the message
    // it is given: it either returns it to pass it on, or releases it and returns null to drop it.
    static GDBusMessage* drop_calls(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer) {
        // Only incoming calls are dropped. Replies must pass, or the constructor would never see
        // the answer to its own RequestName.
        if (incoming && g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
            g_object_unref(message);
            ++dropped;
            return nullptr;
        }
        return message;
    }

    GDBusConnection* connection_ = nullptr;
    bool owned_ = false;
};

TEST(SilentService, ClosingEndsACallUnderWayWithoutWaitingForTheLimit) {
    SilentPeer peer;
    ASSERT_TRUE(peer.owned());
    // Ten minutes is far longer than the test should run, so the time limit cannot be what ends
    // the call.
    wisp::LibsecretStore store(std::chrono::minutes(10));
    wisp::Dispatcher dispatcher;
    std::mutex mutex;
    std::condition_variable answered;
    std::vector<Answer> answers;
    {
        // Declared in an inner block so that its destructor, which has to interrupt the call, runs
        // before the answers are checked. The store, the mutex and the vector are declared outside
        // and outlive it.
        wisp::StoreThread thread(store);
        wisp::register_secret_commands(dispatcher, store, thread.runner());
        // The counter is static and keeps its value across peers, so only growth from here on
        // shows that this call has reached the service.
        const int before = SilentPeer::dropped;
        dispatcher.dispatch("secret_get", {{"network", "n"}}, wisp::Reply([&](bool ok, Json v) {
                                // The answer may come from the store's thread, so the vector is
                                // filled under the lock.
                                std::lock_guard lock(mutex);
                                answers.push_back({ok, std::move(v)});
                                answered.notify_all();
                            }));
        // The call is under way once the service has been asked something.
        while (SilentPeer::dropped == before) std::this_thread::yield();
    }  // a call given ten minutes: only the interruption ends it
    std::unique_lock lock(mutex);
    // Checked without waiting: the one answer must have been delivered by the time the thread's
    // destructor returned.
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].value, "keychain unavailable: the program is closing");
}

TEST(SilentService, CallsGiveUpAtTheTimeLimit) {
    SilentPeer peer;
    ASSERT_TRUE(peer.owned());
    Commands c(std::chrono::milliseconds(300));
    // The limit given above is repeated in the message. Each of the three commands runs into it
    // separately, so the test takes about 3 * 300 = 900 ms.
    expect_unavailable(c, "no answer from the Secret Service within 300 ms");
}

}  // namespace
