/*
 * Wraps one prepared SQLite statement from binding through stepping to reading columns, and turns
 * SQLite's result codes into Status and Result values. Failures of binding, stepping and resetting
 * pass through check(), which takes the message from the connection and puts the authorizer's
 * reason in front when there was a refusal. The handle is owned by a unique_ptr whose deleter
 * either finalizes it or gives it back to a cache. The two loops at the end drive step() until it
 * reports no more rows.
 */
#include "platform/sqlite/statement.hpp"

#include <fmt/format.h>

#include "platform/try.hpp"

namespace tarn::platform::sqlite {

namespace {

// SQLite binds NULL for a null pointer, so empty values need a real one.
constexpr char empty_bytes[1] = {};

} // namespace

std::string error_text(sqlite3* connection, const std::string* last_refusal) {
    // Only a refusal of the authorizer ends a statement with SQLITE_AUTH. Its message differs
    // between preparing and running, so the code's own text is used.
    if (last_refusal != nullptr && sqlite3_errcode(connection) == SQLITE_AUTH) {
        return refusal_text(*last_refusal);
    }
    return sqlite3_errmsg(connection);
}

std::string refusal_text(const std::string& reason) {
    // A reason "no writes" reads "no writes (authorization denied)".
    return reason + " (" + sqlite3_errstr(SQLITE_AUTH) + ")";
}

void Statement::Finalizer::operator()(sqlite3_stmt* handle) {
    // The lock keeps the cache alive during the call, and keep() takes over the handle. The
    // pointer is empty unless return_to() was called, so a plain statement is finalized.
    if (const auto kept = cache.lock()) {
        kept->keep(std::move(sql), handle);
    } else {
        sqlite3_finalize(handle);
    }
}

void Statement::return_to(std::weak_ptr<StatementCache> cache, std::string sql) {
    // Replaces the deleter only; the handle stays owned here and can be used as before.
    handle_.get_deleter() = Finalizer{std::move(cache), std::move(sql)};
}

Status Statement::check(int code) const {
    // SQLITE_ROW and SQLITE_DONE would count as failures here, so step() sorts them out before
    // calling.
    if (code == SQLITE_OK) {
        return {};
    }
    // The message belongs to the connection's latest call, so it must be read before anything else
    // runs on that connection.
    return fail(error_text(sqlite3_db_handle(handle_.get()), last_refusal_));
}

int Statement::parameter_count() const {
    return sqlite3_bind_parameter_count(handle_.get());
}

std::string_view Statement::parameter_name(int index) const {
    const char* name = sqlite3_bind_parameter_name(handle_.get(), index);
    return name == nullptr ? std::string_view() : std::string_view(name);
}

Status Statement::bind_null(int index) {
    return check(sqlite3_bind_null(handle_.get(), index));
}

Status Statement::bind_int64(int index, std::int64_t value) {
    return check(sqlite3_bind_int64(handle_.get(), index, value));
}

Status Statement::bind_double(int index, double value) {
    return check(sqlite3_bind_double(handle_.get(), index, value));
}

Status Statement::bind_text(int index, std::string_view value) {
    const char* data = value.empty() ? empty_bytes : value.data();
    // SQLITE_TRANSIENT makes SQLite copy the bytes before returning, so the caller's buffer may go
    // away at once.
    return check(sqlite3_bind_text64(handle_.get(), index, data, value.size(), SQLITE_TRANSIENT,
                                     SQLITE_UTF8));
}

Status Statement::bind_blob(int index, std::span<const std::uint8_t> value) {
    const void* data = value.empty() ? static_cast<const void*>(empty_bytes) : value.data();
    return check(sqlite3_bind_blob64(handle_.get(), index, data, value.size(), SQLITE_TRANSIENT));
}

Result<bool> Statement::step() {
    switch (int code = sqlite3_step(handle_.get())) {
    case SQLITE_ROW:
        return true;
    case SQLITE_DONE:
        return false;
    default:
        return fail(check(code).error());
    }
}

Status Statement::reset() {
    // After a failed step, SQLite's reset returns that step's error again, so a failure here need
    // not mean that rewinding failed.
    return check(sqlite3_reset(handle_.get()));
}

int Statement::column_count() const {
    return sqlite3_column_count(handle_.get());
}

std::string Statement::column_name(int i) const {
    const char* name = sqlite3_column_name(handle_.get(), i);
    return name == nullptr ? std::string() : std::string(name);
}

int Statement::column_type(int i) const {
    return sqlite3_column_type(handle_.get(), i);
}

std::int64_t Statement::column_int64(int i) const {
    return sqlite3_column_int64(handle_.get(), i);
}

double Statement::column_double(int i) const {
    return sqlite3_column_double(handle_.get(), i);
}

std::string_view Statement::column_text(int i) const {
    const auto* text = sqlite3_column_text(handle_.get(), i);
    if (text == nullptr) {
        return {};
    }
    // The size is asked after the text, because fetching the text may convert the value and change
    // its byte count. Using it also keeps text with embedded zero bytes whole.
    auto size = static_cast<std::size_t>(sqlite3_column_bytes(handle_.get(), i));
    return {reinterpret_cast<const char*>(text), size};
}

std::span<const std::uint8_t> Statement::column_blob(int i) const {
    const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(handle_.get(), i));
    // SQLite gives null for a zero-length blob as well as for NULL; only column_type() tells them
    // apart.
    if (bytes == nullptr) {
        return {};
    }
    auto size = static_cast<std::size_t>(sqlite3_column_bytes(handle_.get(), i));
    return {bytes, size};
}

sqlite3_value* Statement::column_value(int i) const {
    return sqlite3_column_value(handle_.get(), i);
}

Status run_to_end(Statement& statement) {
    while (true) {
        TARN_TRY(has_row, statement.step());
        if (!has_row) {
            return {};
        }
    }
}

Status for_each_row(Statement& statement, std::string_view failure,
                    const std::function<Status()>& row) {
    while (true) {
        auto more = statement.step();
        if (!more) {
            return fail(fmt::format("{}: {}", failure, more.error()));
        }
        if (!*more) {
            return {};
        }
        // An early return leaves the statement on its current row; it needs a reset() before it
        // can run from the start.
        TARN_CHECK(row());
    }
}

} // namespace tarn::platform::sqlite
