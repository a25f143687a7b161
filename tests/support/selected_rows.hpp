#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json/json.hpp"
#include "platform/result.hpp"
#include "platform/sqlite/connection.hpp"

namespace tarn::testing {

// The parts select_sql writes, and the rows' JSON text they make together.
struct SelectedRows {
    std::vector<std::string> parts;
    std::string text;
};

Result<SelectedRows> select_parts(platform::sqlite::Connection& db, std::string_view sql,
                                  std::span<const Json> values = {});

// The rows' JSON text as one string.
Result<std::string> select_text(platform::sqlite::Connection& db, std::string_view sql,
                                std::span<const Json> values = {});

} // namespace tarn::testing
