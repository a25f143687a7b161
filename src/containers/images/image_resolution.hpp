#pragma once

#include <functional>
#include <optional>
#include <string>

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

// The custom image when one is given, else the default sandbox image; present once this returns.
Result<std::string> resolve_container_image(const std::string& runtime_bin,
                                            const std::optional<std::string>& custom_image,
                                            const ProgressReporter& report);

} // namespace tarn::containers::images
