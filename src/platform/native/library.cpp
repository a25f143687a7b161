#include "platform/native/library.hpp"

#include <dlfcn.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <string>

#include <fmt/format.h>

#include "platform/install/layout.hpp"

namespace tarn::platform::native {

namespace {

struct Loaded {
    void* handle = nullptr;
    std::string error;
};

} // namespace

Result<void*> library_symbol(std::string_view library, const char* name) {
    static std::mutex guard;
    static std::map<std::string, Loaded, std::less<>> loaded;
    const std::string path = (install::area_dir(install::Area::Libraries) / library).string();
    std::lock_guard lock(guard);
    auto found = loaded.find(path);
    if (found == loaded.end()) {
        Loaded entry;
        entry.handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (entry.handle == nullptr) {
            entry.error = fmt::format("could not load {}: {}", path, dlerror());
        }
        found = loaded.emplace(path, std::move(entry)).first;
    }
    if (found->second.handle == nullptr) {
        return fail(found->second.error);
    }
    void* symbol = dlsym(found->second.handle, name);
    if (symbol == nullptr) {
        return fail(fmt::format("{} has no {}", path, name));
    }
    return symbol;
}

} // namespace tarn::platform::native
