/*
 * Registers the commands for text attachments. The three preparing commands come from one shared
 * description of the text kind, so they apply the same checks and limit; reading a stored copy
 * back is a command of its own.
 */
#include "attachments/text/commands.hpp"

#include "attachments/commands.hpp"
#include "attachments/text/prepare_text.hpp"
#include "commands/command_names.hpp"

namespace tarn::attachments::text {

using namespace commands::names;

void add_commands(commands::Registry& registry) {
    // max_bytes must match the limit that prepare_text_attachment enforces, since reading from a
    // path uses it to decide how much to fetch.
    const auto text = attachments::preparation_commands({
        .prepare = prepare_text_attachment,
        .max_bytes = kMaxTextBytes,
        .no_name = kChooseTextFile,
        .read_failure = kTextReadFailure,
    });
    registry.add_async("attachment_prepare_text_file_from_path", text.from_path);
    registry.add_async("attachment_prepare_text_file_from_base64", text.from_base64);
    registry.add_async("attachment_prepare_text_file_from_bytes", text.from_bytes);
    registry.add_async("attachment_read_stored_text",
                       [](Args args) -> boost::asio::awaitable<CommandResult> {
                           // The argument is the storagePath of a prepared attachment's record.
                           TARN_CO_TRY(storage_path, args.required<std::string>("storagePath"));
                           TARN_CO_TRY(text, read_stored_text(storage_path));
                           co_return Json(std::move(text));
                       });
}

} // namespace tarn::attachments::text
