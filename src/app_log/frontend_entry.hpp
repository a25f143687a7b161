#pragma once

#include "platform/json/json.hpp"

#include <optional>
#include <string>

namespace tarn::app_log {

// One entry sent by the interface through `app_log_event`.
struct FrontendAppLogEntry {
    std::string level;
    std::string target;
    std::string event;
    std::string message;
    std::optional<Json> context;
};

} // namespace tarn::app_log
