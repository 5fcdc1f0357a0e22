#include "core/keychain.hpp"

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

void register_secret_commands(Dispatcher& dispatcher, SecretStore& store) {
    dispatcher.add("secret_get", [&store](const Args& args, Reply reply) {
        const auto id = args.text("network");
        if (!valid_network_id(id)) return reply.fail(std::string(kInvalidId));
        auto result = store.get(secret_address(id));
        if (auto* failure = std::get_if<StoreFailure>(&result)) return reply.fail(unavailable(*failure));
        auto& password = std::get<std::optional<std::string>>(result);
        if (!password) return reply.ok(nullptr);
        // An entry written by another program may hold bytes that are no text; the page can only receive text.
        if (!valid_utf8(*password)) return reply.fail(unavailable({"the stored secret is not UTF-8 text"}));
        reply.ok(std::move(*password));
    });

    dispatcher.add("secret_set", [&store](const Args& args, Reply reply) {
        const auto id = args.text("network");
        const auto password = args.text("password");
        // The length check comes first: a long password with a bad id reports the password.
        if (password.size() > kMaxPasswordBytes) return reply.fail(std::string(kTooLong));
        if (!valid_network_id(id)) return reply.fail(std::string(kInvalidId));
        if (auto failure = store.set(secret_address(id), password)) return reply.fail(unavailable(*failure));
        reply.ok(nullptr);
    });

    dispatcher.add("secret_delete", [&store](const Args& args, Reply reply) {
        const auto id = args.text("network");
        if (!valid_network_id(id)) return reply.fail(std::string(kInvalidId));
        if (auto failure = store.remove(secret_address(id))) return reply.fail(unavailable(*failure));
        reply.ok(nullptr);
    });
}

}  // namespace wisp
