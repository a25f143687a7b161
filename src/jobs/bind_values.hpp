#pragma once

#include <initializer_list>
#include <optional>
#include <string_view>

#include "platform/result.hpp"
#include "platform/sqlite/statement.hpp"

namespace tarn::jobs {

// Binds ?1, ?2, … in order: a text, or NULL for none.
Status bind_texts(platform::sqlite::Statement& statement,
                  std::initializer_list<std::optional<std::string_view>> values);

} // namespace tarn::jobs
