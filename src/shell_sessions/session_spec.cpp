#include "shell_sessions/session_spec.hpp"

#include <filesystem>
#include <system_error>

namespace tarn::shell_sessions {

namespace {

std::optional<std::filesystem::path> existing_folder(const std::optional<std::string>& path) {
    std::error_code error;
    if (path && !path->empty() && std::filesystem::exists(*path, error)) {
        return std::filesystem::path(*path);
    }
    return std::nullopt;
}

} // namespace

platform::pty::SpawnRequest command_builder_for_spec(const SessionSpec& spec) {
    if (const auto* host = std::get_if<HostSpec>(&spec)) {
        // Not interactive, though its input is a terminal: an interactive shell drops the rest of
        // a command line whose special built-in failed (`exec 3<missing`, a syntax error in
        // `eval`) and waits for more, so the end of the command would never be told; this one
        // ends, which is reported at once. Job control stays on, as it was.
        return {"sh", {"+i", "-m", "-s"}, {{"PS1", ""}}, existing_folder(host->cwd), true};
    }
    const auto& container = std::get<ContainerSpec>(spec);
    return {container.runtime_bin,
            {"exec", "-i", "--workdir", container.workdir, container.container_name, "env",
             "PS1=", "sh", "-s"},
            {},
            existing_folder(container.workdir)};
}

const ConfinementRoots* host_confinement_roots(const SessionSpec& spec) {
    const auto* host = std::get_if<HostSpec>(&spec);
    return host != nullptr && host->confined_to ? &*host->confined_to : nullptr;
}

bool same_confinement(const SessionSpec& running, const SessionSpec& wanted) {
    const auto* before = host_confinement_roots(running);
    const auto* after = host_confinement_roots(wanted);
    if (before == nullptr || after == nullptr) {
        return before == after;
    }
    return *before == *after;
}

} // namespace tarn::shell_sessions
