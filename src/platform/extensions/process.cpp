#include "platform/extensions/process.hpp"

#include <gio/gio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include <fmt/format.h>

#include "platform/extensions/plugin_call.hpp"
#include "platform/extensions/update_install.hpp"
#include "platform/extensions/update_start.hpp"
#include "platform/process/command_line.hpp"

namespace tarn::platform::extensions {

namespace {

// Read before anything can replace the file: an installed update takes the program's name, and
// the restart runs what now has that name, not the replaced file that /proc/self/exe keeps.
const std::filesystem::path started_program = running_executable();

} // namespace

void ProcessPlugin::setup(const shell::AppHandle& app) {
    app.manage(restart_);
}

bool ProcessPlugin::handle(const shell::AppHandle& app, std::string_view command,
                           shell::Invocation& call, const shell::ResolvedAccess&) {
    if (command == "exit") {
        auto code = plugin_args(app, call).optional<int>("code");
        if (!code) {
            call.responder.reject(Json(code.error()));
            return true;
        }
        call.responder.resolve(nullptr);
        app.exit(code->value_or(0));
        return true;
    }
    if (command == "restart") {
        restart_->requested = true;
        call.responder.resolve(nullptr);
        app.exit(0);
        return true;
    }
    return false;
}

Status restart_process() {
    auto args = process::own_command_line();
    if (args.empty()) {
        return fail("Failed to restart: this process's arguments cannot be read");
    }
    // The single-instance name lives on the shared session-bus connection; drop it now rather
    // than when exec closes the socket, so the new run does not find the old one still there.
    if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
        g_dbus_connection_flush_sync(bus, nullptr, nullptr);
        g_dbus_connection_close_sync(bus, nullptr, nullptr);
        g_object_unref(bus);
    }
    // An update installed since this run started is watched until it reports its start.
    if (!started_program.empty() && std::filesystem::exists(previous_program(started_program))) {
        return restart_into_watched_update(started_program, args);
    }
    std::vector<char*> argv;
    for (auto& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    ::execv(started_program.empty() ? "/proc/self/exe" : started_program.c_str(), argv.data());
    return fail(fmt::format("Failed to restart: {}", std::strerror(errno)));
}

} // namespace tarn::platform::extensions
