/*
 * Lets the page release a resource by its number. The table pointer comes from the inherited
 * setup, which must run before handle.
 */
#include "platform/extensions/resources.hpp"

#include <fmt/format.h>

#include "platform/extensions/plugin_call.hpp"

namespace tarn::platform::extensions {

bool ResourcesPlugin::handle(const shell::AppHandle& app, std::string_view command,
                             shell::Invocation& call, const shell::ResolvedAccess&) {
    if (command != "close") {
        return false;
    }
    auto rid = plugin_args(app, call).required<ResourceTable::Rid>("rid");
    if (!rid) {
        call.responder.reject(Json(rid.error()));
    } else if (!resources_->close(*rid)) {
        // Closing the same id twice ends here the second time, because the first close erased the
        // entry.
        call.responder.reject(Json(fmt::format("no resource has the id {}", *rid)));
    } else {
        call.responder.resolve(nullptr);
    }
    return true;
}

} // namespace tarn::platform::extensions
