#include "platform/sqlite/vector_extension.hpp"

#include <sqlite3.h>

#include <mutex>

#include "platform/native/library.hpp"
#include "platform/try.hpp"

namespace tarn::platform::sqlite {

namespace {

Status load() {
    // SQLite calls into the library from every connection: it stays loaded.
    TARN_TRY(entry, native::library_symbol("vec0.so", "sqlite3_vec_init"));
    // SQLite hands each new connection and its API table to the entry point.
    sqlite3_auto_extension(reinterpret_cast<void (*)()>(entry));
    return {};
}

} // namespace

Status register_vector_extension() {
    static std::once_flag once;
    static Status outcome;
    std::call_once(once, [] { outcome = load(); });
    return outcome;
}

} // namespace tarn::platform::sqlite
