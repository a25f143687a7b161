/*
 * Puts a staged bundle folder in place of the current one by renaming, with the old folder kept
 * under a unique backup name until the new one is in. Renames do not work across file systems, so
 * the staged folder has to be on the same one as the target.
 */
#include "models/bundles/activate.hpp"

#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "platform/random/uuid.hpp"
#include "platform/text/utf8.hpp"

namespace tarn::models::bundles {

namespace fs = std::filesystem;

namespace {

std::string uuid_hex() {
    std::string id = platform::random::new_uuid_v4();
    std::erase(id, '-');
    return id;
}

// The backup is a sibling of the bundle, so moving aside stays within one folder. A name that is
// not valid UTF-8 is replaced by "bundle".
fs::path backup_path_for(const fs::path& bundle_dir) {
    const std::string name = bundle_dir.filename().string();
    const std::string stem = platform::text::is_valid_utf8(name) ? name : "bundle";
    return bundle_dir.parent_path() / fmt::format("{}.backup-{}", stem, uuid_hex());
}

} // namespace

Status activate_staged_bundle(const fs::path& staged_dir, const fs::path& bundle_dir,
                              std::string_view label) {
    std::error_code error;
    if (bundle_dir.has_parent_path()) {
        fs::create_directories(bundle_dir.parent_path(), error);
        if (error) {
            return fail(
                fmt::format("Failed to create {}: {}",
                            platform::text::replace_invalid_utf8(bundle_dir.parent_path().string()),
                            error.message()));
        }
    }
    const fs::path backup = backup_path_for(bundle_dir);
    bool moved_aside = false;
    // symlink_status does not follow links, so even a dangling link counts as existing and is
    // moved aside.
    if (fs::exists(fs::symlink_status(bundle_dir, error))) {
        fs::rename(bundle_dir, backup, error);
        if (error) {
            return fail(
                fmt::format("Failed to prepare existing {} bundle: {}", label, error.message()));
        }
        moved_aside = true;
    }
    fs::rename(staged_dir, bundle_dir, error);
    if (error) {
        if (moved_aside) {
            std::error_code ignored;
            // Uses its own error code so that the message below still reports why the swap failed.
            fs::rename(backup, bundle_dir, ignored);
        }
        return fail(fmt::format("Failed to activate {} bundle: {}", label, error.message()));
    }
    if (moved_aside) {
        std::error_code ignored;
        fs::remove_all(backup, ignored);
    }
    return {};
}

} // namespace tarn::models::bundles
