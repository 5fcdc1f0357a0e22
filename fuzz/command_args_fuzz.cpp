// Feeds arbitrary texts, as the page's messages, to the bridge in front of the host's own IRC and credential-store
// commands and the shell facilities, and checks what comes back: the bridge never throws, the page receives one JSON
// array of records, a message with an id is answered exactly once under that id (no other message is answered), a
// refused argument leaves the store and the facilities untouched, and each argument getter either returns a value of
// its type or refuses with the bridge's own error naming the command and the argument. A text that is no JSON, or
// nests deeper than the bridge takes, runs nothing and is answered at most once, with an error; when it begins as the
// page writes its messages, with the id first, it is answered under that id.
#include <algorithm>
#include <asio.hpp>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/bridge.hpp"
#include "core/commands.hpp"
#include "core/irc_commands.hpp"
#include "core/keychain.hpp"
#include "core/sockets.hpp"

namespace {

using wisp::Json;

// The platform credential store needs a desktop session; this one keeps entries in memory and counts the calls.
struct MemoryStore : wisp::SecretStore {
    std::map<std::string, std::string> entries;
    int calls = 0;
    std::variant<std::optional<std::string>, wisp::StoreFailure> get(const wisp::SecretAddress& a) override {
        ++calls;
        auto it = entries.find(a.user);
        return it == entries.end() ? std::optional<std::string>() : std::optional<std::string>(it->second);
    }
    std::optional<wisp::StoreFailure> set(const wisp::SecretAddress& a, std::string_view password) override {
        ++calls;
        if (password.size() > wisp::kMaxPasswordBytes) std::abort();
        entries[a.user] = std::string(password);
        return std::nullopt;
    }
    std::optional<wisp::StoreFailure> remove(const wisp::SecretAddress& a) override {
        ++calls;
        entries.erase(a.user);
        return std::nullopt;
    }
};

// The window system's side: records what the page made it do.
struct Facilities : wisp::ShellFacilities {
    int calls = 0;
    void minimize() override { ++calls; }
    void toggle_maximize() override { ++calls; }
    void close() override { ++calls; }
    void start_dragging() override { ++calls; }
    bool notifications_allowed() override { return true; }
    std::string request_notification_permission() override { return "granted"; }
    void show_notification(const std::string&, const std::string&, wisp::Reply reply) override {
        ++calls;
        reply.ok();
    }
    void open_url(const std::string& url, wisp::Reply reply) override {
        if (!wisp::is_openable_url(url)) std::abort();
        ++calls;
        reply.ok();
    }
};

struct NoEvents : wisp::EventSink {
    void emit(std::string_view, Json) override {}
};

// The host asks only for names of its own, but the checks below ask for the page's member names too: an error text
// ends at a NUL such a name holds (what() is a C string).
bool names_argument(const wisp::ArgumentError& e, std::string_view name, std::string_view command) {
    const std::string_view text = e.what();
    std::string expected = "invalid args `" + std::string(name) + "` for command `" + std::string(command) + "`: ";
    if (const auto nul = expected.find('\0'); nul != std::string::npos) return text == expected.substr(0, nul);
    return text.starts_with(expected);
}

// Every getter on every member of `args`: a value of the type asked for, or the bridge's own refusal.
void decode_each_member(const Json& args) {
    if (!args.is_object()) {
        try {
            wisp::Args("c", args).text("x");
        } catch (const wisp::ArgumentError& e) {
            if (!names_argument(e, "x", "c")) std::abort();
            return;
        }
        std::abort();
    }
    const wisp::Args a("c", args);
    for (const auto& item : args.items()) {
        const std::string& name = item.key();
        const Json& value = item.value();
        auto expect = [&](auto get, bool fits) {
            try {
                get();
                if (!fits) std::abort();
            } catch (const wisp::ArgumentError& e) {
                if (fits || !names_argument(e, name, "c")) std::abort();
            }
        };
        const bool unsigned_number = value.is_number_unsigned();
        expect(
            [&] {
                const auto got = a.text(name);
                if (got != value.get_ref<const std::string&>()) std::abort();
            },
            value.is_string());
        expect(
            [&] {
                const bool got = a.boolean(name);
                if (got != value.get<bool>()) std::abort();
            },
            value.is_boolean());
        expect(
            [&] {
                const auto got = a.u64(name);
                if (got != value.get<std::uint64_t>()) std::abort();
            },
            unsigned_number);
        expect(
            [&] {
                const auto got = a.u16(name);
                if (got != value.get<std::uint64_t>()) std::abort();
            },
            unsigned_number && value.get<std::uint64_t>() <= std::numeric_limits<std::uint16_t>::max());
    }
}

// How deeply objects and arrays nest in `json` (a scalar: 0), without recursion.
std::size_t depth_of(const Json& json) {
    std::size_t deepest = 0;
    std::vector<std::pair<const Json*, std::size_t>> todo{{&json, 0}};
    while (!todo.empty()) {
        const auto [value, depth] = todo.back();
        todo.pop_back();
        if (!value->is_structured()) continue;
        deepest = std::max(deepest, depth + 1);
        for (const auto& child : *value) todo.emplace_back(&child, depth + 1);
    }
    return deepest;
}

// The id of a text that starts as the page writes its messages: `{"id":` and a whole JSON string or number,
// followed by a comma or the end of the object.
std::optional<Json> leading_id(std::string_view text) {
    constexpr std::string_view start = R"({"id":)";
    if (!text.starts_with(start)) return std::nullopt;
    std::size_t end = start.size();
    if (end < text.size() && text[end] == '"') {
        for (++end; end < text.size() && text[end] != '"'; ++end) {
            if (text[end] == '\\') ++end;
        }
        ++end;
    } else {
        while (end < text.size() && std::string_view("-+.0123456789eE").find(text[end]) != std::string_view::npos)
            ++end;
    }
    if (end >= text.size() || (text[end] != ',' && text[end] != '}')) return std::nullopt;
    Json id = Json::parse(text.substr(start.size(), end - start.size()), nullptr, false);
    if (!id.is_string() && !id.is_number()) return std::nullopt;
    return id;
}

// Ids come back as they were sent (a number too large for a double comes back as null).
bool same_id(const Json& answered, const Json& sent) {
    return answered == sent || (sent.is_number_float() && answered.is_null());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view message(reinterpret_cast<const char*>(data), size);

    std::vector<std::string> batches;
    wisp::Outbox outbox([] {});
    outbox.set_ready(true);
    MemoryStore store;
    Facilities facilities;
    {
        // A runtime that never runs: a connection the page asks for stays pending and is dropped with the runtime,
        // which answers it with a failure.
        asio::io_context io;
        NoEvents events;
        wisp::Sockets sockets(io, events);
        wisp::Dispatcher commands;
        wisp::register_irc_commands(commands, sockets);
        wisp::register_secret_commands(commands, store);
        wisp::Bridge bridge(commands, facilities, outbox);
        bridge.receive(message);
        if (auto batch = outbox.take_batch()) batches.push_back(std::move(*batch));
        io.stop();
    }
    if (auto batch = outbox.take_batch()) batches.push_back(std::move(*batch));

    std::vector<Json> records;
    for (const auto& batch : batches) {
        const Json parsed = Json::parse(batch, nullptr, false);
        if (!parsed.is_array()) std::abort();
        for (const auto& r : parsed) records.push_back(r);
    }

    // What the page sent, read the way the page meant it.
    const Json msg = Json::parse(message, nullptr, false);
    if (msg.is_discarded() || depth_of(msg) > wisp::Bridge::kMaxDepth) {
        if (records.size() > 1 || store.calls != 0 || facilities.calls != 0) std::abort();
        if (!records.empty()) {
            const Json& r = records[0];
            if (!r.is_object() || r.value("ok", true) != false || !r.contains("error") || !r["error"].is_string() ||
                !(r["id"].is_string() || r["id"].is_number() || r["id"].is_null()))
                std::abort();
        }
        if (const auto id = leading_id(message); id && (records.size() != 1 || !same_id(records[0]["id"], *id)))
            std::abort();
        return 0;
    }
    const bool object = msg.is_object();
    const bool ready = object && msg.contains("ready") && msg["ready"] == true;
    const bool has_id = object && msg.contains("id") && (msg["id"].is_string() || msg["id"].is_number());
    const bool answered = has_id && !ready;
    if (records.size() != (answered ? 1u : 0u)) std::abort();
    if (answered) {
        const Json& r = records[0];
        if (!r.is_object() || !r.contains("ok") || !r["ok"].is_boolean()) std::abort();
        if (!same_id(r["id"], msg["id"])) std::abort();
        if (r["ok"] == false) {
            if (!r.contains("error") || !r["error"].is_string() || r["error"].get_ref<const std::string&>().empty())
                std::abort();
            if (r["error"].get_ref<const std::string&>().starts_with("invalid args `") &&
                (store.calls != 0 || facilities.calls != 0))
                std::abort();
        } else if (!r.contains("value")) {
            std::abort();
        }
    }
    if (object && msg.contains("args")) decode_each_member(msg["args"]);
    return 0;
}
