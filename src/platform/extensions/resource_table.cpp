#include "platform/extensions/resource_table.hpp"

namespace tarn::platform::extensions {

void ResourceTablePlugin::setup(const shell::AppHandle& app) {
    // Plugins are set up one after another on the main thread, so look-up and registration
    // cannot race.
    resources_ = app.state<ResourceTable>();
    if (!resources_) {
        resources_ = std::make_shared<ResourceTable>();
        app.manage(resources_);
    }
}

} // namespace tarn::platform::extensions
