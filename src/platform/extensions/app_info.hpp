#pragma once

#include <string_view>

#include "platform/shell/app.hpp"

namespace tarn::platform::extensions {

// "plugin:app|version", "|name" and "|identifier": the application's own facts from its context.
class AppInfoPlugin final : public shell::Plugin {
public:
    std::string_view name() const override { return "app"; }
    bool handle(const shell::AppHandle& app, std::string_view command, shell::Invocation& call,
                const shell::ResolvedAccess& access) override;
};

} // namespace tarn::platform::extensions
