#include "platform/linux/libsecret_store.hpp"

#include <libsecret/secret.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "product.hpp"

namespace wisp {
namespace {

const SecretSchema* schema() {
    // Matching ignores the schema name, so entries written by other tools with the same two attributes are found.
    static const std::string name = std::string(product::kAppId) + ".NetworkPassword";
    static const SecretSchema value = {name.c_str(),
                                       SECRET_SCHEMA_DONT_MATCH_NAME,
                                       {
                                           {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                           {"username", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                           {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       },
                                       0,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr};
    return &value;
}

// Cancels one store call when it outlives the time limit. libsecret's blocking calls run their own main context, so
// the limit is watched from a thread of its own; g_cancellable_cancel may be called from any thread.
class CallLimit {
  public:
    explicit CallLimit(std::chrono::milliseconds limit) : cancellable_(g_cancellable_new()) {
        watcher_ = std::thread([this, limit] {
            std::unique_lock lock(mutex_);
            if (!done_cv_.wait_for(lock, limit, [this] { return done_; })) {
                expired_ = true;
                g_cancellable_cancel(cancellable_);
            }
        });
    }
    ~CallLimit() {
        finish();
        g_object_unref(cancellable_);
    }
    CallLimit(const CallLimit&) = delete;
    CallLimit& operator=(const CallLimit&) = delete;

    GCancellable* cancellable() const { return cancellable_; }

    // Stops the watch; true when the limit was reached first.
    bool finish() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        done_cv_.notify_one();
        if (watcher_.joinable()) watcher_.join();
        return expired_;
    }

  private:
    GCancellable* cancellable_;
    std::mutex mutex_;
    std::condition_variable done_cv_;
    bool done_ = false;
    bool expired_ = false;
    std::thread watcher_;
};

const char* const kClosing = "the program is closing";

StoreFailure failure_of(GError* error, bool expired, std::chrono::milliseconds limit) {
    std::string text;
    if (expired) {
        text = "no answer from the Secret Service within " + std::to_string(limit.count()) + " ms";
    } else if (error && error->message && *error->message) {
        text = error->message;
    } else {
        text = "the Secret Service failed";
    }
    if (error) g_error_free(error);
    return {std::move(text)};
}

}  // namespace

// One store call: its time limit, and its place as the store's call under way so that interrupt() can cancel it.
class LibsecretStore::Call {
  public:
    explicit Call(LibsecretStore& store) : store_(store), limit_(store.time_limit_) {
        std::lock_guard lock(store_.mutex_);
        if (store_.interrupted_) {
            g_cancellable_cancel(limit_.cancellable());
        } else {
            store_.current_ = limit_.cancellable();
        }
    }
    ~Call() {
        std::lock_guard lock(store_.mutex_);
        if (store_.current_ == limit_.cancellable()) store_.current_ = nullptr;
    }
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

    GCancellable* cancellable() const { return limit_.cancellable(); }

    // Ends the watch; the call's failure from `error`, worded by why it ended.
    StoreFailure failure(GError* error) {
        const bool expired = limit_.finish();
        bool interrupted;
        {
            std::lock_guard lock(store_.mutex_);
            interrupted = store_.interrupted_;
        }
        if (interrupted) {
            if (error) g_error_free(error);
            return {kClosing};
        }
        return failure_of(error, expired, store_.time_limit_);
    }
    void finish() { limit_.finish(); }

  private:
    LibsecretStore& store_;
    CallLimit limit_;
};

LibsecretStore::LibsecretStore(std::chrono::milliseconds time_limit) : time_limit_(time_limit) {}

void LibsecretStore::interrupt() {
    std::lock_guard lock(mutex_);
    interrupted_ = true;
    if (current_ != nullptr) g_cancellable_cancel(current_);
}

std::variant<std::optional<std::string>, StoreFailure> LibsecretStore::get(const SecretAddress& address) {
    Call call(*this);
    GError* error = nullptr;
    SecretValue* value =
        secret_password_lookup_binary_sync(schema(), call.cancellable(), &error, "service", address.service.c_str(),
                                           "username", address.user.c_str(), nullptr);
    if (error) {
        if (value) secret_value_unref(value);
        return call.failure(error);
    }
    call.finish();
    if (!value) return std::optional<std::string>();  // no entry
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    std::string password(bytes, length);
    secret_value_unref(value);
    return std::optional<std::string>(std::move(password));
}

std::optional<StoreFailure> LibsecretStore::set(const SecretAddress& address, std::string_view password) {
    const std::string label = std::string(product::kName) + " password (" + address.user + ")";
    // Stored with its length, so a password holding NUL is not cut short.
    SecretValue* value = secret_value_new(password.data(), static_cast<gssize>(password.size()), "text/plain");
    Call call(*this);
    GError* error = nullptr;
    const gboolean stored = secret_password_store_binary_sync(
        schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value, call.cancellable(), &error, "service",
        address.service.c_str(), "username", address.user.c_str(), nullptr);
    secret_value_unref(value);
    if (!stored || error) return call.failure(error);
    call.finish();
    return std::nullopt;
}

std::optional<StoreFailure> LibsecretStore::remove(const SecretAddress& address) {
    Call call(*this);
    GError* error = nullptr;
    // FALSE without an error means there was no such entry, which is what a delete wants.
    secret_password_clear_sync(schema(), call.cancellable(), &error, "service", address.service.c_str(), "username",
                               address.user.c_str(), nullptr);
    if (error) return call.failure(error);
    call.finish();
    return std::nullopt;
}

}  // namespace wisp
