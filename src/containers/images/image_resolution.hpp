#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "containers/images/environment_recipe.hpp"
#include "containers/images/sandbox_image.hpp"
#include "platform/result.hpp"

namespace tarn::containers::images {

// (stage, progress 0..1 or none, message, status "running" or "failed").
using ProgressReporter = std::function<void(const std::string&, std::optional<double>,
                                            const std::string&, const std::string&)>;

// Pulls the image when the engine lacks it, reporting `stage` with `message` before the pull and
// "error" when it fails.
Status ensure_image_available(const std::string& runtime_bin, const std::string& image,
                              const std::string& stage, const std::string& message,
                              const ProgressReporter& report);

// One lock per recipe hash, held while that recipe's tools image is checked and built, so that
// overlapping starts build it once. Locks stay for the life of the process.
class ImageBuildLocks {
public:
    std::shared_ptr<std::mutex> for_recipe(const std::string& recipe_hash);

private:
    std::mutex mutex_;
    std::map<std::string, std::shared_ptr<std::mutex>> locks_;
};

// The sandbox image of `sandbox`, built from its base (pulled when missing) when the engine lacks
// it. The first use reports what a pull of it would ("pull-image", "Pulling Vesk Tarn image."),
// then only a failure.
Result<std::string> ensure_sandbox_image(const std::string& runtime_bin,
                                         const SandboxImageRecipe& sandbox,
                                         ImageBuildLocks& build_locks,
                                         const ProgressReporter& report);

// The custom image when one is given, the recipe's tools image (found, or built on the sandbox
// image) when it has packages, else the sandbox image; present once this returns. Errors: the
// recipe's and the reference's, "Choose either a custom image or extra tools, not both.", the
// engine's.
Result<std::string> resolve_container_image(
    const std::string& runtime_bin, const std::optional<std::string>& custom_image,
    const ContainerEnvironmentSpec& recipe, ImageBuildLocks& build_locks,
    const ProgressReporter& report, const SandboxImageRecipe& sandbox = default_sandbox_recipe());

} // namespace tarn::containers::images
