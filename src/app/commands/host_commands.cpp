/*
 * Binds the host functions to command names and turns their answers into JSON. Quick answers are
 * synchronous commands, while opening a folder is a coroutine that moves its waiting off the
 * calling thread. The name list is a snapshot, so it must be built after the other commands are
 * registered.
 */
#include "app/commands/host_commands.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "app/commands/host.hpp"
#include "app/test_overrides.hpp"
#include "commands/command_names.hpp"

namespace tarn::app::commands {

using namespace tarn::commands::names;

void add_commands(tarn::commands::Registry& registry) {
    registry.add_sync("app_get_host_platform",
                      [](const Args&) -> CommandResult { return Json(app_get_host_platform()); });
    registry.add_sync("get_home_dir", [](const Args&) -> CommandResult {
        TARN_TRY(home, get_home_dir());
        return Json(std::move(home));
    });
    registry.add_async("app_reveal_path", [](Args args) -> boost::asio::awaitable<CommandResult> {
        // The blocking call may hold path by reference because the coroutine's frame keeps it
        // until the co_await ends.
        TARN_CO_TRY(path, args.required<std::string>("path"));
        // xdg-open may run for a while; wait for it on the blocking pool.
        TARN_CO_CHECK(
            co_await args.app().runtime().run_blocking([&path] { return app_reveal_path(path); }));
        co_return Json(nullptr);
    });
    registry.add_sync("interface_test_overrides",
                      [](const Args&) -> CommandResult { return test_overrides(); });
}

void add_command_list(tarn::commands::Registry& registry) {
    const std::string name = "app_list_commands";
    std::vector<std::string> names = registry.names();
    // This command is not registered yet, so its name is put in by hand at its sorted place, for
    // example between app_get_host_platform and app_reveal_path.
    names.insert(std::ranges::upper_bound(names, name), name);
    registry.add_sync(
        name, [list = Json(std::move(names))](const Args&) -> CommandResult { return list; });
}

} // namespace tarn::app::commands
