/*
 * Supplies the parts the application is put together from: the plugin list, builder steps that
 * register states, window handling and command routing, and a hook that starts the services on the
 * application handle. The builder steps come first, because the hook relies on what they
 * registered. The visibility state made in add_window_glue links the two: the window handler
 * captures it, and create_tray later fetches it through the handle, so the tray's quit entry
 * changes how close requests are answered.
 */
#include "app/setup.hpp"

#include <fmt/format.h>

#include "app/commands/table.hpp"
#include "app/proxy_rules_refresh.hpp"
#include "app/resources.hpp"
#include "app/shell.hpp"
#include "app_log/setup.hpp"
#include "attachments/storage.hpp"
#include "bots/setup.hpp"
#include "channels/setup.hpp"
#include "containers/runtime/setup.hpp"
#include "context_saver/setup.hpp"
#include "database/sessions/setup.hpp"
#include "database/write_gate/sync_runtime.hpp"
#include "jobs/folder_triggers/setup.hpp"
#include "jobs/scheduler/setup.hpp"
#include "local_ai/startup.hpp"
#include "mcp/client/setup.hpp"
#include "mcp/server/setup.hpp"
#include "models/downloads/setup.hpp"
#include "platform/extensions/app_info.hpp"
#include "platform/extensions/deep_link.hpp"
#include "platform/extensions/dialog.hpp"
#include "platform/extensions/fs.hpp"
#include "platform/extensions/http.hpp"
#include "platform/extensions/notification.hpp"
#include "platform/extensions/process.hpp"
#include "platform/extensions/resources.hpp"
#include "platform/extensions/shell.hpp"
#include "platform/extensions/updater.hpp"
#include "platform/extensions/window.hpp"
#include "platform/shell/events.hpp"
#include "platform/shell/tray.hpp"
#include "platform/try.hpp"
#include "policies/mount/setup.hpp"
#include "policies/network/setup.hpp"
#include "policies/senders/setup.hpp"
#include "product/endpoints.hpp"
#include "remote/relay/setup.hpp"
#include "remote/direct/setup.hpp"
#include "remote/pairing/setup.hpp"
#include "shell_sessions/setup.hpp"
#include "sync/auth/sync_secrets.hpp"
#include "turns/queue/setup.hpp"
#include "workspace/workspace.hpp"

namespace tarn::app {

namespace {

namespace shell = platform::shell;

constexpr const char* kTrayId = "main-tray";

// Builds the menu, the image and the icon in that order and returns at the first failure, so an
// icon is stored only when all its parts exist. The entry ids are the constants that
// on_tray_menu_event compares, so a new entry here needs a branch there too.
Status create_tray(const shell::AppHandle& app) {
    auto menu = shell::TrayMenu::build({{std::string(kTrayOpen), "Open Vesk Tarn"},
                                        shell::MenuEntry::separator(),
                                        {std::string(kTrayQuit), "Quit Vesk Tarn"}});
    if (!menu) {
        return fail(fmt::format("Failed to build tray menu: {}", menu.error()));
    }
    // add_window_glue must have registered this state before the hook runs, since the menu
    // callback dereferences it without a test.
    auto visibility = app.state<AppVisibilityState>();
    TARN_TRY(image, tray_image());
    auto tray = shell::TrayIcon::build(
        app, kTrayId, image.get(), "Vesk Tarn", std::move(*menu),
        [visibility](const shell::AppHandle& handle, std::string_view entry_id) {
            on_tray_menu_event(*visibility, handle, entry_id);
        });
    if (!tray) {
        return fail(fmt::format("Failed to create tray icon: {}", tray.error()));
    }
    // Hands ownership of the icon to the application; kept as a local it would be destroyed when
    // this function returns.
    app.manage(std::move(*tray));
    return {};
}

} // namespace

Status run_setup_hook(const shell::AppHandle& app) {
    // A step under TARN_CHECK ends the hook with its error, and nothing below it is started, the
    // tray included. The other steps report nothing back to the hook.
    TARN_CHECK(app_log::manage_app_log(app));
    remote::relay::manage_relay_state(app);
    bots::register_bot_manager(app);
    TARN_CHECK(turns::queue::manage_turn_queue(app));
    attachments::remove_unfinished_copies(app.paths());
    TARN_CHECK(policies::mount::register_mount_policy(app));
    TARN_CHECK(policies::network::register_network_guard(app, network_guard_bundle_json()));
    policies::senders::register_sender_policy(app);
    containers::runtime::register_container_runtime(app);
    connect_proxy_rules_refresh(app);
    // Every gate starts closed; the interface opens them.
    auto sync = std::make_shared<database::write_gate::SyncRuntimeState>();
    // The scheduler, the folder watcher and the channels below receive this same pointer, so they
    // share one set of gates with whoever fetches the managed state. Giving one of them its own
    // object would cut it off from the interface's changes.
    app.manage(sync);
    jobs::scheduler::start_time_scheduler(app, sync);
    jobs::folder_triggers::start_folder_watcher(app, sync);
    channels::start_channels(app, sync);
    shell_sessions::register_shell_services(app);
    context_saver::manage_context_saver(app);
    // Nothing is known of the login state until the first load.
    app.manage(std::make_shared<sync::auth::AuthStateStore>());
    mcp::server::manage_local_mcp_server(app);
    local_ai::spawn_start_local_ai_service_on_app_start(app);
    mcp::client::manage_mcp_client(app);
    models::downloads::manage_download_registry(app);
    // The tray's result becomes the hook's result, so a tray failure is returned after the
    // services above have already been started.
    return create_tray(app);
}

void add_window_glue(shell::Builder& builder) {
    // One object goes both to the managed states and to the window callback; the callback's own
    // copy of the pointer keeps the flag valid for as long as the callback exists.
    auto visibility = std::make_shared<AppVisibilityState>();
    builder.single_instance([](const shell::AppHandle& app, std::vector<std::string> args,
                               std::string) { on_second_instance(app, args); });
    builder.manage(visibility);
    builder.on_window_event([visibility](shell::Window& window, shell::WindowEvent& event) {
        on_window_event(*visibility, window, event);
    });
}

void manage_early_states(shell::Builder& builder) {
    remote::relay::manage_relay_activity(builder);
    remote::direct::manage_direct_link(builder);
    builder.manage(std::make_shared<workspace::WorkspaceState>());
    database::sessions::manage_session_manager(builder);
    remote::pairing::manage_pairing(builder);
}

void add_command_handler(shell::Builder& builder) {
    // The command table is built once, here, and the handler holds it by shared pointer, so every
    // call goes to the same registry and copying the handler does not copy the table.
    auto registry = std::make_shared<tarn::commands::Registry>(commands::build_command_registry());
    builder.invoke_handler([registry](const shell::AppHandle& app, shell::Invocation& call) {
        return registry->handle(app, call);
    });
}

std::vector<std::unique_ptr<shell::Plugin>> make_shell_plugins() {
    std::vector<std::unique_ptr<shell::Plugin>> plugins;
    plugins.push_back(std::make_unique<shell::EventPlugin>());
    plugins.push_back(std::make_unique<platform::extensions::AppInfoPlugin>());
    // on_second_instance looks this plugin up to pass on the arguments of a second launch; without
    // it a second launch would only bring the window back.
    plugins.push_back(std::make_unique<platform::extensions::DeepLinkPlugin>());
    plugins.push_back(std::make_unique<platform::extensions::HttpPlugin>());
    plugins.push_back(std::make_unique<platform::extensions::ShellPlugin>());
    plugins.push_back(std::make_unique<platform::extensions::FsPlugin>());
    plugins.push_back(std::make_unique<platform::extensions::DialogPlugin>());
    plugins.push_back(std::make_unique<platform::extensions::NotificationPlugin>());
    plugins.push_back(std::make_unique<platform::extensions::ProcessPlugin>());
    plugins.push_back(std::make_unique<platform::extensions::WindowPlugin>());
    // Both overrides are read once, while the list is being made, so changing the environment
    // afterwards does not reach the updater's options.
    plugins.push_back(
        std::make_unique<platform::extensions::UpdaterPlugin>(platform::extensions::UpdaterOptions{
            .endpoint_override = product::test_override(product::kUpdateFeed),
            .public_key_override = product::test_override(product::kUpdateKeyVariable)}));
    plugins.push_back(std::make_unique<platform::extensions::ResourcesPlugin>());
    return plugins;
}

} // namespace tarn::app
