/*
 * Supplies the command handlers for attachments: deleting a stored file, and preparing a new one
 * from a path, base64 text or bytes. The delete command is registered here directly, while
 * preparation_commands builds three handlers for one Preparation and leaves registering them to
 * its caller. Each handler reads its arguments first and then calls the matching function with the
 * app's paths.
 */
#include "attachments/commands.hpp"

#include <memory>
#include <utility>

#include "attachments/inputs.hpp"
#include "attachments/storage.hpp"
#include "commands/command_names.hpp"

namespace tarn::attachments {

using namespace commands::names;

void add_commands(commands::Registry& registry) {
    registry.add_async("attachment_delete_stored_file",
                       [](Args args) -> boost::asio::awaitable<CommandResult> {
                           TARN_CO_TRY(storage_path, args.required<std::string>("storagePath"));
                           TARN_CO_CHECK(delete_stored_file(args.app().paths(), storage_path));
                           // Success carries no data, so the answer is JSON null.
                           co_return Json(nullptr);
                       });
}

PreparationCommands preparation_commands(Preparation kind) {
    // The three handlers outlive this call, so they share ownership of one constant Preparation
    // instead of referring to the parameter.
    const auto shared = std::make_shared<const Preparation>(std::move(kind));
    return {
        .from_path = [shared](Args args) -> boost::asio::awaitable<CommandResult> {
            TARN_CO_TRY(input, args.required<PrepareFileFromPathInput>("input"));
            co_return to_command_result(
                prepare_file_from_path(*shared, args.app().paths(), std::move(input)));
        },
        .from_base64 = [shared](Args args) -> boost::asio::awaitable<CommandResult> {
            TARN_CO_TRY(input, args.required<PrepareFileFromBase64Input>("input"));
            co_return to_command_result(
                prepare_file_from_base64(*shared, args.app().paths(), std::move(input)));
        },
        .from_bytes = [shared](Args args) -> boost::asio::awaitable<CommandResult> {
            TARN_CO_TRY(input, args.required<PrepareFileFromBytesInput>("input"));
            co_return to_command_result(
                prepare_file_from_bytes(*shared, args.app().paths(), std::move(input)));
        },
    };
}

} // namespace tarn::attachments
