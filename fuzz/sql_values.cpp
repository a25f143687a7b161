// SQL bridge values: JSON parameters as the page sends them, bound to a query of the bridge and
// its rows written back as JSON, which must always be valid JSON.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "database/sessions/statements.hpp"
#include "platform/json/json.hpp"
#include "platform/sqlite/connection.hpp"

namespace {

using tarn::Json;
using tarn::platform::sqlite::Connection;

// The first input byte picks the query; the rest is the JSON value list.
constexpr std::array<std::string_view, 6> kQueries = {
    "SELECT ?1, ?2, ?3, ?4",
    "SELECT $2 AS b, $1 AS a, $3 AS a",
    "SELECT ?, ?, ?, ?, ?, ?, ?, ?",
    "SELECT typeof(?1) AS t, length(?1) AS n, CAST(?1 AS REAL) AS r, CAST(?1 AS BLOB) AS b",
    "SELECT CAST(?1 AS TEXT) || ?2 AS joined, ?2 + ?3 AS sum",
    "SELECT value, type FROM json_each(json_array(?1, ?2, ?3))",
};

Connection& memory_connection() {
    static Connection connection = *Connection::open(":memory:", {.foreign_keys = false});
    return connection;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::string_view query = kQueries[data[0] % kQueries.size()];
    Json values = Json::parse(data + 1, data + size, nullptr, false);
    if (values.is_discarded()) {
        return 0;
    }
    if (!values.is_array()) {
        values = Json::array({std::move(values)});
    }
    const std::vector<Json> list(values.begin(), values.end());
    std::string text;
    const auto selected = tarn::database::sessions::select_sql(
        memory_connection(), query, list, [&text](std::string part) { text += part; });
    if (selected && !Json::accept(text)) {
        std::fprintf(stderr, "rows are not valid JSON: %.*s\n", static_cast<int>(text.size()),
                     text.data());
        std::abort();
    }
    return 0;
}
