#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// Where the classifier's models lie: "models-onnx" in the state folder, in the hub cache layout
// (refs/main naming the current folder of snapshots/). Everything here only reads the disk and
// takes what cannot be read as absent.
namespace tarn::models::classifier {

// The model's hub cache folder: "models-onnx/hub/models--{owner}--{repo}".
std::filesystem::path onnx_model_cache_dir(std::string_view owner, std::string_view repo);

// A file name or path ending in ".onnx" or ".ort" (case-sensitive).
bool is_onnx_model_name(std::string_view name);

// A regular ".onnx" or ".ort" file (links not followed) at most 8 levels below `dir`.
bool snapshot_contains_onnx_file(const std::filesystem::path& dir);

// The snapshot folder that holds a model file: the one "refs/main" names, else the first of
// "snapshots" in listing order.
std::optional<std::filesystem::path> installed_onnx_model_snapshot_dir(std::string_view owner,
                                                                       std::string_view repo);
// The model's hub cache folder when a snapshot is installed.
std::optional<std::filesystem::path> installed_onnx_model_path(std::string_view owner,
                                                               std::string_view repo);

// `dir/name` when it is a file (a link followed), else the first regular file of that name at
// most 4 levels below `dir`.
std::optional<std::filesystem::path> preferred_file(const std::filesystem::path& dir,
                                                    std::string_view name);

struct OnnxModelFileRank {
    // 0 a file named "model.onnx", 1 an ".onnx" file under "onnx/", 2 any other ".onnx" file,
    // 3 the rest (".ort" files).
    int rank = 3;
    // The path below the snapshot folder, with "/" between its parts.
    std::string relative_path;

    auto operator<=>(const OnnxModelFileRank&) const = default;
};

OnnxModelFileRank onnx_model_file_rank(const std::filesystem::path& snapshot_dir,
                                       const std::filesystem::path& file);

// The model file to load: the least of the snapshot's model files by their rank.
std::optional<std::filesystem::path>
preferred_onnx_model_file(const std::filesystem::path& snapshot_dir);

} // namespace tarn::models::classifier
