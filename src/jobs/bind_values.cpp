#include "jobs/bind_values.hpp"

#include <string>

#include <fmt/format.h>

#include "platform/try.hpp"

namespace tarn::jobs {

namespace {

std::string with_cause(std::string_view failure, const std::string& cause) {
    return fmt::format("{}: {}", failure, cause);
}

} // namespace

Status bind_texts(platform::sqlite::Statement& statement, TextValues values) {
    int index = 1;
    for (const auto& value : values) {
        TARN_CHECK(value ? statement.bind_text(index, *value) : statement.bind_null(index));
        ++index;
    }
    return {};
}

Result<platform::sqlite::Statement> prepare_bound(platform::sqlite::Connection& db,
                                                  std::string_view sql, TextValues values,
                                                  std::string_view failure) {
    auto statement = db.prepare(sql);
    if (!statement) {
        return fail(with_cause(failure, statement.error()));
    }
    if (auto bound = bind_texts(*statement, values); !bound) {
        return fail(with_cause(failure, bound.error()));
    }
    return statement;
}

Result<bool> step_row(platform::sqlite::Statement& statement, std::string_view failure) {
    auto row = statement.step();
    if (!row) {
        return fail(with_cause(failure, row.error()));
    }
    return row;
}

Status execute_bound(platform::sqlite::Connection& db, std::string_view sql, TextValues values,
                     std::string_view failure) {
    TARN_TRY(statement, prepare_bound(db, sql, values, failure));
    TARN_CHECK(step_row(statement, failure));
    return {};
}

} // namespace tarn::jobs
