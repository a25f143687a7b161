#pragma once

#include <string_view>

#include "platform/shell/app.hpp"
#include "semantic/records.hpp"

// The Semantic Search service's progress events and its one cancel flag.
namespace tarn::semantic::index {

// Sends "managed-service:progress" {service_id "semantic-search", stage, progress clamped into
// 0..1, message} to every window.
void emit_progress(const platform::shell::AppHandle& app, std::string_view stage,
                   std::string_view message, double fraction);

void request_cancel();
void clear_cancel();
bool cancel_requested();
// Nothing while the flag is clear, else cancelled "Search update stopped.".
SemanticResult<void> check_cancelled();

} // namespace tarn::semantic::index
