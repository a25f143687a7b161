#include "app/resources.hpp"

extern "C" {
extern const std::uint8_t tarn_resource_tray_icon_png_start[];
extern const std::uint8_t tarn_resource_tray_icon_png_end[];
extern const std::uint8_t tarn_resource_window_icon_png_start[];
extern const std::uint8_t tarn_resource_window_icon_png_end[];
}

namespace tarn::resources {

std::span<const std::uint8_t> tray_icon_png() {
    return {tarn_resource_tray_icon_png_start, tarn_resource_tray_icon_png_end};
}

std::span<const std::uint8_t> window_icon_png() {
    return {tarn_resource_window_icon_png_start, tarn_resource_window_icon_png_end};
}

}  // namespace tarn::resources
