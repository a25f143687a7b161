#pragma once

#include <cstdint>
#include <span>

// Files compiled into the program from resources/.
namespace tarn::resources {

std::span<const std::uint8_t> tray_icon_png();
std::span<const std::uint8_t> window_icon_png();

}  // namespace tarn::resources
