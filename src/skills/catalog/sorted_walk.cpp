/*
 * Walks a folder tree depth first: one folder is read completely and sorted before the visitor
 * sees its first entry. walk_sorted drops the final step, so a visitor's Stop ends the walk as a
 * success, just like reaching the end.
 */
#include "skills/catalog/sorted_walk.hpp"
#include "platform/try.hpp"

#include <algorithm>
#include <system_error>
#include <vector>

#include <fmt/format.h>

namespace tarn::skills::catalog {

namespace fs = std::filesystem;

namespace {

struct Entry {
    fs::path path;
    fs::file_type type;
};

Result<std::vector<Entry>> sorted_children(const fs::path& folder, std::string_view failure) {
    std::vector<Entry> entries;
    std::error_code error;
    fs::directory_iterator walk(folder, error);
    for (; !error && walk != fs::directory_iterator(); walk.increment(error)) {
        std::error_code type_error;
        // symlink_status describes the link itself, so a link to a folder fails the directory test
        // in walk_folder and cannot lead the recursion in circles.
        const auto status = walk->symlink_status(type_error);
        if (!type_error) {
            entries.push_back({walk->path(), status.type()});
        }
    }
    // An error part way through discards the entries read so far; the visitor never gets a
    // half-listed folder.
    if (error) {
        return fail(fmt::format("{}{}", failure, error.message()));
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return a.path.filename().native() < b.path.filename().native();
    });
    return entries;
}

Result<WalkStep>
walk_folder(const fs::path& folder, std::string_view failure,
            const std::function<Result<WalkStep>(const fs::path&, fs::file_type)>& visit) {
    TARN_TRY(entries, sorted_children(folder, failure));
    for (const auto& entry : entries) {
        TARN_TRY(step, visit(entry.path, entry.type));
        if (step == WalkStep::Stop) {
            return WalkStep::Stop;
        }
        if (entry.type == fs::file_type::directory) {
            TARN_TRY(inner, walk_folder(entry.path, failure, visit));
            // Stop has to be passed up through each level, or the parent folder would go on with
            // its next entry.
            if (inner == WalkStep::Stop) {
                return WalkStep::Stop;
            }
        }
    }
    return WalkStep::Continue;
}

} // namespace

Status walk_sorted(const fs::path& root, std::string_view failure,
                   const std::function<Result<WalkStep>(const fs::path&, fs::file_type)>& visit) {
    TARN_CHECK(walk_folder(root, failure, visit));
    return {};
}

} // namespace tarn::skills::catalog
