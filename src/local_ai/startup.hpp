#pragma once

#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "local_ai/managed_service_info.hpp"
#include "platform/result.hpp"
#include "platform/shell/app.hpp"

// Starting our llama.cpp server at launch when it is installed, has models and the user's saved
// wish in `managed_services` allows it. Every outcome is only logged.
namespace tarn::local_ai {

// Whether a database error says the table or one of its two columns does not exist yet.
bool managed_services_table_is_unavailable(std::string_view error);

// No row, or no such table, is a start; `autostart` 0 or a `desired_state` other than "running"
// is not. Error: "Failed to read startup state for managed local AI service {id}: {cause}".
Result<bool> should_start_managed_local_ai_on_app_start(const platform::shell::AppHandle& app,
                                                        LocalAIProviderType kind);

boost::asio::awaitable<void> start_local_ai_service_if_ready(platform::shell::AppHandle app,
                                                             LocalAIProviderType kind);

// Uninstalls the kind's runtime and deletes its pid file; models and settings stay. Errors:
// "Failed to remove MLX runtime: {cause}", "Failed to remove local AI runtime: {cause}", or the
// Ollama payload's.
Status remove_local_ai_runtime_for_provider(LocalAIProviderType kind);

// Spawns the one-shot autostart task and returns at once.
void spawn_start_local_ai_service_on_app_start(const platform::shell::AppHandle& app);

} // namespace tarn::local_ai
