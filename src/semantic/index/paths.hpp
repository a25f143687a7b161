#pragma once

#include <filesystem>
#include <string>

#include "platform/shell/paths.hpp"
#include "semantic/records.hpp"

// Where each domain's vector file lives.
namespace tarn::semantic::index {

// The memory bank, the chat history, or one extension (whose one file holds its collections).
struct SemanticDomain {
    enum class Kind { Memory, History, Extension };
    Kind kind = Kind::Memory;
    std::string extension_id;

    static SemanticDomain memory() { return {Kind::Memory, {}}; }
    static SemanticDomain history() { return {Kind::History, {}}; }
    static SemanticDomain extension(std::string id) { return {Kind::Extension, std::move(id)}; }
};

// "semantic-search" in the application data folder (the config folder when that cannot be
// resolved). Error: "Could not resolve app data directory: {}".
Result<std::filesystem::path> index_root_dir(const platform::shell::AppPaths& paths);

// memory-bank.sqlite, history-search.sqlite, or extensions/{slug}-{short hash}.sqlite below the
// index root. Creates nothing.
SemanticResult<std::filesystem::path> domain_db_path(const platform::shell::AppPaths& paths,
                                                     const SemanticDomain& domain);

// Trimmed: 2 to 128 ASCII letters, digits, "-", "." and "_", a letter or digit at both ends, no
// "..". Error (invalid_request): "Extension id is not valid for semantic search."
SemanticResult<void> validate_extension_id(std::string_view id);

} // namespace tarn::semantic::index
