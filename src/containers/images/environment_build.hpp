#pragma once

#include <string>
#include <vector>

#include "containers/images/environment_recipe.hpp"
#include "containers/images/image_resolution.hpp"
#include "containers/images/sandbox_image.hpp"
#include "platform/result.hpp"

// The tools image build: a throw-away container from the base image gets the recipe's packages
// installed as root and is committed under the recipe's tag.
namespace tarn::containers::images {

// The engine arguments of each build step; `name` is the build container.
std::vector<std::string> managed_environment_create_args(const std::string& name,
                                                         const std::string& base_image);
std::vector<std::string> managed_environment_start_args(const std::string& name);
std::vector<std::string> managed_environment_apt_update_args(const std::string& name);
std::vector<std::string>
managed_environment_apt_install_args(const std::string& name,
                                     const std::vector<std::string>& packages);
std::vector<std::string> managed_environment_apt_cleanup_args(const std::string& name);
std::vector<std::string>
managed_environment_pip_install_args(const std::string& name,
                                     const std::vector<std::string>& packages);
std::vector<std::string> managed_environment_commit_args(const std::string& name,
                                                         const ContainerEnvironmentSpec& recipe,
                                                         const std::string& recipe_hash,
                                                         const std::string& tag,
                                                         const std::string& base_image);

// Runs one build step. Error: "{failure}: {engine output}" (the failure alone when the engine
// printed nothing), reported as "error" first.
Status run_managed_environment_command(const std::string& runtime_bin,
                                       const std::vector<std::string>& arguments,
                                       const std::string& failure_message,
                                       const ProgressReporter& report);

// Builds the normalised recipe into `tag` from `base_image`; the build container never outlives
// the attempt. Returns the tag.
Result<std::string> build_managed_environment_image(
    const std::string& runtime_bin, const ContainerEnvironmentSpec& recipe,
    const std::string& recipe_hash, const std::string& tag, const ProgressReporter& report,
    const std::string& base_image = default_sandbox_image());

} // namespace tarn::containers::images
