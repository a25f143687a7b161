#include "bots/setup.hpp"

#include "bots/state.hpp"
#include "policies/mount/workspace_root.hpp"

namespace tarn::bots {

void register_bot_manager(const platform::shell::AppHandle& app) {
    auto on_update = [app](const BotUpdateEvent& event) {
        app.emit(kBotUpdateEvent, json::write(event));
    };
    app.manage(std::make_shared<BotManager>(app.runtime().executor(),
                                            policies::mount::managed_workspace_root(app.paths()),
                                            std::move(on_update)));
}

} // namespace tarn::bots
