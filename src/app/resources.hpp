#pragma once

#include <cstdint>
#include <span>
#include <string_view>

// Files compiled into the program from resources/.
namespace tarn::app {

std::span<const std::uint8_t> tray_icon_png();
std::span<const std::uint8_t> window_icon_png();
// The built-in Zorazir Ovadi bundle, compact JSON (made by scripts/make-network-guard-bundle).
std::string_view network_guard_bundle_json();

} // namespace tarn::app
