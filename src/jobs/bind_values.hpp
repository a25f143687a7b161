#pragma once

#include <initializer_list>
#include <optional>
#include <string_view>

#include "platform/result.hpp"
#include "platform/sqlite/connection.hpp"
#include "platform/sqlite/statement.hpp"

namespace tarn::jobs {

// Texts for ?1, ?2, … in order: a text, or NULL for none.
using TextValues = std::initializer_list<std::optional<std::string_view>>;

// Binds `values` to ?1, ?2, ….
Status bind_texts(platform::sqlite::Statement& statement, TextValues values);

// The functions below read their errors as "{failure}: {cause}".

// `sql` prepared on `db` with `values` bound.
Result<platform::sqlite::Statement> prepare_bound(platform::sqlite::Connection& db,
                                                  std::string_view sql, TextValues values,
                                                  std::string_view failure);

// One step of `statement`: true while it gives a row.
Result<bool> step_row(platform::sqlite::Statement& statement, std::string_view failure);

// `sql` run once on `db` with `values` bound.
Status execute_bound(platform::sqlite::Connection& db, std::string_view sql, TextValues values,
                     std::string_view failure);

} // namespace tarn::jobs
