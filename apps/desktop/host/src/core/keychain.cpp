/*
 * Answers the page's requests to read, store and remove a network password, and supplies the
 * thread this work can run on. Each handler decodes its arguments, then hands the runner a closure
 * that holds the reply, the checks and the store call. With StoreThread::runner() as the runner,
 * closures queue up under a mutex and one thread takes them from the front; without a runner they
 * run on the spot. A store failure and a thrown std::exception both end as the reply's error text.
 */
#include "core/keychain.hpp"

#include <exception>
#include <utility>

#include "core/utf8.hpp"
#include "product.hpp"

namespace wisp {
namespace {

constexpr std::string_view kInvalidId = "invalid network id";
constexpr std::string_view kTooLong = "password too long";
constexpr std::string_view kUnavailable = "keychain unavailable: ";

std::string unavailable(const StoreFailure& failure) {
    return std::string(kUnavailable) + failure.text;
}

}  // namespace

// The id goes into the address as it is, so callers check it first: "net-1" gives the user name
// "network:net-1".
SecretAddress secret_address(std::string_view network_id) {
    return {std::string(product::kAppId), "network:" + std::string(network_id)};
}

bool valid_network_id(std::string_view id) noexcept {
    if (id.empty() || id.size() > kMaxNetworkIdBytes) return false;
    for (char c : id) {
        const bool ok =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!ok) return false;
    }
    return true;
}

void register_secret_commands(Dispatcher& dispatcher, SecretStore& store, StoreRunner run) {
    if (!run) run = [](std::function<void()> work) { work(); };
    // Each piece of work answers its reply; one that throws fails it with the exception's text.
    const auto answering = [](Reply reply, auto work) {
        // std::function needs a copyable target, so whatever a handler captures in its work must
        // be copyable too.
        return [reply = std::move(reply), work = std::move(work)] {
            try {
                work(reply);
            } catch (const std::exception& e) {
                // An exception that left this closure on the store's thread would pass through
                // loop() and end the program.
                reply.fail(e.what());
            }
        };
    };

    dispatcher.add("secret_get", [&store, run, answering](const Args& args, Reply reply) {
        run(answering(std::move(reply), [&store, id = args.text("network")](const Reply& r) {
            if (!valid_network_id(id)) return r.fail(std::string(kInvalidId));
            auto result = store.get(secret_address(id));
            if (auto* failure = std::get_if<StoreFailure>(&result)) return r.fail(unavailable(*failure));
            auto& password = std::get<std::optional<std::string>>(result);
            // A missing entry is a success with null, which lets the page tell "nothing stored"
            // from a store that failed.
            if (!password) return r.ok(nullptr);
            // An entry written by another program may hold bytes that are no text; the page can only receive text.
            if (!valid_utf8(*password)) return r.fail(unavailable({"the stored secret is not UTF-8 text"}));
            r.ok(std::move(*password));
        }));
    });

    dispatcher.add("secret_set", [&store, run, answering](const Args& args, Reply reply) {
        auto id = args.text("network");
        auto password = args.text("password");
        run(answering(std::move(reply), [&store, id = std::move(id), password = std::move(password)](const Reply& r) {
            // The length check comes first: a long password with a bad id reports the password.
            if (password.size() > kMaxPasswordBytes) return r.fail(std::string(kTooLong));
            if (!valid_network_id(id)) return r.fail(std::string(kInvalidId));
            if (auto failure = store.set(secret_address(id), password)) return r.fail(unavailable(*failure));
            r.ok(nullptr);
        }));
    });

    dispatcher.add("secret_delete", [&store, run, answering](const Args& args, Reply reply) {
        run(answering(std::move(reply), [&store, id = args.text("network")](const Reply& r) {
            if (!valid_network_id(id)) return r.fail(std::string(kInvalidId));
            if (auto failure = store.remove(secret_address(id))) return r.fail(unavailable(*failure));
            r.ok(nullptr);
        }));
    });
}

// The thread is the last member, so the mutex, the queue and the stop flag exist before loop()
// touches them.
StoreThread::StoreThread(SecretStore& store) : store_(store), thread_([this] { loop(); }) {}

StoreThread::~StoreThread() {
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        // loop() leaves only on an empty queue; work left here would still be run before the join
        // could finish.
        dropped.swap(queue_);
    }
    // This has to come before the join, which waits for the store call under way to return.
    store_.interrupt();
    wake_.notify_one();
    thread_.join();
    // Dropped outside the lock: each takes its unanswered reply with it, which fails the command.
    dropped.clear();
}

StoreRunner StoreThread::runner() {
    // The runner keeps a bare pointer to this object, so it must not be called once the
    // StoreThread is gone.
    return [this](std::function<void()> work) { post(std::move(work)); };
}

void StoreThread::post(std::function<void()> work) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return;  // the work, and its reply, go unanswered: the command fails
        queue_.push_back(std::move(work));
    }
    wake_.notify_one();
}

void StoreThread::loop() {
    for (;;) {
        std::function<void()> work;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            // The wait ends on a stop or on work, so an empty queue here means a stop.
            if (queue_.empty()) return;
            work = std::move(queue_.front());
            queue_.pop_front();
        }
        // Runs with the mutex released, so post() never waits for a slow store call.
        work();
    }
}

}  // namespace wisp
