#pragma once

#include <string_view>

#include "platform/shell/app.hpp"

namespace tarn::platform::extensions {

// "plugin:window|show", "|unminimize" and "|set_focus": bring the calling page's window to the
// user, as a click on one of its desktop alerts asks.
class WindowPlugin final : public shell::Plugin {
public:
    std::string_view name() const override { return "window"; }
    bool handle(const shell::AppHandle& app, std::string_view command, shell::Invocation& call,
                const shell::ResolvedAccess& access) override;
};

} // namespace tarn::platform::extensions
