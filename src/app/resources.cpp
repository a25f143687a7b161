/*
 * Gives views of files linked into the program. Each file lies between a start and an end symbol,
 * and the distance between them is its length. Nothing is copied or freed, and the views last as
 * long as the process.
 */
#include "app/resources.hpp"

extern "C" {
extern const std::uint8_t tarn_resource_tray_icon_png_start[];
extern const std::uint8_t tarn_resource_tray_icon_png_end[];
extern const std::uint8_t tarn_resource_window_icon_png_start[];
extern const std::uint8_t tarn_resource_window_icon_png_end[];
extern const char tarn_resource_network_guard_bundle_json_start[];
extern const char tarn_resource_network_guard_bundle_json_end[];
}

namespace tarn::app {

std::span<const std::uint8_t> tray_icon_png() {
    return {tarn_resource_tray_icon_png_start, tarn_resource_tray_icon_png_end};
}

std::span<const std::uint8_t> window_icon_png() {
    return {tarn_resource_window_icon_png_start, tarn_resource_window_icon_png_end};
}

// The view's size marks the end of the text; do not count on a null character after it.
std::string_view network_guard_bundle_json() {
    return {tarn_resource_network_guard_bundle_json_start,
            tarn_resource_network_guard_bundle_json_end};
}

} // namespace tarn::app
