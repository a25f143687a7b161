/*
 * Starts a program through GLib and leaves it running, answering its process id or the system's
 * error text. The name is resolved first, then the argument list, environment and stream flags are
 * built for one g_spawn_async call. The plain variant wraps the one that answers the id and puts
 * the program's name before the error.
 */
#include "platform/process/launch.hpp"

#include <glib.h>

#include <fmt/format.h>

#include <string>
#include <system_error>
#include <vector>

#include "platform/process/program_path.hpp"

namespace tarn::platform::process {

Status spawn_detached(const HostCommand& command) {
    if (auto started = spawn_detached_pid(command); !started) {
        return fail(fmt::format("Failed to start {}: {}", command.program, started.error()));
    }
    return {};
}

Result<int> spawn_detached_pid(const HostCommand& command) {
    const auto program = program_to_start(command.program);
    if (!program) {
        return fail(std::system_category().message(ENOENT));
    }
    // G_SPAWN_FILE_AND_ARGV_ZERO takes the file to execute first and the child's own argv after
    // it, so two arguments make five entries: file, argv[0], both arguments, null. The pointers
    // borrow from `program` and `command`.
    std::vector<char*> argv;
    argv.reserve(command.arguments.size() + 3);
    argv.push_back(const_cast<char*>(program->c_str()));
    argv.push_back(const_cast<char*>(command.program.c_str()));
    for (const auto& arg : command.arguments) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    gchar** environment = g_get_environ();
    for (const auto& [name, value] : command.environment) {
        environment = g_environ_setenv(environment, name.c_str(), value.c_str(), TRUE);
    }
    // Filtered after the command's variables are set, so a PATH given there is cut down too.
    if (const gchar* path = g_environ_getenv(environment, "PATH"); path != nullptr) {
        const std::string kept = path_for_unconfined(path);
        environment = g_environ_setenv(environment, "PATH", kept.c_str(), TRUE);
    }
    const gchar* directory =
        command.working_directory ? command.working_directory->c_str() : nullptr;
    GError* error = nullptr;
    // Without G_SPAWN_DO_NOT_REAP_CHILD GLib double-forks, so nothing is left to reap.
    const auto flags = static_cast<GSpawnFlags>(
        G_SPAWN_FILE_AND_ARGV_ZERO |
        (command.streams == Streams::Capture
             ? G_SPAWN_STDIN_FROM_DEV_NULL | G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL
             : 0));
    GPid pid = 0;
    // After the double fork GLib reports the grandchild's id, which is the program's.
    const bool started =
        g_spawn_async(directory, argv.data(), environment, flags, nullptr, nullptr, &pid, &error);
    // GLib only borrowed the environment, so it is freed on success and failure alike.
    g_strfreev(environment);
    if (!started) {
        std::string message = error->message;
        g_error_free(error);
        return fail(std::move(message));
    }
    return static_cast<int>(pid);
}

} // namespace tarn::platform::process
