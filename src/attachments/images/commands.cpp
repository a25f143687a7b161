/*
 * Registers the image commands, which prepare new attachments, read stored images back and read
 * images from a workspace. The prepare commands come from the general attachment handlers, filled
 * in with the image function, size limit and messages. Reading goes through read_stored_image or
 * read_workspace_image, each given a bound.
 */
#include "attachments/images/commands.hpp"

#include "attachments/commands.hpp"
#include "attachments/images/prepare_image.hpp"
#include "attachments/images/read_image.hpp"
#include "attachments/images/validate.hpp"
#include "attachments/inputs.hpp"
#include "commands/command_names.hpp"
#include "platform/try.hpp"
#include "policies/mount/state.hpp"

namespace tarn::attachments::images {

namespace {

using namespace commands::names;

// Makes one handler per bound, so preview and full read share the same code. The bound is captured
// by value because the handler runs after this function has returned.
commands::AsyncCommand read_stored_image_within(std::uint32_t bound) {
    return [bound](Args args) -> boost::asio::awaitable<CommandResult> {
        TARN_CO_TRY(storage_path, args.required<std::string>("storagePath"));
        co_return to_command_result(read_stored_image(storage_path, bound));
    };
}

} // namespace

void add_commands(commands::Registry& registry) {
    const auto image = attachments::preparation_commands({
        .prepare = prepare_image_attachment,
        .max_bytes = kMaxImageBytes,
        .no_name = kChooseImage,
        .read_failure = kImageReadFailure,
    });
    registry.add_async("attachment_prepare_image_file_from_path", image.from_path);
    registry.add_async("attachment_prepare_image_file_from_base64", image.from_base64);
    registry.add_async("attachment_prepare_image_file_from_bytes", image.from_bytes);
    registry.add_async("attachment_read_stored_image_preview",
                       read_stored_image_within(kPreviewBound));
    registry.add_async("attachment_read_stored_image", read_stored_image_within(kFullReadBound));
    registry.add_async(
        "attachment_read_image_file_from_path",
        [](Args args) -> boost::asio::awaitable<CommandResult> {
            TARN_CO_TRY(input, args.required<ReadImageFileFromPathInput>("input"));
            TARN_CO_TRY(policy, args.state<policies::mount::MountPolicyState>("mountPolicyState"));
            // The allowlist is fetched on each call, so the handler works with what the policy
            // state returns at that moment instead of a copy from registration.
            co_return to_command_result(read_workspace_image(
                input.path, input.workspace_root, policy->current_allowlist(), kFullReadBound));
        });
}

} // namespace tarn::attachments::images
