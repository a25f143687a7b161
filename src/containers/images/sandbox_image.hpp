#pragma once

#include <string>
#include <vector>

#include "platform/result.hpp"

// The image agents run without a custom image, and the base of every tools image.
namespace tarn::containers::images {

// A Debian base and the Debian packages added to it. Built locally, the way tools images are,
// under a tag derived from the recipe, so a changed recipe is a new image.
struct SandboxImageRecipe {
    std::string base_image;
    std::vector<std::string> apt_packages;
};

inline constexpr const char* kSandboxImageRepository = "vesk-tarn/sandbox";

// Debian 12 (bookworm) slim, given what agents are promised: curl, git, Python 3 with pip and
// venv, Node.js, ripgrep, jq and the build tools, plus the certificates curl and git need.
const SandboxImageRecipe& default_sandbox_recipe();

// "vesk-tarn/sandbox:" and the first 16 digits of the recipe hash (the recipe's packages with
// its base image). Errors: the package list's.
Result<std::string> sandbox_image_tag(const SandboxImageRecipe& recipe);

// The tag of the default recipe.
const std::string& default_sandbox_image();

} // namespace tarn::containers::images
