/*
 * Installs a Node or Python MCP server's dependencies in a working copy and works out the command
 * that will start it. provision_mcp_server_install picks the branch from the runtime variant; both
 * branches probe for the programs they need, run the installers through run_command, and check
 * that the entry file exists before answering. Programs start through confine and run inside
 * run_blocking while the coroutine waits. A failed step ends the install, its error wrapped around
 * the program's own output. Python checks look in the working copy, but the answer names the final
 * folder, since the copy is moved afterwards.
 */
#include "mcp/installer/provision.hpp"

#include <system_error>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "github/install_paths.hpp"
#include "mcp/installer/python_source.hpp"
#include "platform/process/host_command.hpp"
#include "platform/process/run_program.hpp"
#include "platform/text/ascii.hpp"
#include "platform/text/utf8.hpp"
#include "platform/try.hpp"

namespace tarn::mcp::installer {

namespace asio = boost::asio;
namespace fs = std::filesystem;
namespace process = platform::process;

namespace {

// Invalid UTF-8 is replaced before trimming, so a program's raw bytes can go into an error message
// as valid text. The result is copied into a string of its own, so it does not depend on the
// temporaries of this expression.
std::string trimmed_text(const std::string& bytes) {
    return std::string(platform::text::trim(platform::text::replace_invalid_utf8(bytes)));
}

asio::awaitable<Status> ensure_command_available(const ProvisionContext& context,
                                                 std::string program) {
    // A copy goes to the probe, because `program` is still needed for the message below.
    std::string probed = program;
    const bool found = co_await command_exists(context, std::move(probed));
    if (!found) {
        co_return fail(
            fmt::format("Required command '{}' is not installed or not on PATH", program));
    }
    co_return Status{};
}

// The POSIX layout of a virtual environment. Called with the working copy for running and checking
// files now, and with the final folder for paths that go into the answer.
fs::path venv_bin(const fs::path& package_dir) {
    return package_dir / ".venv" / "bin";
}

bool scripts_allowed(const ProvisionContext& context) {
    return context.scripts == RepositoryScripts::Allowed;
}

// The answer holds the entry as it was found, not joined to `package_dir`, so it names no path of
// the working copy; whoever starts it must do so from the final package folder.
asio::awaitable<Result<RunSpecification>> provision_node(const ProvisionContext& context,
                                                         const NodeRuntime& node,
                                                         const fs::path& package_dir,
                                                         const fs::path& repository) {
    const std::string manager = program_name(node.package_manager);
    // Both are required up front: the package manager does the install, and `node` is the command
    // of the answer whichever manager was used.
    for (const std::string& program : {manager, std::string("node")}) {
        std::string required = program;
        auto available = co_await ensure_command_available(context, std::move(required));
        if (!available) {
            co_return fail(std::move(available.error()));
        }
    }
    // Every one of the four package managers knows this option.
    std::vector<std::string> install_args{"install"};
    if (!scripts_allowed(context)) {
        install_args.push_back("--ignore-scripts");
    }
    // A workspace member is installed from the repository root, where the workspace as a whole is
    // described. The build further down still runs in the package's own folder.
    fs::path install_dir = node.in_workspace ? repository : package_dir;
    auto installed = co_await run_command(context, manager, std::move(install_args), install_dir);
    if (!installed) {
        co_return fail(fmt::format("Failed to install Node dependencies: {}", installed.error()));
    }
    // A declared entry wins over the fallback, and is kept even when its file does not exist yet:
    // the build below may create it.
    auto entry = node.entry ? node.entry : resolve_node_fallback_entry(package_dir);
    // With an error_code, fs::exists answers false instead of throwing, so a path that cannot be
    // examined counts as missing.
    std::error_code error;
    // The build runs only when it is needed. With entry "dist/index.js" already in the repository
    // it is skipped, so such a package installs even with scripts withheld; with the file absent,
    // the build runs if scripts are allowed and the install is refused if not.
    if (node.has_build_script && (!entry || !fs::exists(package_dir / *entry, error))) {
        if (!scripts_allowed(context)) {
            co_return fail(fmt::format(
                "Node MCP server '{}' must run its build script, which is the repository's own "
                "code: install again allowing the repository's scripts to run",
                node.package_name.value_or("server")));
        }
        std::vector<std::string> build_args{"run", "build"};
        auto built = co_await run_command(context, manager, std::move(build_args), package_dir);
        if (!built) {
            co_return fail(fmt::format("Failed to build Node MCP server '{}': {}",
                                       node.package_name.value_or("server"), built.error()));
        }
    }
    // A build may have produced a file the fallback can find, so the lookup is repeated, but just
    // when the first one found nothing.
    if (!entry) {
        entry = resolve_node_fallback_entry(package_dir);
    }
    if (!entry) {
        co_return fail("Could not determine a runnable Node entrypoint after install");
    }
    // Needed even after a successful build, which may have written its output elsewhere, and for
    // packages that have no build script at all.
    if (!fs::exists(package_dir / *entry, error)) {
        co_return fail(fmt::format(
            "Expected Node entrypoint '{}' was not created after install/build", *entry));
    }
    co_return RunSpecification{"node", {*entry}};
}

// Dependencies as wheels only (installing a wheel runs none of its code) and the package's source
// folder on the environment's path, with its console script written as pip would write it.
asio::awaitable<Status> install_python_source(const ProvisionContext& context,
                                              const PythonRuntime& python,
                                              const fs::path& package_dir,
                                              const fs::path& final_package_dir) {
    // All requirements are checked before pip starts, so one refused requirement leaves none of
    // them installed.
    TARN_CO_CHECK(check_binary_requirements(python.dependencies));
    // pip reports an error when `install` is given no requirement, so a package without
    // dependencies skips it.
    if (!python.dependencies.empty()) {
        std::string pip = github::path_text(venv_bin(package_dir) / "pip");
        // "--" ends pip's options: the requirement texts appended after it are read as
        // requirements, not as switches.
        std::vector<std::string> pip_args{"install", "--only-binary", ":all:", "--"};
        pip_args.insert(pip_args.end(), python.dependencies.begin(), python.dependencies.end());
        auto installed =
            co_await run_command(context, std::move(pip), std::move(pip_args), package_dir);
        if (!installed) {
            co_return fail(installed.error());
        }
    }
    // The path file is written into the working copy's environment, but its lines name the final
    // folder, so imports resolve after the move.
    TARN_CO_CHECK(add_source_to_environment(package_dir / ".venv", package_dir, final_package_dir));
    // A script without a known target is not written here; provision_python then finds its file
    // missing and fails the install.
    if (python.script && python.script_target) {
        TARN_CO_CHECK(
            write_console_script(venv_bin(package_dir), *python.script, *python.script_target));
    }
    co_return Status{};
}

// A console script is preferred to server.py when the package has both. The host's interpreter
// serves just to create the environment; from then on the environment's own pip and python are
// used.
asio::awaitable<Result<RunSpecification>> provision_python(const ProvisionContext& context,
                                                           const PythonRuntime& python,
                                                           const fs::path& package_dir,
                                                           const fs::path& final_package_dir) {
    // Checked before any program starts, under both script settings, because the name is later
    // joined to the bin folder's path. For example "../run" is refused for its leading dot.
    if (python.script) {
        TARN_CO_CHECK(check_script_name(*python.script));
    }
    std::string interpreter;
    // The first candidate that answers "--version" is taken, "python3" before "python", since
    // plain "python" may be missing or be an older major version.
    for (const auto* candidate : {"python3", "python"}) {
        std::string probed = candidate;
        const bool found = co_await command_exists(context, std::move(probed));
        if (found) {
            interpreter = candidate;
            break;
        }
    }
    if (interpreter.empty()) {
        co_return fail("Python is not installed or not on PATH. Install Python to use "
                       "Python-based MCP servers.");
    }
    // Isolated: a module of the package's folder never stands in for the standard library's.
    std::vector<std::string> venv_args{"-I", "-m", "venv", ".venv"};
    auto created = co_await run_command(context, interpreter, std::move(venv_args), package_dir);
    if (!created) {
        co_return fail(
            fmt::format("Failed to create Python virtual environment: {}", created.error()));
    }
    Status installed;
    // Both ways leave their outcome in `installed`, so one message covers them. Allowed, pip
    // installs the package itself, running its build backend; withheld, the dependencies are
    // installed alone and the source folder is put on the path.
    if (scripts_allowed(context)) {
        // The environment's own pip installs into that environment rather than the host's Python.
        // It must run before the move, while the paths written into the environment still hold.
        std::string pip = github::path_text(venv_bin(package_dir) / "pip");
        std::vector<std::string> pip_args{"install", "."};
        auto built =
            co_await run_command(context, std::move(pip), std::move(pip_args), package_dir);
        installed = built ? Status{} : Status(fail(std::move(built.error())));
    } else {
        installed = co_await install_python_source(context, python, package_dir, final_package_dir);
    }
    if (!installed) {
        co_return fail(fmt::format(
            "Failed to install Python MCP server into virtual environment: {}", installed.error()));
    }
    std::error_code error;
    // Scripts pip writes name the interpreter of the working copy in their first line, which
    // the move into place breaks: the final copy's interpreter runs them instead.
    const auto final_python = github::path_text(venv_bin(final_package_dir) / "python");
    if (python.script) {
        // Looked for in the working copy, as the final folder is not filled until after this
        // answer.
        if (!fs::exists(venv_bin(package_dir) / *python.script, error)) {
            co_return fail(
                fmt::format("Python entry script '{}' was not created in the virtual environment",
                            *python.script));
        }
        co_return RunSpecification{
            final_python, {github::path_text(venv_bin(final_package_dir) / *python.script)}};
    }
    if (python.has_server_py) {
        if (!fs::exists(venv_bin(package_dir) / "python", error)) {
            co_return fail("Python virtual environment was created without a python executable");
        }
        // The relative name is resolved against the directory the server is started in, which
        // therefore has to be the final package folder.
        co_return RunSpecification{final_python, {"server.py"}};
    }
    co_return fail("Could not determine how to run the installed Python MCP server");
}

// Called once program, arguments and streams are set, so that wrap is given the complete command.
// Without a confinement the command stays as it is.
void confine(process::HostCommand& command, const ProvisionContext& context) {
    if (context.confinement != nullptr) {
        context.confinement->wrap(command);
    }
}

} // namespace

// Fails in two distinct ways: the program could not be started, or it ran and reported failure.
// The second message carries the command line, the directory and the captured output.
asio::awaitable<Result<std::string>> run_command(const ProvisionContext& context,
                                                 std::string program,
                                                 std::vector<std::string> arguments,
                                                 fs::path directory) {
    process::HostCommand command =
        process::host_exec::async_host_command_in_dir(program, directory);
    command.arguments.insert(command.arguments.end(), arguments.begin(), arguments.end());
    command.streams = process::Streams::Capture;
    confine(command, context);
    // The lambda refers to `command` in the coroutine frame, which stays alive until this co_await
    // is done.
    auto ran =
        co_await context.runtime.run_blocking([&command] { return process::run_program(command); });
    if (!ran) {
        co_return fail(fmt::format("failed to start '{}': {}", program, ran.error()));
    }
    std::vector<std::string> parts;
    // Each stream is trimmed on its own and left out when empty, so the join adds no blank lines:
    // "added 3 packages\n" with an empty error stream gives "added 3 packages".
    for (const auto* stream : {&ran->standard_output, &ran->standard_error}) {
        if (auto text = trimmed_text(*stream); !text.empty()) {
            parts.push_back(std::move(text));
        }
    }
    const std::string output = fmt::format("{}", fmt::join(parts, "\n"));
    // For example "npm install failed in /work/pkg: no space left"; when the program printed
    // nothing, the colon is left out too.
    if (!ran->success()) {
        co_return fail(fmt::format("{} {} failed in {}{}", program, fmt::join(arguments, " "),
                                   github::path_text(directory),
                                   output.empty() ? "" : ": " + output));
    }
    co_return output;
}

// Failing to start and exiting with an error both answer false, so an installed program that
// rejects "--version" counts as absent.
asio::awaitable<bool> command_exists(const ProvisionContext& context, std::string program) {
    process::HostCommand command = process::host_exec::async_host_command(program);
    command.arguments.push_back("--version");
    // Captured although it is not read, which keeps the version text out of this process's own
    // output.
    command.streams = process::Streams::Capture;
    confine(command, context);
    auto ran =
        co_await context.runtime.run_blocking([&command] { return process::run_program(command); });
    co_return ran && ran->success();
}

// The server and paths are taken by value, so they live in this frame while the inner coroutine
// uses references to them. `context` is a reference and must outlive the whole install.
asio::awaitable<Result<RunSpecification>>
provision_mcp_server_install(const ProvisionContext& context, LocatedMcpServer located,
                             fs::path package_dir, fs::path repository,
                             fs::path final_package_dir) {
    if (const auto* node = std::get_if<NodeRuntime>(&located.runtime)) {
        co_return co_await provision_node(context, *node, package_dir, repository);
    }
    // Anything but a NodeRuntime has to be a PythonRuntime here: std::get throws on another
    // alternative, so a new runtime needs its own branch above.
    co_return co_await provision_python(context, std::get<PythonRuntime>(located.runtime),
                                        package_dir, final_package_dir);
}

} // namespace tarn::mcp::installer
