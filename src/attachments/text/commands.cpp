#include "attachments/text/commands.hpp"

#include "app/commands/command_names.hpp"
#include "attachments/preparation_commands.hpp"
#include "attachments/text/prepare_text.hpp"

namespace tarn::attachments::text {

using namespace command_names;

void add_commands(command_registry::Registry& registry) {
    add_preparation_commands(registry, {.prefix = "attachment_prepare_text_file",
                                        .prepare = prepare_text_attachment,
                                        .max_bytes = kMaxTextBytes,
                                        .no_name = kChooseTextFile,
                                        .read_failure = kTextReadFailure});
    registry.add_async("attachment_read_stored_text",
                       [](Args args) -> boost::asio::awaitable<CommandResult> {
                           TARN_CO_TRY(storage_path, args.required<std::string>("storagePath"));
                           TARN_CO_TRY(text, read_stored_text(storage_path));
                           co_return Json(std::move(text));
                       });
}

} // namespace tarn::attachments::text
