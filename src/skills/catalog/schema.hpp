#pragma once

#include <array>
#include <string_view>

#include "platform/result.hpp"
#include "platform/sqlite/connection.hpp"

namespace tarn::skills::catalog {

// The catalog's tables and indexes, each created when missing.
extern const std::array<std::string_view, 6> kSkillsSchema;

// Creates what is missing of them.
Status ensure_catalog_tables(platform::sqlite::Connection& connection);

} // namespace tarn::skills::catalog
