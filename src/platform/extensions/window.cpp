/*
 * Maps a command name to a window method, runs it on the window whose label the call carries, and
 * answers the call through its responder.
 */
#include "platform/extensions/window.hpp"

#include <fmt/format.h>

#include "platform/shell/window.hpp"

namespace tarn::platform::extensions {

namespace {

using WindowStep = Status (shell::Window::*)();

WindowStep step_of(std::string_view command) {
    if (command == "show") {
        return &shell::Window::show;
    }
    if (command == "unminimize") {
        return &shell::Window::unminimize;
    }
    if (command == "set_focus") {
        return &shell::Window::set_focus;
    }
    return nullptr;
}

} // namespace

// False means the command is not one of these three and the call was left unanswered. True means
// it was answered here, by one resolve or one reject, even when the window is missing or the step
// failed.
bool WindowPlugin::handle(const shell::AppHandle& app, std::string_view command,
                          shell::Invocation& call, const shell::ResolvedAccess&) {
    const WindowStep step = step_of(command);
    if (step == nullptr) {
        return false;
    }
    shell::Window* window = app.window(call.window_label);
    if (window == nullptr) {
        call.responder.reject(Json(fmt::format("window not found: {}", call.window_label)));
        return true;
    }
    if (auto done = (window->*step)(); !done) {
        call.responder.reject(Json(done.error()));
        return true;
    }
    call.responder.resolve(Json(nullptr));
    return true;
}

} // namespace tarn::platform::extensions
