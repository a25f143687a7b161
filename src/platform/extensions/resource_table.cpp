#include "platform/extensions/resource_table.hpp"

namespace tarn::platform::extensions {

std::shared_ptr<ResourceTable> shared_resources(const shell::AppHandle& app) {
    // Plugins are set up one after another on the main thread, so look-up and registration
    // cannot race.
    if (auto table = app.state<ResourceTable>()) {
        return table;
    }
    auto table = std::make_shared<ResourceTable>();
    app.manage(table);
    return table;
}

} // namespace tarn::platform::extensions
