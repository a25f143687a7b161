#include "platform/sqlite/vector_extension.hpp"

#include <dlfcn.h>
#include <sqlite3.h>

#include <filesystem>
#include <mutex>

#include <fmt/format.h>

namespace tarn::platform::sqlite {

namespace {

Status load() {
    const std::filesystem::path library = std::filesystem::path(TARN_NATIVE_LIB_DIR) / "vec0.so";
    // Kept loaded for the life of the process: SQLite calls into it from every connection.
    void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        return fail(fmt::format("could not load {}: {}", library.string(), dlerror()));
    }
    void* entry = dlsym(handle, "sqlite3_vec_init");
    if (entry == nullptr) {
        return fail(fmt::format("{} has no sqlite3_vec_init", library.string()));
    }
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
