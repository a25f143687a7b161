/*
 * Names an image after a hash of its recipe, so the tag follows the contents. The default recipe
 * and its tag are function-local statics, built on first use and then shared by reference for the
 * rest of the process.
 */
#include "containers/images/sandbox_image.hpp"

#include <fmt/format.h>

#include "containers/images/environment_recipe.hpp"
#include "platform/try.hpp"
#include "product/engine_names.hpp"

namespace tarn::containers::images {

const SandboxImageRecipe& default_sandbox_recipe() {
    static const SandboxImageRecipe recipe{
        "docker.io/library/debian:bookworm-slim",
        {"build-essential", "ca-certificates", "curl", "git", "jq", "nodejs", "python3",
         "python3-pip", "python3-venv", "ripgrep"},
    };
    return recipe;
}

Result<std::string> sandbox_image_tag(const SandboxImageRecipe& recipe) {
    // The empty second field and the nullopt leave only the packages and the base image to tell
    // recipes apart.
    TARN_TRY(hash, managed_environment_recipe_hash({recipe.apt_packages, {}, std::nullopt},
                                                   recipe.base_image));
    return fmt::format("{}:{}", product::engine_image_name(kSandboxImageRepository),
                       hash.substr(0, 16));
}

const std::string& default_sandbox_image() {
    // A fixed list of valid package names: the tag cannot fail.
    static const std::string tag = sandbox_image_tag(default_sandbox_recipe()).value();
    return tag;
}

} // namespace tarn::containers::images
