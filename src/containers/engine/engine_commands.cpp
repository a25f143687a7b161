/*
 * Runs the container engine's command line and reads its answers. Everything goes through
 * run_engine, which keeps two outcomes apart: a failed Result means that the command could not be
 * run or was stopped at its limit, while a non-zero exit is a normal result that the caller must
 * look at. The functions built on it turn exit codes and error texts into plain answers, and count
 * an absent container as an answer, not a failure.
 */
#include "containers/engine/engine_commands.hpp"

#include <optional>
#include <vector>

#include <fmt/format.h>

#include "platform/process/host_command.hpp"
#include "platform/text/ascii.hpp"
#include "platform/text/utf8.hpp"
#include "platform/try.hpp"

namespace tarn::containers::engine {

namespace process = platform::process;
namespace text = platform::text;

namespace {

// Repairs before trimming, as engine output may hold any bytes. The copy is made while the
// repaired temporary still lives.
std::string trimmed_text(const std::string& bytes) {
    return std::string(text::trim_unicode_whitespace(text::replace_invalid_utf8(bytes)));
}

// `kind` is "image" or "container"; the name after "--", so that none reads as an option.
Result<bool> inspect_succeeds(const std::string& runtime_bin, const std::string& kind,
                              const std::string& name) {
    // A non-zero exit answers false whatever its reason; only a command that gave no exit at all
    // is a failure.
    auto run = run_engine(runtime_bin, {kind, "inspect", "--", name});
    if (!run) {
        return fail(fmt::format("Failed to inspect {} '{}': {}", kind, name, run.error()));
    }
    return run->success();
}

} // namespace

Result<process::ProgramExit> run_engine(const std::string& runtime_bin,
                                        const std::vector<std::string>& arguments,
                                        EngineWait wait) {
    // The program and any leading arguments come from the host command, so the engine's arguments
    // are appended, not assigned.
    auto command = process::host_exec::async_host_command_in_dir(runtime_bin, std::nullopt);
    command.arguments.insert(command.arguments.end(), arguments.begin(), arguments.end());
    command.streams = process::Streams::Capture;
    // Without a limit this waits until the program ends by itself.
    if (!wait.limit) {
        return process::run_program(command);
    }
    // Two layers: the macro returns a failure to run, and an empty `run` after it means that the
    // limit passed and the program was killed.
    TARN_TRY(run, process::run_program_within(command, *wait.limit, process::PastLimit::Kill));
    if (!run) {
        return fail(fmt::format("'{} {}' did not finish within {} ms and was stopped", runtime_bin,
                                arguments.empty() ? "" : arguments.front(), wait.limit->count()));
    }
    return std::move(*run);
}

// Standard error comes first, as engines explain failures there; standard output serves when it is
// empty or only white space.
std::string command_output_details(const process::ProgramExit& output) {
    std::string details = trimmed_text(output.standard_error);
    return details.empty() ? trimmed_text(output.standard_output) : details;
}

Status pull_image(const std::string& runtime_bin, const std::string& image) {
    // Passes a wait of its own in place of the default, since a pull depends on image size and
    // network speed.
    auto run = run_engine(runtime_bin, {"pull", "--", image}, kAsLongAsItTakes);
    if (!run) {
        return fail(fmt::format("Failed to pull {}: {}", image, run.error()));
    }
    if (!run->success()) {
        return fail(fmt::format("Failed to pull {}: {}", image, command_output_details(*run)));
    }
    return {};
}

Result<bool> image_exists(const std::string& runtime_bin, const std::string& image) {
    return inspect_succeeds(runtime_bin, "image", image);
}

Result<bool> container_exists(const std::string& runtime_bin, const std::string& name) {
    return inspect_succeeds(runtime_bin, "container", name);
}

Result<bool> container_is_running(const std::string& runtime_bin, const std::string& name) {
    auto run =
        run_engine(runtime_bin, {"container", "inspect", "--format", "{{.State.Running}}", name});
    if (!run) {
        return fail(fmt::format("Failed to inspect container '{}': {}", name, run.error()));
    }
    // The template prints "true" or "false"; any other text counts as not running.
    if (run->success()) {
        return text::ascii_lower(trimmed_text(run->standard_output)) == "true";
    }
    // An absent container is simply not running, so callers may ask without checking that it
    // exists. The text is lowered first because engines differ in capitals: "Error: No such
    // container" matches too.
    const std::string error = text::ascii_lower(text::replace_invalid_utf8(run->standard_error));
    if (error.find("no such container") != std::string::npos ||
        error.find("not found") != std::string::npos) {
        return false;
    }
    return fail(fmt::format("Failed to inspect container '{}': {}", name,
                            trimmed_text(run->standard_error)));
}

// Succeeds when the container is gone afterwards, including when it was never there, so it can be
// called for a name that may be unused.
Status force_remove_named_container(const std::string& runtime_bin, const std::string& name) {
    auto run = run_engine(runtime_bin, {"rm", "-f", name});
    if (!run) {
        return fail(fmt::format("Failed to clean up container name '{}': {}", name, run.error()));
    }
    if (run->success()) {
        return {};
    }
    const std::string error = text::replace_invalid_utf8(run->standard_error);
    if (error.find("No such container") != std::string::npos ||
        error.find("no such container") != std::string::npos) {
        return {};
    }
    return fail(fmt::format("Failed to clean up container name '{}': {}", name,
                            trimmed_text(run->standard_error)));
}

std::vector<std::string> rootless_info_arguments() {
    return {"info", "--format", "{{.Host.Security.Rootless}}"};
}

// The question asked is "rootless?", so "false" means rootful. An empty or unexpected answer is
// not taken as rootful.
bool rootless_answer_is_rootful(std::string_view answer) {
    return text::trim_unicode_whitespace(text::replace_invalid_utf8(answer)) == "false";
}

// False means rootless or unknown: a failed run, a non-zero exit and an unclear answer all end
// here, so only true is a firm statement.
bool engine_runs_rootful(const std::string& runtime_bin) {
    auto run = run_engine(runtime_bin, rootless_info_arguments());
    return run && run->success() && rootless_answer_is_rootful(run->standard_output);
}

} // namespace tarn::containers::engine
