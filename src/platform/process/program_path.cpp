#include "platform/process/program_path.hpp"

#include <unistd.h>

#include <cstdlib>
#include <string_view>
#include <system_error>

namespace tarn::platform::process {

namespace fs = std::filesystem;

namespace {

std::optional<fs::path> executable_file(const fs::path& candidate) {
    // Most of PATH's folders lack the name: one call tells, before its links are resolved.
    if (::access(candidate.c_str(), X_OK) != 0) {
        return std::nullopt;
    }
    std::error_code error;
    const auto real = fs::canonical(candidate, error);
    if (error || !fs::is_regular_file(real, error) || ::access(real.c_str(), X_OK) != 0) {
        return std::nullopt;
    }
    return real;
}

} // namespace

std::optional<fs::path> find_program(const std::string& program) {
    if (program.find('/') != std::string::npos) {
        return executable_file(program);
    }
    const char* path = std::getenv("PATH");
    // As posix_spawnp: an empty entry is the current folder; no PATH at all is the default one.
    std::string_view folders = path != nullptr ? path : "/bin:/usr/bin";
    for (;;) {
        const std::size_t colon = folders.find(':');
        const std::string_view folder = folders.substr(0, colon);
        if (auto found = executable_file(fs::path(folder.empty() ? "." : folder) / program)) {
            return found;
        }
        if (colon == std::string_view::npos) {
            return std::nullopt;
        }
        folders.remove_prefix(colon + 1);
    }
}

} // namespace tarn::platform::process
