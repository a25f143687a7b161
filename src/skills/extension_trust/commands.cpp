/*
 * Puts the package trust check and the extension secret operations behind named asynchronous
 * commands. Each handler unwraps its arguments, where a bad one ends the command early, then calls
 * the matching function and turns its outcome into a CommandResult. The trust check is computed
 * directly in the handler, while the three secret handlers await keychain work that needs the
 * application's runtime.
 */
#include "skills/extension_trust/commands.hpp"

#include "commands/command_names.hpp"
#include "skills/extension_trust/package_trust.hpp"
#include "skills/extension_trust/secret_operations.hpp"

namespace tarn::skills::extension_trust {

namespace {

namespace asio = boost::asio;
using namespace commands::names;

// A refused package is still a successful command: the refusal travels inside the written
// response, and only a bad request argument makes the command itself fail.
asio::awaitable<CommandResult> verify_trust(Args args) {
    TARN_CO_TRY(request, args.required<ExtensionPackageTrustVerifyRequest>("request"));
    co_return json::write(verify_package_trust(request));
}

asio::awaitable<CommandResult> load_secrets(Args args) {
    TARN_CO_TRY(id, args.required<std::string>("extensionId"));
    co_return to_command_result(
        co_await extension_load_secrets(args.app().runtime(), std::move(id)));
}

asio::awaitable<CommandResult> save_secrets(Args args) {
    TARN_CO_TRY(id, args.required<std::string>("extensionId"));
    TARN_CO_TRY(secrets, args.required<SecretMap>("secrets"));
    co_return to_command_result(
        co_await extension_save_secrets(args.app().runtime(), std::move(id), std::move(secrets)));
}

asio::awaitable<CommandResult> delete_secrets(Args args) {
    TARN_CO_TRY(id, args.required<std::string>("extensionId"));
    co_return to_command_result(
        co_await extension_delete_secrets(args.app().runtime(), std::move(id)));
}

} // namespace

void add_commands(commands::Registry& registry) {
    // A new handler can be called only once it has a row here.
    const std::pair<const char*, commands::AsyncCommand> table[] = {
        {"extension_verify_package_trust", verify_trust},
        {"extension_load_secrets", load_secrets},
        {"extension_save_secrets", save_secrets},
        {"extension_delete_secrets", delete_secrets},
    };
    for (const auto& [name, command] : table) {
        registry.add_async(name, command);
    }
}

} // namespace tarn::skills::extension_trust
