/*
 * Turns a recipe into engine command lines and runs them one after another on a build container.
 * The argument builders only assemble word lists. run_build_steps puts them in order (create,
 * start, apt, pip, commit), and run_managed_environment_command runs each one and turns a failure
 * into a reported error. build_managed_environment_image wraps the sequence with removal of the
 * container before and after. The container name comes from the recipe hash, so two builds of one
 * recipe must not overlap; image_resolution.cpp holds that recipe's lock around the call.
 */
#include "containers/images/environment_build.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "containers/engine/engine_commands.hpp"
#include "platform/text/utf8.hpp"
#include "platform/try.hpp"
#include "product/engine_names.hpp"

namespace tarn::containers::images {

namespace {

// "-u root" overrides whatever user the image sets, since apt and a system-wide pip install need
// root. The words reach the program as they are, with no shell between.
std::vector<std::string> root_exec_args(const std::string& name,
                                        std::initializer_list<std::string> words) {
    std::vector<std::string> arguments{"exec", "-u", "root", name};
    arguments.insert(arguments.end(), words);
    return arguments;
}

// Each package becomes one argument of its own. Names from normalize_package_list begin with a
// letter or digit, so none of them can be read as an option.
std::vector<std::string> with_packages(std::vector<std::string> arguments,
                                       const std::vector<std::string>& packages) {
    arguments.insert(arguments.end(), packages.begin(), packages.end());
    return arguments;
}

// Stops at the first failing step and leaves the container as it is; removing it is the caller's
// job. The steps depend on their order: exec needs a started container, and commit saves whatever
// the earlier steps left in its file system.
Status run_build_steps(const std::string& runtime_bin, const ContainerEnvironmentSpec& recipe,
                       const std::string& recipe_hash, const std::string& tag,
                       const std::string& name, const std::string& base_image,
                       const ProgressReporter& report) {
    // A failing step has already been reported when it returns here, so the checks below only pass
    // the error on and must not report it again.
    auto step = [&](const std::vector<std::string>& arguments, const std::string& failure) {
        return run_managed_environment_command(runtime_bin, arguments, failure, report);
    };
    TARN_CHECK(step(managed_environment_create_args(name, base_image),
                    "Failed to create container tools workspace"));
    TARN_CHECK(
        step(managed_environment_start_args(name), "Failed to start container tools workspace"));
    if (!recipe.apt_packages.empty()) {
        report("build-image", 0.55, "Installing system tools.", "running");
        // The update comes first because the base may carry no package lists: a sandbox image
        // built by these same steps had them deleted by the cleanup below.
        TARN_CHECK(step(managed_environment_apt_update_args(name),
                        "Failed to update container package lists"));
        TARN_CHECK(step(managed_environment_apt_install_args(name, recipe.apt_packages),
                        "Failed to install system tools"));
        // Runs before the commit so that the downloaded lists don't become part of the saved
        // image.
        TARN_CHECK(step(managed_environment_apt_cleanup_args(name),
                        "Failed to clean up container package lists"));
    }
    // Python packages follow the system ones, so what apt has just installed is there when pip
    // runs.
    if (!recipe.python_packages.empty()) {
        report("build-image", 0.65, "Installing Python tools.", "running");
        TARN_CHECK(step(managed_environment_pip_install_args(name, recipe.python_packages),
                        "Failed to install Python tools"));
    }
    report("build-image", 0.75, "Saving container tools.", "running");
    return step(managed_environment_commit_args(name, recipe, recipe_hash, tag, base_image),
                "Failed to save container tools");
}

} // namespace

std::vector<std::string> managed_environment_create_args(const std::string& name,
                                                         const std::string& base_image) {
    // Options must precede the image, because the engine takes all words after it as the
    // container's command. The result reads: create --name NAME, the labels, BASE, sleep infinity.
    // The endless sleep keeps the container running for the exec steps.
    std::vector<std::string> arguments = {"create", "--name", name};
    const auto labels = product::engine_test_run_labels();
    arguments.insert(arguments.end(), labels.begin(), labels.end());
    arguments.insert(arguments.end(), {base_image, "sleep", "infinity"});
    return arguments;
}

std::vector<std::string> managed_environment_start_args(const std::string& name) {
    return {"start", name};
}

std::vector<std::string> managed_environment_apt_update_args(const std::string& name) {
    // DEBIAN_FRONTEND is set through env inside the container and keeps package configuration from
    // waiting for an answer nobody can give.
    return root_exec_args(name, {"env", "DEBIAN_FRONTEND=noninteractive", "apt-get", "update"});
}

std::vector<std::string>
managed_environment_apt_install_args(const std::string& name,
                                     const std::vector<std::string>& packages) {
    return with_packages(root_exec_args(name, {"env", "DEBIAN_FRONTEND=noninteractive", "apt-get",
                                               "install", "-y", "--no-install-recommends"}),
                         packages);
}

std::vector<std::string> managed_environment_apt_cleanup_args(const std::string& name) {
    // The shell is needed to expand the "*"; exec alone would hand rm the pattern literally.
    return root_exec_args(name, {"sh", "-lc", "rm -rf /var/lib/apt/lists/*"});
}

std::vector<std::string>
managed_environment_pip_install_args(const std::string& name,
                                     const std::vector<std::string>& packages) {
    // "--break-system-packages" lets pip install into a Python that the distribution marks as
    // externally managed, which it otherwise refuses. "--no-cache-dir" keeps the downloads out of
    // the committed image.
    return with_packages(root_exec_args(name, {"python3", "-m", "pip", "install", "--no-cache-dir",
                                               "--break-system-packages"}),
                         packages);
}

std::vector<std::string> managed_environment_commit_args(const std::string& name,
                                                         const ContainerEnvironmentSpec& recipe,
                                                         const std::string& recipe_hash,
                                                         const std::string& tag,
                                                         const std::string& base_image) {
    // Dockerfile instructions that commit applies to the new image. The label values are unquoted,
    // so they must hold no spaces; package lists are therefore joined with a bare comma, as in
    // "vesk-tarn.apt_packages=curl,git". An empty list gives an empty value.
    const std::string changes[] = {
        fmt::format("LABEL {}", "vesk-tarn.managed=true"),
        "LABEL vesk-tarn.image.kind=environment",
        fmt::format("LABEL vesk-tarn.base={}", base_image),
        fmt::format("LABEL vesk-tarn.recipe_hash={}", recipe_hash),
        fmt::format("LABEL vesk-tarn.recipe_version={}", kRecipeVersion),
        fmt::format("LABEL vesk-tarn.apt_packages={}", fmt::join(recipe.apt_packages, ",")),
        fmt::format("LABEL vesk-tarn.python_packages={}", fmt::join(recipe.python_packages, ",")),
        "WORKDIR /workspace",
    };
    std::vector<std::string> arguments{"commit"};
    for (const auto& change : changes) {
        arguments.insert(arguments.end(), {"--change", change});
    }
    // The container and the new image's tag are positional and follow all the options, in this
    // order.
    arguments.insert(arguments.end(), {name, tag});
    return arguments;
}

Status run_managed_environment_command(const std::string& runtime_bin,
                                       const std::vector<std::string>& arguments,
                                       const std::string& failure_message,
                                       const ProgressReporter& report) {
    // Two failures end up in the same text: the engine could not be run at all, where run holds an
    // error, or it ran and did not succeed, where the detail comes from its output.
    std::string error;
    auto run = engine::run_engine(runtime_bin, arguments, engine::kAsLongAsItTakes);
    if (!run) {
        error = fmt::format("{}: {}", failure_message, run.error());
    } else if (!run->success()) {
        const std::string detail = engine::command_output_details(*run);
        error = detail.empty() ? failure_message : fmt::format("{}: {}", failure_message, detail);
    } else {
        return {};
    }
    // Reported before the return because fail takes the string by move and leaves nothing
    // dependable to report.
    report("error", std::nullopt, error, "failed");
    return fail(std::move(error));
}

Result<std::string> build_managed_environment_image(const std::string& runtime_bin,
                                                    const ContainerEnvironmentSpec& recipe,
                                                    const std::string& recipe_hash,
                                                    const std::string& tag,
                                                    const ProgressReporter& report,
                                                    const std::string& base_image) {
    report("build-image", 0.45, "Preparing container tools.", "running");
    // The same recipe gives the same name each time, so a container left by an interrupted build
    // would make create fail on a name conflict. The removal below clears it first, and its result
    // is ignored because usually there is nothing to remove.
    const std::string name = managed_environment_build_container_name(recipe_hash);
    (void)engine::force_remove_named_container(runtime_bin, name);
    // The outcome is kept and checked only after the second removal, so the container also goes
    // when a step fails. The committed image does not depend on it.
    auto built = run_build_steps(runtime_bin, recipe, recipe_hash, tag, name, base_image, report);
    (void)engine::force_remove_named_container(runtime_bin, name);
    TARN_CHECK(built);
    return tag;
}

} // namespace tarn::containers::images
