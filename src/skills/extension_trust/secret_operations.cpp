/*
 * Wraps the blocking secret functions as coroutines that hand their work to
 * run_secure_storage_operation under one shared label. The runtime is held by reference and must
 * outlive the awaited call.
 */
#include "skills/extension_trust/secret_operations.hpp"

#include "platform/keychain/secure_storage.hpp"

namespace tarn::skills::extension_trust {

namespace {

namespace asio = boost::asio;
using platform::keychain::run_secure_storage_operation;
using platform::runtime::Runtime;

} // namespace

asio::awaitable<Result<SecretMap>> extension_load_secrets(Runtime& runtime,
                                                          std::string extension_id) {
    // The lambda owns the id because load_extension_secrets takes only a view of it. A reference
    // capture would tie the work to this coroutine's frame.
    auto operation = [id = std::move(extension_id)] { return load_extension_secrets(id); };
    co_return co_await run_secure_storage_operation(runtime, kExtensionSecretsLabel,
                                                    std::move(operation));
}

asio::awaitable<Status> extension_save_secrets(Runtime& runtime, std::string extension_id,
                                               SecretMap secrets) {
    // Both values are moved in, so the secrets aren't copied here, and the operation hands them on
    // by const reference.
    auto operation = [id = std::move(extension_id), secrets = std::move(secrets)] {
        return save_extension_secrets(id, secrets);
    };
    co_return co_await run_secure_storage_operation(runtime, kExtensionSecretsLabel,
                                                    std::move(operation));
}

asio::awaitable<Status> extension_delete_secrets(Runtime& runtime, std::string extension_id) {
    // Any failure, including a blank id, comes back through the awaited Status.
    auto operation = [id = std::move(extension_id)] { return delete_extension_secrets(id); };
    co_return co_await run_secure_storage_operation(runtime, kExtensionSecretsLabel,
                                                    std::move(operation));
}

} // namespace tarn::skills::extension_trust
