#include "containers/images/image_resolution.hpp"

#include "containers/engine/engine_commands.hpp"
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

Result<std::string> resolve_container_image(const std::string& runtime_bin,
                                            const std::optional<std::string>& custom_image,
                                            const ProgressReporter& report) {
    if (custom_image) {
        TARN_TRY(image, validate_container_image_reference(*custom_image));
        TARN_CHECK(ensure_image_available(runtime_bin, image, "pull-image",
                                          "Pulling container image.", report));
        return image;
    }
    TARN_CHECK(ensure_image_available(runtime_bin, kDefaultSandboxImage, "pull-image",
                                      "Pulling Vesk Tarn image.", report));
    return std::string(kDefaultSandboxImage);
}

} // namespace tarn::containers::images
