/*
 * Reads, writes and removes a provider's API key in the keychain. The three functions share one
 * pattern: a closure opens the entry and does the work, run_secure_storage_operation runs it away
 * from the coroutine, and a failure of either comes back with a prefix naming the action.
 */
#include "models/providers/api_keys.hpp"

#include <fmt/format.h>

#include "platform/keychain/secure_storage.hpp"
#include "platform/try.hpp"
#include "secrets/interface_secrets.hpp"

namespace tarn::models::providers {

namespace {

namespace asio = boost::asio;
using platform::keychain::run_secure_storage_operation;
using platform::runtime::Runtime;

constexpr std::string_view kArea = "providers";

} // namespace

asio::awaitable<Result<std::optional<std::string>>> read_provider_api_key(Runtime& runtime,
                                                                          std::string provider_id) {
    const auto label = secrets::secret_label(kArea);
    // The closure owns the id, so it does not depend on this coroutine's locals while it runs on
    // another thread.
    auto operation = [provider_id =
                          std::move(provider_id)]() -> Result<std::optional<std::string>> {
        TARN_TRY(entry, secrets::open_secret_entry(kArea, provider_id));
        return entry.get_password();
    };
    auto secret = co_await run_secure_storage_operation(runtime, label, std::move(operation));
    if (!secret) {
        co_return fail(fmt::format("Failed to read the provider API key: {}", secret.error()));
    }
    // A missing key is a success holding none, so callers must test the result first and then the
    // optional inside it.
    co_return secret;
}

asio::awaitable<Status> write_provider_api_key(Runtime& runtime, std::string provider_id,
                                               std::string key) {
    const auto label = secrets::secret_label(kArea);
    // The key is moved in, not copied, so this function keeps no usable second copy of it.
    auto operation = [provider_id = std::move(provider_id), key = std::move(key)]() -> Status {
        TARN_TRY(entry, secrets::open_secret_entry(kArea, provider_id));
        return entry.set_password(key);
    };
    auto stored = co_await run_secure_storage_operation(runtime, label, std::move(operation));
    if (!stored) {
        co_return fail(fmt::format("Failed to store the provider API key: {}", stored.error()));
    }
    co_return stored;
}

asio::awaitable<Status> remove_provider_api_key(Runtime& runtime, std::string provider_id) {
    const auto label = secrets::secret_label(kArea);
    auto operation = [provider_id = std::move(provider_id)]() -> Status {
        TARN_TRY(entry, secrets::open_secret_entry(kArea, provider_id));
        // Only a failure is passed on; whatever else the deletion answers is dropped.
        TARN_CHECK(entry.delete_password());
        return {};
    };
    auto removed = co_await run_secure_storage_operation(runtime, label, std::move(operation));
    if (!removed) {
        co_return fail(fmt::format("Failed to remove the provider API key: {}", removed.error()));
    }
    co_return removed;
}

} // namespace tarn::models::providers
