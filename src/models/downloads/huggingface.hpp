#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json/json.hpp"
#include "platform/result.hpp"

// What a user's text names on the Hugging Face hub, and where a repository's snapshot is kept.
// Nothing here touches the network or the disk.
namespace tarn::models::downloads {

struct HuggingFaceModelId {
    std::string owner;
    std::string repo;
};

struct HuggingFaceModelSource {
    std::string owner;
    std::string repo;
    std::optional<std::string> file;
};

struct HuggingFaceSnapshotFile {
    std::string path;
    std::optional<std::uint64_t> size;
    // The SHA-256 the listing gives for a file kept in large-file storage ("lfs": {"oid"}).
    std::optional<std::string> sha256 = std::nullopt;
    // The git blob id ("oid") the listing gives for a file kept in git itself. A large file's
    // "oid" names its pointer, not its bytes, so it is not taken.
    std::optional<std::string> blob_id = std::nullopt;
};

enum class SnapshotKind { Mlx, Onnx };

// The hub's address without its scheme ("huggingface.co", or a test's loopback host and port).
std::string huggingface_hub_host();
// The hub's base URL, without a trailing "/".
std::string huggingface_hub_url();

Result<HuggingFaceModelId> parse_huggingface_model_id(std::string_view text);
Result<HuggingFaceModelSource> parse_huggingface_model_source(std::string_view text);
// The trimmed segment; `label` is "owner" or "repository".
Result<std::string> validate_huggingface_repo_segment(std::string_view segment,
                                                      std::string_view label);
// The path rebuilt from its plain name components.
Result<std::string> validate_huggingface_file_path(std::string_view path);
bool is_allowed_huggingface_file(std::string_view path);
// "{root}/hub/models--{owner}--{repo}"; a root that already ends in "hub" is not doubled.
std::filesystem::path huggingface_model_cache_dir(const std::filesystem::path& root,
                                                  std::string_view owner, std::string_view repo);
// None for an entry whose "path" is not a string.
std::optional<HuggingFaceSnapshotFile> read_huggingface_tree_entry(const Json& entry);
// The files worth fetching for that kind of download, in listing order.
std::vector<HuggingFaceSnapshotFile>
select_snapshot_files(std::vector<HuggingFaceSnapshotFile> files, SnapshotKind kind);

} // namespace tarn::models::downloads
