#include "platform/sandbox/confined_launch.hpp"

#include <chrono>
#include <cstdlib>
#include <system_error>

#include "platform/process/passed_file.hpp"
#include "platform/process/program_path.hpp"
#include "platform/process/run_program.hpp"
#include "platform/sandbox/agent_writable.hpp"
#include "platform/sandbox/key_agent.hpp"
#include "platform/sandbox/landlock_helper.hpp"
#include "platform/sandbox/mount_namespace.hpp"
#include "platform/sandbox/scrubbed_environment.hpp"
#include "platform/shell/platform_paths.hpp"
#include "platform/text/utf8.hpp"
#include "platform/try.hpp"

namespace tarn::platform::sandbox {

namespace fs = std::filesystem;

namespace {

struct NamespacePrefix {
    std::vector<std::string> words;
    // What the prefix's programs read from descriptors: the options of bubblewrap and of the
    // helper, each word ended by a zero byte, read through "--args" (inside, the namespace's first
    // process shows only that in its command line, never the user's layout), then the replaced
    // files' contents.
    std::vector<std::string> options;
    // What bubblewrap binds by descriptor, read after the options.
    std::vector<platform::fs::UniqueFd> folders;
};

// `words` is a program, its options and a closing "--": the program and "--args <descriptor>
// --", the options joined for the file.
void pass_options(const std::vector<std::string>& words, NamespacePrefix& prefix) {
    const int descriptor =
        process::kFirstPassedDescriptor + static_cast<int>(prefix.options.size());
    prefix.words.insert(prefix.words.end(),
                        {words.front(), "--args", std::to_string(descriptor), "--"});
    std::string joined;
    for (auto word = words.begin() + 1; word + 1 != words.end(); ++word) {
        joined += *word;
        joined += '\0';
    }
    prefix.options.push_back(std::move(joined));
}

// The namespace's words for `confinement`, its first program's included where there is Landlock;
// a confinement of its grants alone gets them alone only where `grants_alone_start` (the whole
// tree otherwise).
NamespacePrefix namespace_prefix(const fs::path& bubblewrap, const fs::path& helper,
                                 const Confinement& confinement,
                                 const std::optional<fs::path>& private_temp, bool landlock,
                                 bool grants_alone_start) {
    NamespacePrefix prefix;
    // The options' files first, then the replaced files' contents, then the folders.
    const int first_content = process::kFirstPassedDescriptor + (landlock ? 2 : 1);
    Confinement made = confinement;
    made.shows_grants_only = confinement.shows_grants_only && grants_alone_start;
    // A namespace of the grants alone must show the helper too, or it cannot start.
    if (landlock && made.shows_grants_only) {
        made.grants.push_back({helper, Access::Read});
    }
    auto namespace_words = mount_namespace_words(bubblewrap, made, private_temp, first_content);
    pass_options(namespace_words.words, prefix);
    prefix.folders = std::move(namespace_words.folders);
    if (landlock) {
        pass_options(landlock_helper_words(helper, made), prefix);
    }
    for (const auto& file : confinement.replaced) {
        prefix.options.push_back(file.content);
    }
    return prefix;
}

struct NamespacePrograms {
    fs::path bubblewrap;
    fs::path helper;
};

// Whether `true` runs behind the namespace `confinement` makes.
bool starts_within(const NamespacePrograms& programs, const Confinement& confinement,
                   bool landlock) {
    const auto prefix = namespace_prefix(programs.bubblewrap, programs.helper, confinement,
                                         std::nullopt, landlock, true);
    process::HostCommand probe{prefix.words.front(),
                               {prefix.words.begin() + 1, prefix.words.end()}};
    probe.arguments.push_back("true");
    probe.passed_files = prefix.options;
    for (const auto& folder : prefix.folders) {
        probe.passed_descriptors.push_back(folder.get());
    }
    probe.streams = process::Streams::Capture;
    const auto ran =
        process::run_program_within(probe, std::chrono::seconds(10), process::PastLimit::Kill);
    return ran && *ran && (*ran)->success();
}

// The system's programs and what their loader reads, as a confinement of its grants alone.
Confinement system_programs_alone() {
    Confinement confinement;
    confinement.grants = system_program_grants();
    confinement.shows_grants_only = true;
    return confinement;
}

// bubblewrap and the helper, when both are here and `true` runs through them. bubblewrap runs
// unconfined and confines everything else, so it is never taken from the home folder: it is
// looked up before any grant is noted.
std::optional<NamespacePrograms> probe_namespace(bool landlock) {
    auto bubblewrap = process::find_program_outside("bwrap", shell::user_home_dir());
    auto helper = landlock_helper_program();
    std::error_code error;
    // As a grant, which holds no link.
    helper = helper ? std::optional(fs::canonical(*helper, error)) : std::nullopt;
    if (!bubblewrap || !helper || error) {
        return std::nullopt;
    }
    NamespacePrograms programs{std::move(*bubblewrap), std::move(*helper)};
    if (!starts_within(programs, Confinement{{{"/", Access::Read}}, {}}, landlock)) {
        return std::nullopt;
    }
    return programs;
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
        // Where the root's links do not lead the loader to the system's programs, a confinement
        // of its grants alone gets the whole tree.
        machine.layers.grants_only_namespace =
            machine.programs &&
            starts_within(*machine.programs, system_programs_alone(), machine.layers.landlock);
        return machine;
    }();
    return found;
}

// A writable grant of / itself would leave the application nothing to run; such a grant is the
// user's own choice to trust the agent with the whole system. Read grants inside a writable grant
// stay unwritable only where a namespace binds them read-only; read-only places also under
// Landlock alone, which narrows the grant around them.
void note_writable_grants(const Confinement& confinement, const ConfinementLayers& layers) {
    std::vector<fs::path> writable;
    std::vector<fs::path> kept;
    for (const auto& grant : confinement.grants) {
        std::error_code error;
        if (grant.access == Access::ReadWrite && grant.path != grant.path.root_path() &&
            fs::is_directory(grant.path, error)) {
            writable.push_back(grant.path);
        } else if (grant.access == Access::Read && layers.mount_namespace) {
            kept.push_back(grant.path);
        }
    }
    if (layers.mount_namespace || layers.landlock) {
        kept.insert(kept.end(), confinement.read_only.begin(), confinement.read_only.end());
    }
    note_agent_writable(writable, kept);
}

std::vector<int>
descriptors_of(const std::shared_ptr<const std::vector<platform::fs::UniqueFd>>& files) {
    std::vector<int> descriptors;
    if (files) {
        for (const auto& file : *files) {
            descriptors.push_back(file.get());
        }
    }
    return descriptors;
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

std::vector<PathGrant> system_program_grants() {
    std::vector<PathGrant> grants;
    for (const char* path : {"/usr", "/lib", "/lib64", "/etc/ld.so.cache"}) {
        std::error_code error;
        if (auto real = fs::canonical(path, error); !error) {
            grants.push_back({std::move(real), Access::Read});
        }
    }
    return grants;
}

Result<ConfinedLaunch> prepare_confined_launch(const Confinement& confinement,
                                               const std::optional<fs::path>& private_temp) {
    const auto& found = machine();
    note_writable_grants(confinement, found.layers);
    ConfinedLaunch launch;
    launch.withheld_environment = withheld_variables();
    if (std::getenv("SSH_AUTH_SOCK") != nullptr && !reaches_key_agent(confinement)) {
        launch.withheld_environment.emplace_back("SSH_AUTH_SOCK");
    }
    if (found.programs) {
        auto prefix = namespace_prefix(found.programs->bubblewrap, found.programs->helper,
                                       confinement, private_temp, found.layers.landlock,
                                       found.layers.grants_only_namespace);
        launch.prefix = std::move(prefix.words);
        launch.passed_files = std::move(prefix.options);
        launch.passed_folders =
            std::make_shared<const std::vector<platform::fs::UniqueFd>>(std::move(prefix.folders));
    } else if (found.layers.landlock) {
        Confinement without_replaced = confinement;
        for (const auto& file : confinement.replaced) {
            without_replaced.withheld.push_back(file.path);
        }
        TARN_TRY(ruleset, LandlockRuleset::build(without_replaced));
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
    command.confined = true;
    command.passed_files = passed_files;
    command.passed_descriptors = descriptors_of(passed_folders);
    command.withheld_environment.insert(command.withheld_environment.end(),
                                        withheld_environment.begin(), withheld_environment.end());
}

void ConfinedLaunch::wrap(pty::SpawnRequest& request) const {
    put_behind(prefix, request);
    request.confined = true;
    request.passed_files = passed_files;
    request.passed_descriptors = descriptors_of(passed_folders);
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
