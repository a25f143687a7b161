#pragma once

#include <string_view>

#include "platform/result.hpp"
#include "platform/shell/app.hpp"

namespace tarn::platform::extensions {

// Only web, mail and phone links may leave the application: an http or https URL with a host,
// or a mailto or tel URL. Anything else (files, scripts, relative paths) is refused.
Status check_openable_url(std::string_view url);

// "plugin:shell|open" {path, with?}: hands an openable URL to the desktop's default handler.
class ShellPlugin final : public shell::Plugin {
public:
    std::string_view name() const override { return "shell"; }
    bool handle(const shell::AppHandle& app, std::string_view command, shell::Invocation& call,
                const shell::ResolvedAccess& access) override;
};

} // namespace tarn::platform::extensions
