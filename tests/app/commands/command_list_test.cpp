#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/commands/host_commands.hpp"
#include "app/commands/table.hpp"
#include "commands/registry.hpp"
#include "support/command_harness.hpp"

namespace tarn::app::commands {
namespace {

using tarn::commands::Args;
using tarn::commands::CommandResult;
using tarn::commands::Registry;
using testing::CommandHarness;

// The commands the interface calls by name. A registration that goes missing, or a name that
// changes, breaks the interface's calls without a compile error: this list is what catches it.
constexpr std::array kInterfaceCommands = {
    "app_configure_provider",
    "app_db_prepare",
    "app_get_host_platform",
    "app_get_log_path",
    "app_list_providers",
    "app_log_event",
    "app_reveal_path",
    "attachment_delete_stored_file",
    "attachment_prepare_image_file_from_base64",
    "attachment_prepare_image_file_from_bytes",
    "attachment_prepare_image_file_from_path",
    "attachment_prepare_text_file_from_base64",
    "attachment_prepare_text_file_from_bytes",
    "attachment_prepare_text_file_from_path",
    "attachment_read_image_file_from_path",
    "attachment_read_stored_image",
    "attachment_read_stored_image_preview",
    "attachment_read_stored_text",
    "bind_bot_channel",
    "bot_has_pending_user_prompt",
    "cancel_model_download",
    "cancel_shell_session",
    "chat_history_fetch",
    "chat_history_reindex",
    "chat_history_search",
    "chat_ollama",
    "checkpoint_turn_files",
    "classify_managed_local_text",
    "complete_bot_processing",
    "computer_use_install_or_update",
    "computer_use_start_daemon",
    "computer_use_status",
    "computer_use_stop_daemon",
    "computer_use_uninstall",
    "connect_channel",
    "container_edit_file",
    "container_exec",
    "container_grep",
    "container_read_file",
    "container_web_fetch",
    "container_web_search",
    "container_write_file",
    "context_saver_get_status",
    "context_saver_install_or_update",
    "context_scout_collect_files",
    "context_scout_scan",
    "control_local_ai",
    "control_managed_service",
    "create_bot",
    "data_protection_redact_text",
    "data_protection_status",
    "delete_bot",
    "delete_managed_chat_workspace",
    "dequeue_bot_prompt",
    "detect_container_runtime",
    "detect_container_runtime_status",
    "detect_local_ai",
    "disconnect_channel",
    "enqueue_bot_prompt",
    "ensure_managed_chat_workspace",
    "extension_delete_secrets",
    "extension_load_secrets",
    "extension_save_secrets",
    "extension_semantic_search_clear",
    "extension_semantic_search_delete",
    "extension_semantic_search_delete_extension",
    "extension_semantic_search_search",
    "extension_semantic_search_upsert",
    "extension_verify_package_trust",
    "get_bot",
    "get_home_dir",
    "get_local_ai_runtime_settings",
    "get_managed_local_model_status",
    "get_managed_service_snapshot",
    "get_mount_allowlist",
    "get_network_guard_config",
    "get_sender_group_policy",
    "get_workspace",
    "install_local_ai",
    "list_bots",
    "list_channels",
    "list_local_ai_models",
    "list_managed_local_ai_services",
    "list_managed_service_descriptors",
    "list_managed_services",
    "list_ollama_models",
    "mcp_call_tool",
    "mcp_connect",
    "mcp_delete_server_env_secrets",
    "mcp_delete_server_secrets",
    "mcp_disconnect",
    "mcp_get_local_server_info",
    "mcp_list_servers",
    "mcp_list_tools",
    "mcp_load_server_env_secrets",
    "mcp_load_server_secrets",
    "mcp_remove_pending_approval",
    "mcp_save_server_env_secrets",
    "mcp_save_server_secrets",
    "mcp_upsert_pending_approval",
    "pause_model_download",
    "playbook_scheduler_refresh",
    "pull_local_ai_model",
    "purge_bot_goal_prompts",
    "refresh_network_guard_bundle",
    "remote_direct_client_close",
    "remote_direct_client_connect",
    "remote_direct_client_send",
    "remote_direct_host_addresses",
    "remote_direct_host_close",
    "remote_direct_host_send",
    "remote_direct_host_start",
    "remote_direct_host_status",
    "remote_direct_host_stop",
    "remote_relay_connect",
    "remote_relay_disconnect",
    "remote_relay_send",
    "remote_relay_wake",
    "remote_set_relay_activity_enabled",
    "remove_local_ai_model",
    "repair_local_ai",
    "restart_local_ai",
    "restore_bot",
    "restore_turn_checkpoint",
    "resume_model_download",
    "sandbox_toolchain_credentials",
    "scheduled_job_dispatch_now",
    "scheduled_jobs_refresh",
    "semantic_history_search_freshness",
    "semantic_memory_search",
    "semantic_memory_search_reindex",
    "send_channel_approval_request",
    "send_channel_message",
    "send_channel_typing",
    "set_bot_error",
    "set_local_ai_runtime_settings",
    "set_mount_allowlist",
    "set_network_guard_config",
    "set_sender_group_policy",
    "set_workspace",
    "skills_catalog_get_detail",
    "skills_catalog_get_provider_auth",
    "skills_catalog_get_source_detail",
    "skills_catalog_get_sources",
    "skills_catalog_list_source_skills",
    "skills_catalog_refresh",
    "skills_catalog_refresh_source_skills",
    "skills_catalog_remove_provider_api_key",
    "skills_catalog_remove_source",
    "skills_catalog_save_provider_api_key",
    "skills_catalog_save_source",
    "skills_catalog_search",
    "skills_disable_installed",
    "skills_enable_installed",
    "skills_get_installed_detail",
    "skills_get_update_status",
    "skills_install_from_catalog",
    "skills_list_installed",
    "skills_list_installed_files",
    "skills_open_installed_folder",
    "skills_read_bundle_from_dir",
    "skills_read_installed_file",
    "skills_remove_installed_skill",
    "skills_update_installed",
    "skills_write_bundle_to_personal_library",
    "sqlite_close",
    "sqlite_execute",
    "sqlite_open",
    "sqlite_select",
    "start_bot",
    "start_container",
    "start_local_ai",
    "start_managed_local_model_download",
    "start_model_download",
    "stop_bot",
    "stop_container",
    "stop_local_ai",
    "sync_apply_manifest",
    "sync_clear_all_queued_changes",
    "sync_clear_auth_state",
    "sync_clear_queued_changes",
    "sync_collect_snapshot",
    "sync_get_last_pulled_cursor",
    "sync_get_queued_change_status",
    "sync_get_queued_changes",
    "sync_has_queued_changes",
    "sync_load_auth_state",
    "sync_save_auth_state",
    "sync_set_background_work_enabled",
    "sync_set_database_ready",
    "sync_set_database_write_pause",
    "sync_set_last_pulled_cursor",
    "tool_edit_file",
    "tool_enrich_search_lens_sources",
    "tool_glob",
    "tool_grep",
    "tool_install_mcp_server_from_github",
    "tool_install_skill_from_github",
    "tool_pdf_parse",
    "tool_read_file",
    "tool_shell",
    "tool_shell_job_kill",
    "tool_shell_job_output",
    "tool_uninstall_mcp_server",
    "tool_web_fetch",
    "tool_web_search",
    "tool_write_file",
    "trellin_cancel_pairing",
    "trellin_create_pairing_request",
    "trellin_detect_runtime",
    "trellin_finish_pairing",
    "turn_checkpoint_file_count",
    "turn_queue_ack",
    "turn_queue_begin",
    "turn_queue_cancel_steer",
    "turn_queue_delete",
    "turn_queue_drain_steers",
    "turn_queue_finish",
    "turn_queue_peek",
    "turn_queue_promote",
    "turn_queue_snapshot",
    "turn_queue_snapshots",
    "turn_queue_submit",
    "turn_queue_update",
    "update_bot_config",
    "workspace_git_summary",
    "workspace_path_status",
};

// Registered beside those: the command list itself, the window's secret store, and the rest of
// what the interface and its tests reach.
constexpr std::array kFurtherCommands = {
    "app_list_commands",
    "app_log_events",
    "extension_read_package",
    "extension_read_package_folder",
    "interface_test_overrides",
    "logout_whatsapp_channel",
    "remote_direct_host_real_path",
    "remote_direct_host_trust",
    "secret_delete",
    "secret_load",
    "secret_save",
    "sync_get_object_cursor",
    "sync_record_object",
};

std::vector<std::string> listed(const CommandHarness& harness, const Registry& registry) {
    auto answer = harness.call(registry, "app_list_commands");
    EXPECT_TRUE(answer.ok) << answer.value.dump();
    return answer.value.get<std::vector<std::string>>();
}

TEST(CommandList, NamesEveryCommandOfTheTableItselfIncluded) {
    CommandHarness harness;
    const Registry table = app::commands::build_command_registry();
    const std::vector<std::string> names = listed(harness, table);
    EXPECT_EQ(names, table.names());
    EXPECT_EQ(names.size(), table.size());
    for (const char* name :
         {"app_list_commands", "app_log_event", "tool_read_file", "tool_shell"}) {
        EXPECT_TRUE(std::ranges::binary_search(names, std::string(name))) << name;
    }
}

TEST(CommandList, TheTableRegistersExactlyTheCommandsTheInterfaceCalls) {
    std::vector<std::string> expected(kInterfaceCommands.begin(), kInterfaceCommands.end());
    expected.insert(expected.end(), kFurtherCommands.begin(), kFurtherCommands.end());
    std::ranges::sort(expected);
    const std::vector<std::string> registered = app::commands::build_command_registry().names();
    std::vector<std::string> missing;
    std::vector<std::string> unexpected;
    std::ranges::set_difference(expected, registered, std::back_inserter(missing));
    std::ranges::set_difference(registered, expected, std::back_inserter(unexpected));
    EXPECT_EQ(kInterfaceCommands.size(), 227u);
    EXPECT_EQ(missing, std::vector<std::string>{});
    EXPECT_EQ(unexpected, std::vector<std::string>{});
}

TEST(CommandList, ANameIsRegisteredOnce) {
    Registry registry;
    registry.add_sync("alpha_scan", [](const Args&) -> CommandResult { return Json(1); });
    EXPECT_THROW(registry.add_async("alpha_scan",
                                    [](Args) -> boost::asio::awaitable<CommandResult> {
                                        co_return Json(2);
                                    }),
                 std::logic_error);
    CommandHarness harness;
    EXPECT_EQ(harness.call(registry, "alpha_scan").value, 1);
}

TEST(CommandList, ListsSortedNamesWithoutRunningAnyCommand) {
    CommandHarness harness;
    Registry registry;
    std::atomic<int> runs{0};
    for (const char* name : {"zeta_list", "alpha_scan", "b_optional_only"}) {
        registry.add_sync(name, [&runs](const Args&) -> CommandResult {
            ++runs;
            return Json(nullptr);
        });
    }
    add_command_list(registry);
    EXPECT_EQ(listed(harness, registry),
              (std::vector<std::string>{"alpha_scan", "app_list_commands", "b_optional_only",
                                        "zeta_list"}));
    EXPECT_EQ(runs.load(), 0);
}

} // namespace
} // namespace tarn::app::commands
