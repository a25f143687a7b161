#include "platform/process/launch.hpp"

#include <glib.h>
#include <sys/wait.h>

#include <fmt/format.h>

namespace tarn::platform::process {

namespace {

std::vector<char*> argv_of(const std::string& program, const std::vector<std::string>& args) {
    std::vector<char*> argv;
    argv.reserve(args.size() + 2);
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    return argv;
}

std::string take_message(GError* error) {
    std::string message = error->message;
    g_error_free(error);
    return message;
}

} // namespace

Result<int> run_and_wait(const std::string& program, const std::vector<std::string>& args) {
    auto argv = argv_of(program, args);
    GError* error = nullptr;
    int wait_status = 0;
    const auto flags = static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_CHILD_INHERITS_STDIN);
    if (!g_spawn_sync(nullptr, argv.data(), nullptr, flags, nullptr, nullptr, nullptr, nullptr,
                      &wait_status, &error)) {
        return fail(fmt::format("Failed to run {}: {}", program, take_message(error)));
    }
    if (WIFSIGNALED(wait_status)) {
        return 128 + WTERMSIG(wait_status);
    }
    return WEXITSTATUS(wait_status);
}

Status spawn_detached(const std::string& program, const std::vector<std::string>& args) {
    auto argv = argv_of(program, args);
    GError* error = nullptr;
    // Without G_SPAWN_DO_NOT_REAP_CHILD GLib double-forks, so nothing is left to reap.
    if (!g_spawn_async(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr,
                       nullptr, &error)) {
        return fail(fmt::format("Failed to start {}: {}", program, take_message(error)));
    }
    return {};
}

} // namespace tarn::platform::process
