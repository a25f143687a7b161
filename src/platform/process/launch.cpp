#include "platform/process/launch.hpp"

#include <glib.h>

#include <fmt/format.h>

namespace tarn::platform::process {

Status spawn_detached(const std::string& program, const std::vector<std::string>& args) {
    std::vector<char*> argv;
    argv.reserve(args.size() + 2);
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    GError* error = nullptr;
    // Without G_SPAWN_DO_NOT_REAP_CHILD GLib double-forks, so nothing is left to reap.
    if (!g_spawn_async(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr,
                       nullptr, &error)) {
        std::string message = error->message;
        g_error_free(error);
        return fail(fmt::format("Failed to start {}: {}", program, message));
    }
    return {};
}

} // namespace tarn::platform::process
