#include "attachments/preparation_commands.hpp"

#include <memory>

#include "app/commands/command_names.hpp"
#include "attachments/caller_files.hpp"
#include "attachments/inputs.hpp"
#include "platform/try.hpp"

namespace tarn::attachments {

using namespace command_names;

void add_preparation_commands(command_registry::Registry& registry, PreparationCommands kind) {
    auto shared = std::make_shared<const PreparationCommands>(std::move(kind));
    registry.add_async(
        shared->prefix + "_from_path",
        [shared](Args args) -> boost::asio::awaitable<CommandResult> {
            TARN_CO_TRY(input, args.required<PrepareFileFromPathInput>("input"));
            TARN_CO_TRY(file, read_chosen_file(input.path, shared->max_bytes + 1, shared->no_name,
                                               shared->read_failure));
            co_return to_command_result(shared->prepare(args.app().paths(), file.name,
                                                        std::move(input.mime_type), input.source,
                                                        std::move(file.bytes)));
        });
    registry.add_async(shared->prefix + "_from_base64",
                       [shared](Args args) -> boost::asio::awaitable<CommandResult> {
                           TARN_CO_TRY(input, args.required<PrepareFileFromBase64Input>("input"));
                           TARN_CO_TRY(bytes, decode_caller_base64(input.data));
                           co_return to_command_result(shared->prepare(
                               args.app().paths(), input.filename, std::move(input.mime_type),
                               input.source, std::move(bytes)));
                       });
    registry.add_async(shared->prefix + "_from_bytes",
                       [shared](Args args) -> boost::asio::awaitable<CommandResult> {
                           TARN_CO_TRY(input, args.required<PrepareFileFromBytesInput>("input"));
                           std::string bytes(input.bytes.begin(), input.bytes.end());
                           co_return to_command_result(shared->prepare(
                               args.app().paths(), input.filename, std::move(input.mime_type),
                               input.source, std::move(bytes)));
                       });
}

} // namespace tarn::attachments
