/*
 * Answers three commands with facts from the application's context, keeping no state of its own.
 */
#include "platform/extensions/app_info.hpp"

namespace tarn::platform::extensions {

bool AppInfoPlugin::handle(const shell::AppHandle& app, std::string_view command,
                           shell::Invocation& call, const shell::ResolvedAccess&) {
    const shell::Context& context = app.context();
    if (command == "version") {
        call.responder.resolve(Json(context.version));
    } else if (command == "name") {
        call.responder.resolve(Json(context.product_name));
    } else if (command == "identifier") {
        call.responder.resolve(Json(context.identifier));
    } else {
        // The responder is still untouched here, so false means the call is unanswered and true
        // means it has been resolved.
        return false;
    }
    return true;
}

} // namespace tarn::platform::extensions
