#pragma once

#include <string>

#include "platform/result.hpp"
#include "web/search_service/runtime.hpp"

// Creating, re-creating and starting the Web Search container.
namespace tarn::web::search_service {

// Creates the container anew; one that existed waits under a backup name until the new one is
// healthy and comes back (started again when it ran) when it is not.
Status replace_container(const WebSearchService& service, const std::string& runtime_bin);

// The managed service's start: "Web Search is already running." or "Web Search started.".
// Errors: the engine's required message for "Starting Web Search", "Web Search is not installed
// yet. Install latest first.", and those of detection and replacement.
Result<std::string> start_service(const WebSearchService& service);

} // namespace tarn::web::search_service
