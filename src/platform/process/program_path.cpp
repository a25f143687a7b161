#include "platform/process/program_path.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/fs/path_resolver.hpp"
#include "platform/sandbox/agent_writable.hpp"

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

// An empty or relative entry means a folder below the current one, whatever that is at the time.
bool absolute(std::string_view folder) {
    return !folder.empty() && folder.front() == '/';
}

// Never searched: a folder that is not absolute, or that an agent may write.
bool searched(std::string_view folder) {
    return absolute(folder) && !sandbox::agent_writable(fs::path(folder));
}

template <class Visit> void for_each_folder(std::string_view folders, Visit visit) {
    for (;;) {
        const std::size_t colon = folders.find(':');
        if (!visit(folders.substr(0, colon)) || colon == std::string_view::npos) {
            return;
        }
        folders.remove_prefix(colon + 1);
    }
}

bool in_any(const fs::path& path, const std::vector<fs::path>& folders) {
    return std::ranges::any_of(folders, [&](const fs::path& folder) {
        return platform::fs::relative_below(path.lexically_normal(), folder).has_value();
    });
}

// The first executable file named `program` in PATH's searched folders, passing over a folder
// in `avoided` and a file that leads there.
std::optional<fs::path> search_path(const std::string& program,
                                    const std::vector<fs::path>& avoided) {
    const char* path = std::getenv("PATH");
    // As posix_spawnp: no PATH at all is the default one.
    std::optional<fs::path> found;
    for_each_folder(path != nullptr ? path : "/bin:/usr/bin", [&](std::string_view folder) {
        // Whether the folder holds the program is told sooner, so it is asked first.
        if (absolute(folder) && !in_any(fs::path(folder), avoided)) {
            auto candidate = executable_file(fs::path(folder) / program);
            if (candidate && !in_any(*candidate, avoided) &&
                !sandbox::agent_writable(fs::path(folder))) {
                found = std::move(candidate);
            }
        }
        return !found;
    });
    return found;
}

} // namespace

std::optional<fs::path> find_program(const std::string& program) {
    if (program.find('/') != std::string::npos) {
        return executable_file(program);
    }
    return search_path(program, {});
}

std::optional<fs::path> find_program_outside(const std::string& program,
                                             const std::optional<fs::path>& folder) {
    std::vector<fs::path> avoided;
    if (folder) {
        avoided.push_back(folder->lexically_normal());
        std::error_code error;
        if (auto real = fs::weakly_canonical(*folder, error); !error) {
            avoided.push_back(std::move(real));
        }
    }
    return search_path(program, avoided);
}

std::optional<fs::path> program_to_start(const std::string& program) {
    if (program.find('/') != std::string::npos) {
        return fs::path(program);
    }
    return find_program(program);
}

std::string path_for_unconfined(std::string_view path) {
    std::string kept;
    for_each_folder(path, [&](std::string_view folder) {
        if (searched(folder)) {
            kept += kept.empty() ? "" : ":";
            kept += folder;
        }
        return true;
    });
    return kept;
}

} // namespace tarn::platform::process
