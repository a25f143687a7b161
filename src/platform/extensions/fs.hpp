#pragma once

#include <string>
#include <string_view>

#include "platform/extensions/resource_table.hpp"
#include "platform/shell/app.hpp"

namespace tarn::platform::extensions {

// The bytes as the JSON text of an array of numbers.
std::string bytes_json_text(std::string_view bytes);

// "plugin:fs|…": files and folders inside the fs scope (the home folder). Every command runs on
// the blocking pool; open files and line readers are held in the shared resource table.
class FsPlugin final : public ResourceTablePlugin {
public:
    std::string_view name() const override { return "fs"; }
    bool handle(const shell::AppHandle& app, std::string_view command, shell::Invocation& call,
                const shell::ResolvedAccess& access) override;
};

} // namespace tarn::platform::extensions
