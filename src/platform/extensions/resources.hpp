#pragma once

#include <string_view>

#include "platform/extensions/resource_table.hpp"
#include "platform/shell/app.hpp"

namespace tarn::platform::extensions {

// "plugin:resources|close" {rid}: releases a resource of the shared table, such as an open file.
class ResourcesPlugin final : public ResourceTablePlugin {
public:
    std::string_view name() const override { return "resources"; }
    bool handle(const shell::AppHandle& app, std::string_view command, shell::Invocation& call,
                const shell::ResolvedAccess& access) override;
};

} // namespace tarn::platform::extensions
