#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fs/unique_fd.hpp"
#include "platform/process/host_command.hpp"
#include "platform/process/run_program.hpp"
#include "platform/pty/pty.hpp"
#include "platform/result.hpp"
#include "platform/sandbox/landlock.hpp"

// Starting a program confined in layers: a private mount namespace (mount_namespace.hpp) whose
// first program applies Landlock (landlock_helper.hpp), or Landlock alone where no namespace can
// be made; and always without the withheld variables (scrubbed_environment.hpp).
namespace tarn::platform::sandbox {

// The layers this machine gives a confined program, found out once.
struct ConfinementLayers {
    // bubblewrap made a namespace here, with the helper inside it.
    bool mount_namespace = false;
    // Such a namespace can show a program its grants alone (Confinement::shows_grants_only).
    bool grants_only_namespace = false;
    bool landlock = false;
    // Landlock's signal and abstract-socket scopes.
    bool landlock_scopes = false;
};

const ConfinementLayers& confinement_layers();

// Read grants, each where it really is, of what a system program needs to start: /usr and the
// loader's paths and cache, those this machine has.
std::vector<PathGrant> system_program_grants();

// How one program starts confined. Kept until it has started.
struct ConfinedLaunch {
    // The namespace's words and its first program's, put before the program; empty without a
    // namespace.
    std::vector<std::string> prefix;
    // The options of the prefix's programs, passed to them as files the prefix names.
    std::vector<std::string> passed_files;
    // The folders the namespace binds by descriptor, passed after those files; shared by the
    // copies of a launch.
    std::shared_ptr<const std::vector<fs::UniqueFd>> passed_folders;
    // The rules the starter applies itself when no namespace holds the program.
    std::optional<LandlockRuleset> ruleset;
    std::vector<std::string> withheld_environment;

    // The command as started confined: behind the prefix, under the rules, without the withheld
    // variables.
    void wrap(process::HostCommand& command) const;
    void wrap(pty::SpawnRequest& request) const;

    // Why the namespace could not start the program, taken from how it ended: bubblewrap then
    // exits with status 1, the status some programs give a plain answer, and says why on standard
    // error ("bwrap: …"). None when the program itself ran.
    std::optional<std::string> start_failure(const process::ProgramExit& exit) const;
};

// bubblewrap's words when what a program behind the namespace printed is only them: the namespace
// could not start it.
std::optional<std::string> namespace_refusal(std::string_view printed);

// `private_temp` is the program's /tmp inside a namespace (an empty one without it). Error: as
// LandlockRuleset::build.
Result<ConfinedLaunch>
prepare_confined_launch(const Confinement& confinement,
                        const std::optional<std::filesystem::path>& private_temp);

} // namespace tarn::platform::sandbox
