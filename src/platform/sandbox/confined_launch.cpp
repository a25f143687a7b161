#include "platform/sandbox/confined_launch.hpp"

#include <chrono>

#include "platform/process/program_path.hpp"
#include "platform/process/run_program.hpp"
#include "platform/sandbox/landlock_helper.hpp"
#include "platform/sandbox/mount_namespace.hpp"
#include "platform/sandbox/scrubbed_environment.hpp"
#include "platform/text/utf8.hpp"
#include "platform/try.hpp"

namespace tarn::platform::sandbox {

namespace fs = std::filesystem;

namespace {

// The namespace's words for `confinement`, its first program's included where there is Landlock.
std::vector<std::string> namespace_prefix(const fs::path& bubblewrap, const fs::path& helper,
                                          const Confinement& confinement,
                                          const std::optional<fs::path>& private_temp,
                                          bool landlock) {
    auto words = mount_namespace_words(bubblewrap, confinement, private_temp);
    if (landlock) {
        auto helper_words = landlock_helper_words(helper, confinement);
        words.insert(words.end(), helper_words.begin(), helper_words.end());
    }
    return words;
}

struct NamespacePrograms {
    fs::path bubblewrap;
    fs::path helper;
};

// bubblewrap and the helper, when both are here and `true` runs through them.
std::optional<NamespacePrograms> probe_namespace(bool landlock) {
    auto bubblewrap = process::find_program("bwrap");
    auto helper = landlock_helper_program();
    if (!bubblewrap || !helper) {
        return std::nullopt;
    }
    const Confinement reads_everything{{{"/", Access::Read}}, {}};
    const auto words =
        namespace_prefix(*bubblewrap, *helper, reads_everything, std::nullopt, landlock);
    process::HostCommand probe{words.front(), {words.begin() + 1, words.end()}};
    probe.arguments.push_back("true");
    probe.streams = process::Streams::Capture;
    const auto ran =
        process::run_program_within(probe, std::chrono::seconds(10), process::PastLimit::Kill);
    if (!ran || !*ran || !(*ran)->success()) {
        return std::nullopt;
    }
    return NamespacePrograms{std::move(*bubblewrap), std::move(*helper)};
}

struct Machine {
    ConfinementLayers layers;
    std::optional<NamespacePrograms> programs;
};

const Machine& machine() {
    static const Machine found = [] {
        Machine machine;
        machine.layers.landlock = landlock_abi() > 0;
        machine.layers.landlock_scopes = landlock_has_scopes();
        machine.programs = probe_namespace(machine.layers.landlock);
        machine.layers.mount_namespace = machine.programs.has_value();
        return machine;
    }();
    return found;
}

template <class Command> void put_behind(const std::vector<std::string>& prefix, Command& command) {
    if (prefix.empty()) {
        return;
    }
    std::vector<std::string> arguments(prefix.begin() + 1, prefix.end());
    arguments.push_back(command.program);
    arguments.insert(arguments.end(), command.arguments.begin(), command.arguments.end());
    command.program = prefix.front();
    command.arguments = std::move(arguments);
}

} // namespace

const ConfinementLayers& confinement_layers() {
    return machine().layers;
}

Result<ConfinedLaunch> prepare_confined_launch(const Confinement& confinement,
                                               const std::optional<fs::path>& private_temp) {
    const auto& found = machine();
    ConfinedLaunch launch;
    launch.withheld_environment = withheld_variables();
    if (found.programs) {
        launch.prefix = namespace_prefix(found.programs->bubblewrap, found.programs->helper,
                                         confinement, private_temp, found.layers.landlock);
    } else if (found.layers.landlock) {
        TARN_TRY(ruleset, LandlockRuleset::build(confinement));
        launch.ruleset.emplace(std::move(ruleset));
    }
    return launch;
}

void ConfinedLaunch::wrap(process::HostCommand& command) const {
    if (command.working_directory_fd && machine().layers.landlock && !prefix.empty()) {
        auto words = prefix;
        add_starting_folder(*command.working_directory_fd, words);
        put_behind(words, command);
    } else {
        put_behind(prefix, command);
    }
    command.confinement = ruleset ? &*ruleset : nullptr;
    command.withheld_environment.insert(command.withheld_environment.end(),
                                        withheld_environment.begin(), withheld_environment.end());
}

void ConfinedLaunch::wrap(pty::SpawnRequest& request) const {
    put_behind(prefix, request);
    request.withheld_environment.insert(request.withheld_environment.end(),
                                        withheld_environment.begin(), withheld_environment.end());
}

std::optional<std::string> ConfinedLaunch::start_failure(const process::ProgramExit& exit) const {
    if (prefix.empty() || exit.exit_code != 1) {
        return std::nullopt;
    }
    return namespace_refusal(exit.standard_error);
}

std::optional<std::string> namespace_refusal(std::string_view printed) {
    const std::string text = text::replace_invalid_utf8(printed);
    const std::string_view trimmed = text::trim_unicode_whitespace(text);
    if (!trimmed.starts_with("bwrap: ")) {
        return std::nullopt;
    }
    return std::string(trimmed);
}

} // namespace tarn::platform::sandbox
