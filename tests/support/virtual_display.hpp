#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/result.hpp"
#include "process.hpp"

namespace tarn::testing {

// An X server of its own (Xvfb, 1920x1080 at 24 bits, no TCP) on a display number it found free;
// it stops with `process`.
struct VirtualDisplay {
    ChildProcess process;
    std::string name; // ":N", for DISPLAY
};

// Starts Xvfb in `environment` and waits until it accepts clients. Its output goes to `log_file`,
// or is discarded without one.
Result<VirtualDisplay> start_virtual_display(const Environment& environment,
                                             std::optional<std::filesystem::path> log_file = {});

} // namespace tarn::testing
