#pragma once

#include <string_view>

#include "platform/shell/app.hpp"

namespace tarn::platform::extensions {

// "plugin:dialog|open", "save", "message", "ask" and "confirm": native GTK dialogs over the
// calling window, answered when the user closes them; the event loop never waits for them.
class DialogPlugin final : public shell::Plugin {
public:
    std::string_view name() const override { return "dialog"; }
    bool handle(const shell::AppHandle& app, std::string_view command, shell::Invocation& call,
                const shell::ResolvedAccess& access) override;
};

} // namespace tarn::platform::extensions
