#include "attachments/commands.hpp"

#include "attachments/storage.hpp"
#include "commands/command_names.hpp"

namespace tarn::attachments {

using namespace commands::names;

void add_commands(commands::Registry& registry) {
    registry.add_async("attachment_delete_stored_file",
                       [](Args args) -> boost::asio::awaitable<CommandResult> {
                           TARN_CO_TRY(storage_path, args.required<std::string>("storagePath"));
                           TARN_CO_CHECK(delete_stored_file(args.app().paths(), storage_path));
                           co_return Json(nullptr);
                       });
}

} // namespace tarn::attachments
