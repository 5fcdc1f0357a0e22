/*
 * Turns a named page command into a handler call and guarantees that its reply is settled once.
 * Dispatcher::dispatch finds the handler by name and wraps the JSON arguments in an Args, whose
 * getters throw ArgumentError when a member does not fit; dispatch catches that and passes its
 * text to Reply::fail. All copies of a Reply share one State, so a handler may keep a copy and
 * answer later. The EventSink defaults at the end reduce line events to plain emit() calls.
 */
#include "core/commands.hpp"

#include <atomic>
#include <cstdio>
#include <limits>
#include <utility>

namespace wisp {

// Shared by all copies of one Reply. Both the destructor and answer() swap `done` before calling
// the sink, so of several racing threads just one sees false and reaches it. The destructor runs
// when the last copy goes.
struct Reply::State {
    explicit State(Sink s) : sink(std::move(s)) {}
    ~State() {
        if (!done.exchange(true) && sink) sink(false, "command ended without an answer");
    }
    void answer(bool ok, Json value) {
        if (!done.exchange(true) && sink) sink(ok, std::move(value));
    }
    Sink sink;
    std::atomic<bool> done{false};
};

Reply::Reply(Sink sink) : state_(std::make_shared<State>(std::move(sink))) {}

void Reply::ok(Json result) const {
    state_->answer(true, std::move(result));
}

void Reply::fail(std::string text) const {
    state_->answer(false, Json(std::move(text)));
}

// May turn true slightly before the sink has run, since `done` is set first.
bool Reply::answered() const {
    return state_->done.load();
}

// Copies the command name but only refers to `json`, so an Args must not outlive the JSON it was
// made from.
Args::Args(std::string_view command, const Json& json) : command_(command), json_(json) {}

void Args::refuse(std::string_view name, std::string_view expected, std::string_view why) const {
    throw ArgumentError("invalid args `" + std::string(name) + "` for command `" + command_ + "`: " + std::string(why) +
                        ", expected " + std::string(expected));
}

const Json& Args::member(std::string_view name, std::string_view expected) const {
    if (!json_.is_object()) refuse(name, expected, "arguments are not an object");
    auto it = json_.find(name);
    if (it == json_.end()) refuse(name, expected, "missing");
    return *it;
}

std::string Args::text(std::string_view name) const {
    const auto& v = member(name, "a string");
    if (!v.is_string()) refuse(name, "a string", std::string("got ") + v.type_name());
    return v.get<std::string>();
}

bool Args::boolean(std::string_view name) const {
    const auto& v = member(name, "a boolean");
    if (!v.is_boolean()) refuse(name, "a boolean", std::string("got ") + v.type_name());
    return v.get<bool>();
}

std::uint64_t Args::u64(std::string_view name) const {
    constexpr std::string_view expected = "an unsigned 64-bit integer";
    const auto& v = member(name, expected);
    // The unsigned test must come first: is_number_integer() is true for unsigned values too. The
    // parser stores integers without a minus sign as unsigned, so 5 returns here, -5 is refused as
    // negative and 5.0 as the wrong type.
    if (v.is_number_unsigned()) return v.get<std::uint64_t>();
    if (v.is_number_integer()) refuse(name, expected, "negative");
    refuse(name, expected, std::string("got ") + v.type_name());
}

std::uint16_t Args::u16(std::string_view name) const {
    constexpr std::string_view expected = "an unsigned 16-bit integer";
    const auto& v = member(name, expected);
    if (v.is_number_unsigned()) {
        const auto n = v.get<std::uint64_t>();
        // Checked before the cast, which would wrap: 65535 passes, while 65536 would become 0.
        if (n <= std::numeric_limits<std::uint16_t>::max()) return static_cast<std::uint16_t>(n);
        refuse(name, expected, "out of range");
    }
    if (v.is_number_integer()) refuse(name, expected, "negative");
    refuse(name, expected, std::string("got ") + v.type_name());
}

void Dispatcher::add(std::string name, Handler handler) {
    // Adding a name again replaces its earlier handler.
    handlers_[std::move(name)] = std::move(handler);
}

bool Dispatcher::has(std::string_view name) const {
    return handlers_.find(name) != handlers_.end();
}

void Dispatcher::on_page_replaced(std::function<void()> hook) {
    page_replaced_.push_back(std::move(hook));
}

void Dispatcher::page_replaced() const noexcept {
    for (const auto& hook : page_replaced_) {
        // Caught per hook, so one failure does not keep the later hooks from releasing their
        // share.
        try {
            hook();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "wisp: releasing what the old page held failed: %s\n", e.what());
        }
    }
}

bool Dispatcher::dispatch(std::string_view name, const Json& args, const Reply& reply) const noexcept {
    auto it = handlers_.find(name);
    if (it == handlers_.end()) return false;
    try {
        it->second(Args(name, args), reply);
    } catch (const std::exception& e) {
        // Has no effect if the handler had already answered before it threw.
        reply.fail(e.what());
    } catch (...) {
        reply.fail("command failed");
    }
    return true;
}

void EventSink::emit_line(std::uint64_t id, std::string_view line) {
    Json payload(Json::value_t::object);
    auto& members = payload.get_ref<Json::object_t&>();
    members.emplace("id", id);
    members.emplace("line", line);
    emit("irc:line", std::move(payload));
}

void EventSink::emit_lines(std::uint64_t id, std::span<const std::string_view> lines) {
    for (const auto line : lines) {
        try {
            emit_line(id, line);
        } catch (const std::exception&) {
            // A line the page cannot take must not keep the next ones from it.
        }
    }
}

}  // namespace wisp
