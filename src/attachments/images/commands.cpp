#include "attachments/images/commands.hpp"

#include "app/commands/command_names.hpp"
#include "attachments/images/prepare_image.hpp"
#include "attachments/images/read_image.hpp"
#include "attachments/images/validate.hpp"
#include "attachments/inputs.hpp"
#include "attachments/preparation_commands.hpp"
#include "platform/try.hpp"
#include "policies/mount/state.hpp"

namespace tarn::attachments::images {

namespace {

using namespace command_names;

void add_stored_image_read(command_registry::Registry& registry, std::string name,
                           std::uint32_t bound) {
    registry.add_async(std::move(name),
                       [bound](Args args) -> boost::asio::awaitable<CommandResult> {
                           TARN_CO_TRY(storage_path, args.required<std::string>("storagePath"));
                           co_return to_command_result(read_stored_image(storage_path, bound));
                       });
}

} // namespace

void add_commands(command_registry::Registry& registry) {
    add_preparation_commands(registry, {.prefix = "attachment_prepare_image_file",
                                        .prepare = prepare_image_attachment,
                                        .max_bytes = kMaxImageBytes,
                                        .no_name = kChooseImage,
                                        .read_failure = kImageReadFailure});
    add_stored_image_read(registry, "attachment_read_stored_image_preview", kPreviewBound);
    add_stored_image_read(registry, "attachment_read_stored_image", kFullReadBound);
    registry.add_async(
        "attachment_read_image_file_from_path",
        [](Args args) -> boost::asio::awaitable<CommandResult> {
            TARN_CO_TRY(input, args.required<ReadImageFileFromPathInput>("input"));
            TARN_CO_TRY(policy, args.state<policies::mount::MountPolicyState>("mountPolicyState"));
            co_return to_command_result(read_workspace_image(
                input.path, input.workspace_root, policy->current_allowlist(), kFullReadBound));
        });
}

} // namespace tarn::attachments::images
