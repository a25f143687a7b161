/*
 * Sets WebKit's DMA-BUF switch in the environment when the device folder shows no render node and
 * the variable is unset.
 */
#include "platform/shell/renderer.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include <fmt/format.h>

namespace tarn::platform::shell {

namespace {

constexpr const char* kDmabufSwitch = "WEBKIT_DISABLE_DMABUF_RENDERER";

bool has_render_node(const std::filesystem::path& dri_dir) {
    std::error_code error;
    // A missing or unreadable folder sets the error and skips the loop, so it counts as having no
    // render node.
    for (std::filesystem::directory_iterator entry(dri_dir, error), end; !error && entry != end;
         entry.increment(error)) {
        if (entry->path().filename().string().starts_with("renderD")) {
            return true;
        }
    }
    return false;
}

} // namespace

bool should_use_direct_renderer(const std::filesystem::path& dri_dir, const char* user_choice) {
    // Any value that is set, even an empty one, counts as the user's choice.
    return user_choice == nullptr && !has_render_node(dri_dir);
}

Status choose_webkit_renderer() {
    if (!should_use_direct_renderer("/dev/dri", std::getenv(kDmabufSwitch))) {
        return {};
    }
    // The last argument 0 keeps an existing value from being overwritten.
    if (::setenv(kDmabufSwitch, "1", 0) != 0) {
        return fail(fmt::format("failed to set environment variable {}: {}", kDmabufSwitch,
                                std::strerror(errno)));
    }
    return {};
}

} // namespace tarn::platform::shell
