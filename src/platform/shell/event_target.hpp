#pragma once

#include <optional>
#include <string>

namespace tarn::platform::shell {

// Where an event goes: every listener, or the listeners tied to one window label.
struct EventTarget {
    std::optional<std::string> label;  // nullopt: any
};

}  // namespace tarn::platform::shell
