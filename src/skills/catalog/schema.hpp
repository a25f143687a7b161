#pragma once

#include <array>
#include <string_view>

namespace tarn::skills::catalog {

// The catalog's tables and indexes, each created when missing.
extern const std::array<std::string_view, 6> kSkillsSchema;

} // namespace tarn::skills::catalog
