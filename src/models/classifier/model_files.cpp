/*
 * Finds installed ONNX models in the hub cache and chooses which of a snapshot's files to load.
 * The searches share one depth-limited walk whose visitor stops it by answering false. Locating a
 * snapshot tries the one refs/main names before listing the others, and choosing a model file
 * ranks all candidates and takes the least. Disk errors are not reported: they shorten a search or
 * make it come back empty.
 */
#include "models/classifier/model_files.hpp"

#include <algorithm>
#include <functional>
#include <vector>

#include "local_ai/paths.hpp"
#include "models/downloads/huggingface.hpp"
#include "platform/fs/read_file.hpp"
#include "platform/text/utf8.hpp"

namespace tarn::models::classifier {

namespace fs = std::filesystem;

namespace {

constexpr int kModelFileDepth = 8;
constexpr int kNamedFileDepth = 4;

// Visits the regular files (links not followed) down to `max_depth`, `dir` being depth 0, in
// listing order, until `visit` answers false. Entries that cannot be read are passed over.
void walk_regular_files(const fs::path& dir, int max_depth,
                        const std::function<bool(const fs::path&)>& visit) {
    std::error_code error;
    // A missing or unreadable `dir` sets `error`, so the loop does not start and nothing is
    // visited.
    fs::recursive_directory_iterator walk(dir, fs::directory_options::skip_permission_denied,
                                          error);
    for (; !error && walk != fs::recursive_directory_iterator(); walk.increment(error)) {
        // The iterator counts the entries of `dir` as its depth 0.
        const int depth = walk.depth() + 1;
        // Kept apart from `error`, which the loop condition tests; one entry with an unreadable
        // status must not end the walk.
        std::error_code status_error;
        const fs::file_type type = walk->symlink_status(status_error).type();
        // A folder at the limit is seen but not entered. With a limit of 4, "a/b/c/f.onnx" is
        // depth 4 and is visited, while the contents of a folder "a/b/c/d" are not.
        if (type == fs::file_type::directory && depth >= max_depth) {
            walk.disable_recursion_pending();
        }
        if (!status_error && type == fs::file_type::regular && !visit(walk->path())) {
            return;
        }
    }
}

bool is_model_file_name(const fs::path& file) {
    const std::string name = file.filename().string();
    return platform::text::is_valid_utf8(name) && is_onnx_model_name(name);
}

// Strips the parts of `dir` from the front of `file` by comparing them as text, without touching
// the disk. From "/m/snap/" and "/m/snap/onnx/a.onnx" it gives "onnx/a.onnx"; a file that does not
// lie under `dir` keeps its whole path.
std::string relative_text(const fs::path& dir, const fs::path& file) {
    auto below = file.begin();
    for (auto part = dir.begin(); part != dir.end(); ++part) {
        if (part->empty()) {
            continue; // a trailing separator
        }
        if (below == file.end() || *below != *part) {
            return platform::text::replace_invalid_utf8(file.string());
        }
        ++below;
    }
    fs::path relative;
    for (; below != file.end(); ++below) {
        relative /= *below;
    }
    std::string text = platform::text::replace_invalid_utf8(relative.string());
    // onnx_model_file_rank tests for the prefix "onnx/", so the separators must be the same on
    // every platform.
    std::ranges::replace(text, '\\', '/');
    return text;
}

} // namespace

bool is_onnx_model_name(std::string_view name) {
    return name.ends_with(".onnx") || name.ends_with(".ort");
}

fs::path onnx_model_cache_dir(std::string_view owner, std::string_view repo) {
    return downloads::huggingface_model_cache_dir(local_ai::get_app_state_dir() / "models-onnx",
                                                  owner, repo);
}

bool snapshot_contains_onnx_file(const fs::path& dir) {
    std::error_code error;
    if (!fs::is_directory(dir, error)) {
        return false;
    }
    bool found = false;
    walk_regular_files(dir, kModelFileDepth, [&found](const fs::path& file) {
        found = is_model_file_name(file);
        // One match is enough, so the walk ends at the first model file.
        return !found;
    });
    return found;
}

std::optional<fs::path> installed_onnx_model_snapshot_dir(std::string_view owner,
                                                          std::string_view repo) {
    const fs::path root = onnx_model_cache_dir(owner, repo);
    // A ref that is absent, unreadable or not UTF-8 is no failure; the search goes on to the
    // folder listing.
    if (auto ref = platform::fs::read_file_if_exists(root / "refs" / "main");
        ref && *ref && platform::text::is_valid_utf8(**ref)) {
        // Ref text may end in a line break, which would otherwise become part of the folder name.
        const fs::path named =
            root / "snapshots" / std::string(platform::text::trim_unicode_whitespace(**ref));
        if (snapshot_contains_onnx_file(named)) {
            return named;
        }
    }
    std::error_code error;
    for (fs::directory_iterator entry(root / "snapshots", error);
         !error && entry != fs::directory_iterator(); entry.increment(error)) {
        std::error_code kind_error;
        if (entry->is_directory(kind_error) && snapshot_contains_onnx_file(entry->path())) {
            return entry->path();
        }
    }
    return std::nullopt;
}

std::optional<fs::path> installed_onnx_model_path(std::string_view owner, std::string_view repo) {
    if (!installed_onnx_model_snapshot_dir(owner, repo)) {
        return std::nullopt;
    }
    // The snapshot search serves only as the test for being installed; the path returned is the
    // cache folder above the snapshots.
    return onnx_model_cache_dir(owner, repo);
}

std::optional<fs::path> preferred_file(const fs::path& dir, std::string_view name) {
    std::error_code error;
    // This direct test follows a link, which the walk below would pass over, so a linked file is
    // found only right under `dir`.
    if (fs::is_regular_file(dir / name, error)) {
        return dir / name;
    }
    std::optional<fs::path> found;
    walk_regular_files(dir, kNamedFileDepth, [&](const fs::path& file) {
        if (file.filename() == name) {
            found = file;
        }
        return !found;
    });
    return found;
}

// "model.onnx" ranks 0 in whatever folder it lies, "onnx/a.onnx" 1, "sub/a.onnx" 2 and "model.ort"
// keeps the initial 3.
OnnxModelFileRank onnx_model_file_rank(const fs::path& snapshot_dir, const fs::path& file) {
    OnnxModelFileRank key{3, relative_text(snapshot_dir, file)};
    const std::string_view relative = key.relative_path;
    if (file.filename() == "model.onnx") {
        key.rank = 0;
    } else if (relative.size() < 5) {
        key.rank = 3;
    } else if (relative.starts_with("onnx/") && relative.ends_with(".onnx")) {
        key.rank = 1;
    } else if (relative.ends_with(".onnx")) {
        key.rank = 2;
    }
    return key;
}

std::optional<fs::path> preferred_onnx_model_file(const fs::path& snapshot_dir) {
    std::vector<std::pair<OnnxModelFileRank, fs::path>> candidates;
    walk_regular_files(snapshot_dir, kModelFileDepth, [&](const fs::path& file) {
        if (is_model_file_name(file)) {
            candidates.emplace_back(onnx_model_file_rank(snapshot_dir, file), file);
        }
        // The walk has to see every candidate, since a better rank may come later in the listing.
        return true;
    });
    if (candidates.empty()) {
        return std::nullopt;
    }
    // Rank decides first, then the relative path: "model.onnx" and "onnx/model.onnx" both rank 0,
    // and the first wins because "m" sorts before "o". Equal keys stay in listing order.
    std::ranges::stable_sort(candidates, {}, &std::pair<OnnxModelFileRank, fs::path>::first);
    return candidates.front().second;
}

} // namespace tarn::models::classifier
