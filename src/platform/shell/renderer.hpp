#pragma once

#include <filesystem>

#include "platform/result.hpp"

namespace tarn::platform::shell {

// True when `dri_dir` holds no GPU render node ("renderD*") and the user left WebKit's renderer
// alone (`user_choice`: the value of WEBKIT_DISABLE_DMABUF_RENDERER, null when unset).
bool should_use_direct_renderer(const std::filesystem::path& dri_dir, const char* user_choice);

// Before WebKit starts, and before other threads run: on a machine without a GPU, WebKit's
// DMA-BUF renderer paints in software into buffers that the UI process draws a frame later, so
// a change reached the screen about 10 ms later at the median and up to 290 ms later while the
// page was busy; the direct renderer shows it at the next paint.
Status choose_webkit_renderer();

} // namespace tarn::platform::shell
