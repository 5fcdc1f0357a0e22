// The host's command dispatcher: commands invoked by the page through the bridge, with JSON arguments decoded by
// name and a reply that is either a JSON result or an error text. Platform-neutral: the shell feeds it invocations
// and delivers the replies and events it produces.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace wisp {

using Json = nlohmann::json;

// Answers one invocation exactly once, from any thread. Copies share the answer: the first ok() or fail() wins,
// later ones are ignored. An invocation whose last copy goes away unanswered fails, so a page never waits forever.
class Reply {
  public:
    // Called once with ok=true and the result, or ok=false and the error text (a JSON string).
    using Sink = std::function<void(bool ok, Json value)>;

    explicit Reply(Sink sink);

    void ok(Json result = nullptr) const;
    void fail(std::string text) const;
    bool answered() const;

  private:
    struct State;
    std::shared_ptr<State> state_;
};

// The bridge's own error for an argument that is missing or of the wrong type. Its text names the command and the
// argument; the command itself never runs.
class ArgumentError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Decodes a command's JSON arguments by name. Each getter throws ArgumentError when the member is absent or does not
// fit the type; extra members are ignored.
class Args {
  public:
    Args(std::string_view command, const Json& json);

    std::string text(std::string_view name) const;
    bool boolean(std::string_view name) const;
    std::uint16_t u16(std::string_view name) const;
    std::uint64_t u64(std::string_view name) const;

    std::string_view command() const { return command_; }

  private:
    const Json& member(std::string_view name, std::string_view expected) const;
    [[noreturn]] void refuse(std::string_view name, std::string_view expected, std::string_view why) const;

    std::string command_;
    const Json& json_;
};

// Event delivery from the core to every page listener. Callable from any thread; the shell hands events to the
// page in the order they were emitted.
class EventSink {
  public:
    virtual ~EventSink() = default;
    virtual void emit(std::string_view event, Json payload) = 0;

    // "irc:line" {"id": id, "line": line}, the one event sent for every line a server sends, taken without a JSON
    // tree per line where the sink can. By default it is built as one and passed to emit().
    virtual void emit_line(std::uint64_t id, std::string_view line);

    // Several "irc:line" events of one connection, in order: what one read from the server brought. By default one
    // emit_line() each, a failing one not stopping the rest.
    virtual void emit_lines(std::uint64_t id, std::span<const std::string_view> lines);

    // Asked by connection `id`'s reader after each read. False when the page is too far behind with that connection's
    // lines (or with all lines together): the reader then reads nothing more until `resume` has been called, once,
    // from any thread. By default there is always room.
    virtual bool wait_for_room(std::uint64_t /*id*/, const std::function<void()>& /*resume*/) { return true; }
};

class Dispatcher {
  public:
    // A handler decodes its arguments first (throwing ArgumentError before doing anything) and answers through the
    // reply, at once or later from another thread.
    using Handler = std::function<void(const Args& args, Reply reply)>;

    void add(std::string name, Handler handler);

    // Runs the named command on the calling thread. Returns false, without touching the reply, when no command has
    // that exact name (the shell answers with its own error). An exception escaping the handler fails the reply with
    // its text; nothing escapes this call.
    bool dispatch(std::string_view name, const Json& args, const Reply& reply) const noexcept;

    bool has(std::string_view name) const;

    // Work for when the page is replaced by a new document (a reload, or the start document again after the page's
    // process died): what the old page opened, and nobody can use any more, is released. Hooks are added while the
    // commands are set up and run on the window's thread.
    void on_page_replaced(std::function<void()> hook);
    void page_replaced() const noexcept;

  private:
    std::map<std::string, Handler, std::less<>> handlers_;
    std::vector<std::function<void()>> page_replaced_;
};

}  // namespace wisp
