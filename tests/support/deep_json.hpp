#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace tarn::testing {

enum class Nesting { Arrays, Objects };

// `leaf` inside `depth` arrays ([[…]]) or one-key objects ({"a":{"a":…}}).
std::string nested_json(std::size_t depth, Nesting nesting, std::string_view leaf = "0");

// The depths hostile text is tried at.
inline constexpr std::array<std::size_t, 4> kHostileDepths{1'000, 10'000, 100'000, 1'000'000};

} // namespace tarn::testing
