#include "core/bridge.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "core/utf8.hpp"
#include "product.hpp"

namespace wisp {
namespace {

constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighs = 0x8080808080808080ULL;

// Nonzero when one of the eight bytes of `w` equals `byte` (exact as a yes or no).
constexpr std::uint64_t has_byte(std::uint64_t w, unsigned char byte) {
    const std::uint64_t x = w ^ (kOnes * byte);
    return (x - kOnes) & ~x & kHighs;
}

// Nonzero when one of the eight bytes of `w` needs a second look in a JSON string: a control character, a quote,
// a backslash, or a byte above 0x7F.
constexpr std::uint64_t needs_look(std::uint64_t w) {
    return ((w - kOnes * 0x20) & ~w & kHighs) | has_byte(w, '"') | has_byte(w, '\\') | (w & kHighs);
}

// `text` as a JSON string exactly as Json::dump writes it (no ASCII escaping, invalid UTF-8 replaced). Valid text is
// written here, eight bytes at a time where none needs escaping; invalid UTF-8 goes through the library.
void append_json_string(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    const std::size_t start = out.size();
    out += '"';
    std::size_t run = 0;  // start of the bytes not yet written, none of which needs escaping
    bool checked_utf8 = false;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text.size() - i >= 8) {
            std::uint64_t w;
            std::memcpy(&w, text.data() + i, 8);
            if (needs_look(w) == 0) {
                i += 8;
                continue;
            }
        }
        const auto c = static_cast<unsigned char>(text[i++]);
        if (c >= 0x80) {
            if (!checked_utf8 && !valid_utf8(text)) {
                out.resize(start);
                out += Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace);
                return;
            }
            checked_utf8 = true;
            continue;
        }
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(text.substr(run, i - 1 - run));
        run = i;
        out += '\\';
        switch (c) {
            case '"':
                out += '"';
                break;
            case '\\':
                out += '\\';
                break;
            case '\b':
                out += 'b';
                break;
            case '\f':
                out += 'f';
                break;
            case '\n':
                out += 'n';
                break;
            case '\r':
                out += 'r';
                break;
            case '\t':
                out += 't';
                break;
            default:
                out += "u00";
                out += kHex[c >> 4];
                out += kHex[c & 0xF];
        }
    }
    out.append(text.substr(run));
    out += '"';
}

// One "irc:line" record, as Json::dump writes {"event": "irc:line", "payload": {"id": id, "line": line}}.
void append_line_record(std::string& out, std::uint64_t id, std::string_view line) {
    out += R"({"event":"irc:line","payload":{"id":)";
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, id).ptr;
    out.append(digits, end);
    out += R"(,"line":)";
    append_json_string(out, line);
    out += "}}";
}

}  // namespace

Outbox::Outbox(std::function<void()> wake) : wake_(std::move(wake)) {}

namespace {

// Invalid UTF-8 from a peer must not make a record unsendable: it is replaced instead of throwing.
std::string record_text(const Json& record) {
    return record.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

void Outbox::push(const Json& record) {
    queue(record_text(record), std::nullopt);
}

void Outbox::push_text(std::string_view records) {
    queue(records, std::nullopt);
}

void Outbox::push_answer(const Json& record, std::uint64_t document) {
    queue(record_text(record), document);
}

void Outbox::queue(std::string_view records, std::optional<std::uint64_t> document) {
    bool wake = false;
    {
        std::lock_guard lock(mutex_);
        // An answer for a page that is gone: the new page could take it for one of its own requests.
        if (document && *document != document_) return;
        if (pending_.size() > 1) pending_ += ',';
        pending_ += records;
        if (ready_ && !woken_) wake = woken_ = true;
    }
    if (wake && wake_) wake_();
}

void Outbox::new_document() {
    std::lock_guard lock(mutex_);
    ++document_;
    pending_ = "[";
}

std::uint64_t Outbox::document() const {
    std::lock_guard lock(mutex_);
    return document_;
}

std::optional<std::string> Outbox::take_batch() {
    std::string batch;
    {
        std::lock_guard lock(mutex_);
        woken_ = false;
        if (!ready_ || pending_.size() <= 1) return std::nullopt;
        batch.swap(pending_);
        pending_ = "[";
    }
    batch += ']';
    return batch;
}

void Outbox::set_ready(bool ready) {
    bool wake = false;
    {
        std::lock_guard lock(mutex_);
        ready_ = ready;
        if (ready_ && pending_.size() > 1 && !woken_) wake = woken_ = true;
    }
    if (wake && wake_) wake_();
}

bool Outbox::ready() const {
    std::lock_guard lock(mutex_);
    return ready_;
}

void OutboxEvents::emit(std::string_view event, Json payload) {
    outbox_.push(Json{{"event", event}, {"payload", std::move(payload)}});
}

void OutboxEvents::emit_line(std::uint64_t id, std::string_view line) {
    const std::string_view one[] = {line};
    emit_lines(id, one);
}

void OutboxEvents::emit_lines(std::uint64_t id, std::span<const std::string_view> lines) {
    // The same text as emit() would write, without building a tree for every line a server sends, and queued at
    // once: one lock and one wake for all the lines of a read.
    thread_local std::string records;
    records.clear();
    for (const auto line : lines) {
        if (!records.empty()) records += ',';
        append_line_record(records, id, line);
    }
    outbox_.push_text(records);
    if (records.capacity() > kKeptScratch) std::string().swap(records);
}

bool is_openable_url(std::string_view url) {
    const auto colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    std::string scheme(url.substr(0, colon));
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const auto rest = url.substr(colon + 1);
    if (scheme == "http" || scheme == "https") return rest.starts_with("//") && rest.size() > 2;
    if (scheme == "mailto" || scheme == "tel") return !rest.empty();
    return false;
}

namespace {

// What the bridge learns of a page message before it builds the message as a tree: whether the text is well-formed
// JSON, whether it nests deeper than the bridge takes, and its id. One pass without recursion that builds nothing,
// so no text can exhaust the stack, as copying, comparing or writing a deep tree would.
//
// The id is the first member named "id" of the outer object, when it is a string or a number and was read whole
// before any fault in the text: the page writes it first, so even a message that is refused can be answered.
class Survey final : public nlohmann::json_sax<Json> {
  public:
    explicit Survey(std::size_t max_depth) : max_depth_(max_depth) {}

    bool malformed() const { return malformed_; }
    bool too_deep() const { return too_deep_; }
    const std::optional<Json>& id() const { return id_; }

    bool null() override { return scalar(nullptr); }
    bool boolean(bool value) override { return scalar(value); }
    bool number_integer(number_integer_t value) override { return scalar(value); }
    bool number_unsigned(number_unsigned_t value) override { return scalar(value); }
    bool number_float(number_float_t value, const string_t&) override { return scalar(value); }
    bool string(string_t& value) override { return scalar(value); }
    bool binary(binary_t&) override { return scalar(nullptr); }
    bool start_object(std::size_t) override { return open(); }
    bool start_array(std::size_t) override { return open(); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }
    bool key(string_t& name) override {
        reading_id_ = depth_ == 1 && !id_member_seen_ && name == "id";
        if (reading_id_) id_member_seen_ = true;
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        malformed_ = true;
        return false;
    }

  private:
    template <typename T>
    bool scalar(T&& value) {
        if (reading_id_) {
            Json id(std::forward<T>(value));
            if (id.is_string() || id.is_number()) id_ = std::move(id);
        }
        reading_id_ = false;
        return true;
    }
    bool open() {
        reading_id_ = false;  // an object or an array is no id
        if (++depth_ > max_depth_) too_deep_ = true;
        // Refused, with the id settled: the rest of the text has nothing more to tell.
        return !(too_deep_ && id_member_seen_);
    }
    bool close() {
        --depth_;
        return true;
    }

    std::size_t max_depth_;
    std::size_t depth_ = 0;
    bool reading_id_ = false;
    bool id_member_seen_ = false;
    bool malformed_ = false;
    bool too_deep_ = false;
    std::optional<Json> id_;
};

}  // namespace

Bridge::Bridge(const Dispatcher& commands, ShellFacilities& facilities, Outbox& outbox, FacilityObserver observer)
    : commands_(commands), facilities_(facilities), outbox_(outbox), observer_(std::move(observer)) {}

Reply Bridge::reply_for(const Json& id) {
    return Reply([outbox = &outbox_, id, document = outbox_.document()](bool ok, Json value) {
        Json record{{"id", id}, {"ok", ok}};
        record[ok ? "value" : "error"] = std::move(value);
        outbox->push_answer(record, document);
    });
}

void Bridge::receive(std::string_view message) {
    Survey survey(kMaxDepth);
    Json::sax_parse(message, &survey);
    if (survey.malformed() || survey.too_deep()) {
        // The page waits for an answer to every request it sent; one that can be matched to its request is refused.
        if (const auto& id = survey.id()) {
            reply_for(*id).fail(survey.too_deep() ? "bridge message nested too deeply"
                                                  : "bridge message is not well-formed JSON");
        }
        return;
    }
    const Json msg = Json::parse(message, nullptr, false);
    if (!msg.is_object()) return;
    // Only a true "ready" announces the bridge; any other value is an ordinary member (and must not throw).
    if (const auto ready = msg.find("ready"); ready != msg.end() && *ready == true) {
        outbox_.set_ready(true);
        return;
    }
    const auto id = msg.find("id");
    if (id == msg.end() || !(id->is_string() || id->is_number())) return;
    const Reply reply = reply_for(*id);
    const auto args_it = msg.find("args");
    static const Json kNoArgs = Json::object();
    const Json& args = args_it == msg.end() || args_it->is_null() ? kNoArgs : *args_it;

    if (const auto command = msg.find("command"); command != msg.end() && command->is_string()) {
        const auto& name = command->get_ref<const std::string&>();
        if (!commands_.dispatch(name, args, reply)) reply.fail("unknown command `" + name + "`");
        return;
    }
    if (const auto facility = msg.find("facility"); facility != msg.end() && facility->is_string()) {
        const auto& name = facility->get_ref<const std::string&>();
        try {
            run_facility(name, args, reply);
        } catch (const std::exception& e) {
            reply.fail(e.what());
        }
        if (observer_) observer_(name, args);
        return;
    }
    reply.fail("malformed bridge message");
}

void Bridge::run_facility(const std::string& name, const Json& args, const Reply& reply) {
    const Args a(name, args);
    if (name == "window.minimize") {
        facilities_.minimize();
        reply.ok();
    } else if (name == "window.toggleMaximize") {
        facilities_.toggle_maximize();
        reply.ok();
    } else if (name == "window.close") {
        reply.ok();
        facilities_.close();
    } else if (name == "window.startDragging") {
        facilities_.start_dragging();
        reply.ok();
    } else if (name == "app.version") {
        reply.ok(std::string(product::kVersion));
    } else if (name == "notification.isPermissionGranted") {
        reply.ok(facilities_.notifications_allowed());
    } else if (name == "notification.requestPermission") {
        reply.ok(facilities_.request_notification_permission());
    } else if (name == "notification.show") {
        auto title = a.text("title");
        auto body = args.is_object() && args.contains("body") ? a.text("body") : std::string();
        facilities_.show_notification(title, body, reply);
    } else if (name == "opener.openUrl") {
        auto url = a.text("url");
        if (!is_openable_url(url)) {
            reply.fail("not allowed to open this address (only http, https, mailto and tel): " + url);
            return;
        }
        facilities_.open_url(url, reply);
    } else {
        reply.fail("facility not permitted: " + name);
    }
}

}  // namespace wisp
