#include "selected_rows.hpp"

#include "database/sessions/statements.hpp"
#include "platform/try.hpp"

namespace tarn::testing {

Result<SelectedRows> select_parts(platform::sqlite::Connection& db, std::string_view sql,
                                  std::span<const Json> values) {
    SelectedRows selected;
    TARN_CHECK(database::sessions::select_sql(db, sql, values, [&selected](std::string part) {
        selected.text += part;
        selected.parts.push_back(std::move(part));
    }));
    return selected;
}

Result<std::string> select_text(platform::sqlite::Connection& db, std::string_view sql,
                                std::span<const Json> values) {
    TARN_TRY(selected, select_parts(db, sql, values));
    return std::move(selected.text);
}

} // namespace tarn::testing
