/*
 * Runs the blocking keychain calls of interface_secrets as coroutines. Each one first checks area
 * and name, then builds a closure that owns its inputs and awaits it through
 * run_secure_storage_operation under the area's label.
 */
#include "secrets/secret_operations.hpp"

#include "platform/keychain/secure_storage.hpp"
#include "platform/try.hpp"
#include "secrets/interface_secrets.hpp"

namespace tarn::secrets {

namespace {

namespace asio = boost::asio;
using platform::keychain::run_secure_storage_operation;
using platform::runtime::Runtime;

} // namespace

asio::awaitable<Status> secret_save(Runtime& runtime, std::string area, std::string name,
                                    std::string secret) {
    // Fails early on a bad area or a blank name, before the storage operation is started. The
    // opened entry is discarded, and the closure opens its own.
    TARN_CO_CHECK(open_secret_entry(area, name));
    const auto label = secret_label(area);
    // Captured by value, so the call does not rely on this frame's variables.
    auto operation = [area, name = std::move(name), secret = std::move(secret)] {
        return save_secret(area, name, secret);
    };
    co_return co_await run_secure_storage_operation(runtime, label, std::move(operation));
}

asio::awaitable<Result<std::optional<std::string>>> secret_load(Runtime& runtime, std::string area,
                                                                std::string name) {
    TARN_CO_CHECK(open_secret_entry(area, name));
    const auto label = secret_label(area);
    // The closure's result, including an empty optional for a missing secret, is what the caller
    // receives.
    auto operation = [area, name = std::move(name)] { return load_secret(area, name); };
    co_return co_await run_secure_storage_operation(runtime, label, std::move(operation));
}

asio::awaitable<Status> secret_delete(Runtime& runtime, std::string area, std::string name) {
    TARN_CO_CHECK(open_secret_entry(area, name));
    const auto label = secret_label(area);
    auto operation = [area, name = std::move(name)] { return delete_secret(area, name); };
    co_return co_await run_secure_storage_operation(runtime, label, std::move(operation));
}

} // namespace tarn::secrets
