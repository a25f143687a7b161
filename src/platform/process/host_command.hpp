#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/sandbox/landlock.hpp"

namespace tarn::platform::process {

// Inherit: the child shares this process's stream. Capture: standard input reads nothing;
// standard output and standard error are collected.
enum class Streams { Inherit, Capture };

// An outside program, not yet started. Every outside program is built by host_exec below, so
// that inside a Flatpak sandbox it runs on the host.
struct HostCommand {
    // Looked up on PATH when it has no slash, skipping the folders an agent may write.
    std::string program;
    std::vector<std::string> arguments;
    Streams streams = Streams::Inherit;
    // The child's working directory; this process's own when none.
    std::optional<std::filesystem::path> working_directory = std::nullopt;
    // The next two are honoured by run_program and run_program_within (not spawn_detached).
    // An open descriptor of the working directory (O_PATH will do), entered with fchdir instead of
    // `working_directory`, so the child starts in that very folder whatever its name now leads
    // to. Borrowed: it must stay open until the program has started.
    std::optional<int> working_directory_fd = std::nullopt;
    // Kernel rules the program is confined by from its first instruction (see
    // sandbox::run_confined). Borrowed: it must outlive the start.
    const sandbox::LandlockRuleset* confinement = nullptr;
    // Set by the confinement's wrap. An unconfined program gets PATH without the folders an
    // agent may write (sandbox/agent_writable.hpp); a confined one keeps it whole.
    bool confined = false;
    // Set for the started process on top of this process's environment.
    std::vector<std::pair<std::string, std::string>> environment = {};
    // Variables of this process's environment the started process does not get (not honoured
    // by spawn_detached).
    std::vector<std::string> withheld_environment = {};
    // With Capture: written to the child's standard input, which then ends. A child that stops
    // reading early ends the writing; its exit status tells what it made of it.
    std::optional<std::string> standard_input = std::nullopt;
    // Read by the program from descriptors 3, 4, … (passed_file.hpp): private in-memory files, so
    // what they hold never shows in a command line.
    std::vector<std::string> passed_files = {};
    // Open descriptors the program finds after its passed files, in order (a folder bubblewrap
    // binds by descriptor). Borrowed: they must stay open until the program has started.
    std::vector<int> passed_descriptors = {};
};

namespace host_exec {

// True when FLATPAK_ID is set (even empty) or /.flatpak-info exists; asked afresh at each call.
bool inside_flatpak();

// `program` to run on the host: itself outside a sandbox, otherwise through
// "flatpak-spawn --host". The caller appends its arguments after it.
HostCommand async_host_command(const std::string& program);

// The same with the host program's working directory: the child's own outside a sandbox,
// "--directory=<dir>" inside one. Without a directory it is async_host_command.
HostCommand async_host_command_in_dir(const std::string& program,
                                      const std::optional<std::filesystem::path>& directory);

// The single flatpak-spawn option "--env=<name>=<value>", unquoted.
std::string flatpak_env_arg(const std::string& name, const std::string& value);

// The directories joined with ":" (empty ones dropped), or none when nothing is left.
std::optional<std::string>
host_path_with_prefix(const std::vector<std::filesystem::path>& directories);

} // namespace host_exec

} // namespace tarn::platform::process
