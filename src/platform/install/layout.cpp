/*
 * Finds the program's own files from where its executable lies, so an install prefix can be moved
 * as a whole.
 */
#include "platform/install/layout.hpp"

#include <string>
#include <system_error>

namespace tarn::platform::install {

namespace fs = std::filesystem;

const fs::path& program_file() {
    // Resolved once, on the first call; the reference stays valid afterwards.
    static const fs::path found = [] {
        std::error_code error;
        return fs::read_symlink("/proc/self/exe", error);
    }();
    return found;
}

fs::path area_dir(Area area) {
    // For /opt/x/bin/tool the two parents give /opt/x, and Libraries gives /opt/x/lib/vesk-tarn.
    return program_file().parent_path().parent_path() /
           (area == Area::Libraries ? "lib" : "share") / "vesk-tarn";
}

Result<fs::path> existing_resource(fs::path path, std::string_view what) {
    std::error_code error;
    if (!fs::exists(path, error)) {
        return fail(std::string(what) + " is missing: " + path.string() +
                    " was not found. Reinstall Vesk Tarn.");
    }
    return path;
}

Result<fs::path> find_resource(Area area, const fs::path& relative, std::string_view what) {
    return existing_resource(area_dir(area) / relative, what);
}

} // namespace tarn::platform::install
