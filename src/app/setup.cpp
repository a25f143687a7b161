#include "app/setup.hpp"

#include <fmt/format.h>

#include "app_log/app_log.hpp"
#include "app/shell.hpp"
#include "app/endpoints.hpp"
#include "platform/extensions/http.hpp"
#include "platform/extensions/updater.hpp"
#include "policies/mount/setup.hpp"
#include "platform/extensions/app_info.hpp"
#include "platform/extensions/deep_link.hpp"
#include "platform/extensions/dialog.hpp"
#include "platform/extensions/fs.hpp"
#include "platform/extensions/notification.hpp"
#include "platform/extensions/process.hpp"
#include "platform/extensions/resources.hpp"
#include "platform/extensions/shell.hpp"
#include "platform/shell/events.hpp"
#include "platform/shell/tray.hpp"
#include "database/write_gate/sync_runtime.hpp"
#include "jobs/folder_triggers/setup.hpp"
#include "jobs/scheduler/setup.hpp"
#include "turns/queue/commands.hpp"

namespace tarn {

namespace {

namespace shell = platform::shell;

constexpr const char* kTrayId = "main-tray";

Status create_tray(const shell::AppHandle& app) {
    auto menu = shell::TrayMenu::build({{std::string(app_shell::kTrayOpen), "Open Vesk Tarn"},
                                        shell::MenuEntry::separator(),
                                        {std::string(app_shell::kTrayQuit), "Quit Vesk Tarn"}});
    if (!menu) {
        return fail(fmt::format("Failed to build tray menu: {}", menu.error()));
    }
    auto visibility = app.state<app_shell::AppVisibilityState>();
    auto image = app_shell::tray_image();
    if (!image) {
        return fail(image.error());
    }
    auto tray = shell::TrayIcon::build(
        app, kTrayId, image->get(), "Vesk Tarn", std::move(*menu),
        [visibility](const shell::AppHandle& handle, std::string_view entry_id) {
            app_shell::on_tray_menu_event(*visibility, handle, entry_id);
        });
    if (!tray) {
        return fail(fmt::format("Failed to create tray icon: {}", tray.error()));
    }
    app.manage(std::move(*tray));
    return {};
}

}  // namespace

Status run_setup_hook(const shell::AppHandle& app) {
    auto log = app_log::init_app_logging(app.paths());
    if (!log) {
        return fail(log.error());
    }
    app.manage(std::move(*log));
    if (auto queue = turn_queue::manage_turn_queue(app); !queue) {
        return queue;
    }
    if (auto mount_policy = policies::mount::register_mount_policy(app); !mount_policy) {
        return mount_policy;
    }
    // Every gate starts closed; the interface opens them.
    auto sync = std::make_shared<sync_runtime::SyncRuntimeState>();
    app.manage(sync);
    jobs::scheduler::start_time_scheduler(app, sync);
    jobs::folder_triggers::start_folder_watcher(app, sync);
    return create_tray(app);
}

std::vector<std::unique_ptr<shell::Plugin>> make_shell_plugins() {
    std::vector<std::unique_ptr<shell::Plugin>> plugins;
    plugins.push_back(std::make_unique<shell::EventPlugin>());
    plugins.push_back(std::make_unique<platform::extensions::AppInfoPlugin>());
    plugins.push_back(std::make_unique<platform::extensions::DeepLinkPlugin>());
    plugins.push_back(std::make_unique<platform::extensions::HttpPlugin>());
    plugins.push_back(std::make_unique<platform::extensions::ShellPlugin>());
    plugins.push_back(std::make_unique<platform::extensions::FsPlugin>());
    plugins.push_back(std::make_unique<platform::extensions::DialogPlugin>());
    plugins.push_back(std::make_unique<platform::extensions::NotificationPlugin>());
    plugins.push_back(std::make_unique<platform::extensions::ProcessPlugin>());
    plugins.push_back(std::make_unique<platform::extensions::UpdaterPlugin>(
        platform::extensions::UpdaterOptions{endpoints::test_override(endpoints::kUpdateFeed)}));
    plugins.push_back(std::make_unique<platform::extensions::ResourcesPlugin>());
    return plugins;
}

}  // namespace tarn
