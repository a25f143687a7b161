/*
 * Shared helpers for plugins: one moves the call's payload into Args, so it works once per call;
 * the other settles the responder.
 */
#include "platform/extensions/plugin_call.hpp"

namespace tarn::platform::extensions {

Args plugin_args(const shell::AppHandle& app, shell::Invocation& call) {
    return Args(app, call.command, std::move(call.payload));
}

void answer(shell::Responder& responder, const Result<Json>& outcome) {
    if (outcome) {
        responder.resolve(*outcome);
    } else {
        responder.reject(Json(outcome.error()));
    }
}

} // namespace tarn::platform::extensions
