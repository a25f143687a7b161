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
    std::lock_guard lock(mutex_);
    auto& entry = locks_[recipe_hash];
    if (!entry) {
        entry = std::make_shared<std::mutex>();
    }
    return entry;
}

namespace {

Status ensure_default_image(const std::string& runtime_bin, const ProgressReporter& report) {
    return ensure_image_available(runtime_bin, kDefaultSandboxImage, "pull-image",
                                  "Pulling Vesk Tarn image.", report);
}

Result<std::string> resolve_tools_image(const std::string& runtime_bin,
                                        const ContainerEnvironmentSpec& recipe,
                                        ImageBuildLocks& build_locks,
                                        const ProgressReporter& report) {
    TARN_TRY(tag, managed_environment_image_tag(recipe));
    TARN_TRY(present, engine::image_exists(runtime_bin, tag));
    if (present) {
        return tag;
    }
    TARN_TRY(hash, managed_environment_recipe_hash(recipe));
    const auto build_lock = build_locks.for_recipe(hash);
    std::lock_guard building(*build_lock);
    TARN_TRY(built_meanwhile, engine::image_exists(runtime_bin, tag));
    if (built_meanwhile) {
        return tag;
    }
    TARN_CHECK(ensure_default_image(runtime_bin, report));
    return build_managed_environment_image(runtime_bin, recipe, hash, tag, report);
}

} // namespace

Result<std::string> resolve_container_image(const std::string& runtime_bin,
                                            const std::optional<std::string>& custom_image,
                                            const ContainerEnvironmentSpec& recipe,
                                            ImageBuildLocks& build_locks,
                                            const ProgressReporter& report) {
    TARN_TRY(normalized, normalize_container_environment_spec(recipe));
    if (custom_image) {
        TARN_TRY(image, validate_container_image_reference(*custom_image));
        if (normalized.has_packages()) {
            return fail("Choose either a custom image or extra tools, not both.");
        }
        TARN_CHECK(ensure_image_available(runtime_bin, image, "pull-image",
                                          "Pulling container image.", report));
        return image;
    }
    if (normalized.has_packages()) {
        return resolve_tools_image(runtime_bin, normalized, build_locks, report);
    }
    TARN_CHECK(ensure_default_image(runtime_bin, report));
    return std::string(kDefaultSandboxImage);
}

} // namespace tarn::containers::images
