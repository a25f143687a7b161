/*
 * Decides which image a container runs from and makes sure the engine has it.
 * resolve_container_image picks one of three ways: a custom image is pulled when missing, a recipe
 * with packages leads to a tools image, and otherwise the sandbox image is used. Tools images are
 * built on the sandbox image, which is built on its own base, so one request may run both builds.
 * Builds go through build_once, which serialises them per recipe hash.
 */
#include "containers/images/image_resolution.hpp"

#include "containers/engine/engine_commands.hpp"
#include "containers/images/environment_build.hpp"
#include "containers/images/image_reference.hpp"
#include "platform/try.hpp"

namespace tarn::containers::images {

Status ensure_image_available(const std::string& runtime_bin, const std::string& image,
                              const std::string& stage, const std::string& message,
                              const ProgressReporter& report) {
    TARN_TRY(present, engine::image_exists(runtime_bin, image));
    if (present) {
        return {};
    }
    report(stage, std::nullopt, message, "running");
    auto pulled = engine::pull_image(runtime_bin, image);
    if (!pulled) {
        report("error", std::nullopt, pulled.error(), "failed");
    }
    return pulled;
}

std::shared_ptr<std::mutex> ImageBuildLocks::for_recipe(const std::string& recipe_hash) {
    // This mutex guards the map only and is released on return, so a long build under one recipe's
    // lock never holds up callers with another recipe.
    std::lock_guard lock(mutex_);
    // The first request for a hash inserts a null pointer, which is then filled; later requests
    // get the same mutex.
    auto& entry = locks_[recipe_hash];
    if (!entry) {
        entry = std::make_shared<std::mutex>();
    }
    return entry;
}

namespace {

constexpr const char* kPullStage = "pull-image";
constexpr const char* kSandboxMessage = "Pulling Vesk Tarn image.";

// Builds `tag` with `build` unless the engine has it, once for overlapping callers: the second
// waits for the first under the recipe's lock and then finds the image.
template <class Build>
Result<std::string> build_once(const std::string& runtime_bin, const std::string& tag,
                               const std::string& recipe_hash, ImageBuildLocks& build_locks,
                               const Build& build) {
    const auto build_lock = build_locks.for_recipe(recipe_hash);
    std::lock_guard building(*build_lock);
    // Asked again under the lock, because another caller may have finished the image between the
    // caller's own check and this point.
    TARN_TRY(built_meanwhile, engine::image_exists(runtime_bin, tag));
    if (built_meanwhile) {
        return tag;
    }
    TARN_CHECK(build());
    return tag;
}

Result<std::string> resolve_tools_image(const std::string& runtime_bin,
                                        const ContainerEnvironmentSpec& recipe,
                                        ImageBuildLocks& build_locks,
                                        const ProgressReporter& report,
                                        const SandboxImageRecipe& sandbox) {
    TARN_TRY(sandbox_tag, sandbox_image_tag(sandbox));
    // The sandbox tag serves as the base image in the hash, so a changed sandbox tag gives a new
    // tools tag and the tools image is built anew.
    TARN_TRY(tag, managed_environment_image_tag(recipe, sandbox_tag));
    // With the tools image present, no lock is taken and the sandbox image is not even looked for.
    TARN_TRY(present, engine::image_exists(runtime_bin, tag));
    if (present) {
        return tag;
    }
    TARN_TRY(hash, managed_environment_recipe_hash(recipe, sandbox_tag));
    return build_once(runtime_bin, tag, hash, build_locks, [&]() -> Status {
        // Takes the sandbox recipe's lock while this recipe's is held. The order is always tools
        // first, then sandbox, and the sandbox build takes no further lock, so two callers can't
        // wait on each other. The two hashes must differ, as a thread that locks the same
        // std::mutex twice may hang.
        TARN_CHECK(ensure_sandbox_image(runtime_bin, sandbox, build_locks, report));
        TARN_CHECK(
            build_managed_environment_image(runtime_bin, recipe, hash, tag, report, sandbox_tag));
        return {};
    });
}

} // namespace

Result<std::string> ensure_sandbox_image(const std::string& runtime_bin,
                                         const SandboxImageRecipe& sandbox,
                                         ImageBuildLocks& build_locks,
                                         const ProgressReporter& report) {
    TARN_TRY(tag, sandbox_image_tag(sandbox));
    TARN_TRY(present, engine::image_exists(runtime_bin, tag));
    if (present) {
        return tag;
    }
    // Sent before the lock is taken, so a caller that then only waits for another's build shows
    // the message too.
    report(kPullStage, std::nullopt, kSandboxMessage, "running");
    // To the interface this is one pull: the steps below report their failures only.
    const ProgressReporter failures =
        [&report](const std::string& stage, std::optional<double> progress,
                  const std::string& message, const std::string& status) {
            // "Installing system tools." at 0.55 has status "running" and is dropped; an "error"
            // report has status "failed" and goes through.
            if (status == "failed") {
                report(stage, progress, message, status);
            }
        };
    const ContainerEnvironmentSpec packages{sandbox.apt_packages, {}, std::nullopt};
    // This hash picks the lock and names the build container; the tag comes from
    // sandbox_image_tag.
    TARN_TRY(hash, managed_environment_recipe_hash(packages, sandbox.base_image));
    return build_once(runtime_bin, tag, hash, build_locks, [&]() -> Status {
        TARN_CHECK(ensure_image_available(runtime_bin, sandbox.base_image, kPullStage,
                                          kSandboxMessage, failures));
        TARN_CHECK(build_managed_environment_image(runtime_bin, packages, hash, tag, failures,
                                                   sandbox.base_image));
        return {};
    });
}

Result<std::string> resolve_container_image(const std::string& runtime_bin,
                                            const std::optional<std::string>& custom_image,
                                            const ContainerEnvironmentSpec& recipe,
                                            ImageBuildLocks& build_locks,
                                            const ProgressReporter& report,
                                            const SandboxImageRecipe& sandbox) {
    // Comes first so that has_packages sees cleaned lists: a list of blanks counts as empty and
    // does not clash with a custom image. An invalid recipe fails even when a custom image is
    // given.
    TARN_TRY(normalized, normalize_container_environment_spec(recipe));
    if (custom_image) {
        TARN_TRY(image, validate_container_image_reference(*custom_image));
        if (normalized.has_packages()) {
            return fail("Choose either a custom image or extra tools, not both.");
        }
        TARN_CHECK(ensure_image_available(runtime_bin, image, kPullStage,
                                          "Pulling container image.", report));
        return image;
    }
    // A rebuild id alone is not a package, so such a recipe still gets the plain sandbox image.
    if (normalized.has_packages()) {
        return resolve_tools_image(runtime_bin, normalized, build_locks, report, sandbox);
    }
    return ensure_sandbox_image(runtime_bin, sandbox, build_locks, report);
}

} // namespace tarn::containers::images
