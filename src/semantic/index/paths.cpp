/*
 * Turns a semantic domain into the path of its SQLite file. The two built-in domains have fixed
 * names below the index root, while an extension's id is validated first and then becomes a slug
 * plus part of a hash.
 */
#include "semantic/index/paths.hpp"

#include <fmt/format.h>

#include "platform/crypto/sha256.hpp"
#include "platform/shell/platform_paths.hpp"
#include "platform/text/utf8.hpp"
#include "semantic/embeddings/model_spec.hpp"

namespace tarn::semantic::index {

namespace {

// Explicit ranges keep the test independent of the locale and answer false for the bytes of
// non-ASCII characters.
bool ascii_alphanumeric(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

} // namespace

Result<std::filesystem::path> index_root_dir(const platform::shell::AppPaths& paths) {
    auto data = platform::shell::resolve_app_data_dir(paths);
    if (data) {
        return *data / "semantic-search";
    }
    // If this fails too, the message carries the config folder's error, not the first one.
    auto config = platform::shell::resolve_app_config_dir(paths);
    if (config) {
        return *config / "semantic-search";
    }
    return fail(fmt::format("Could not resolve app data directory: {}", config.error()));
}

SemanticResult<void> validate_extension_id(std::string_view id) {
    const std::string_view trimmed = platform::text::trim_unicode_whitespace(id);
    // The length test comes first, so front() and back() are not reached on an empty view. For
    // example "my.notes" passes, while "x", "a..b" and ".notes" fail.
    const bool valid = trimmed.size() >= 2 && trimmed.size() <= 128 &&
                       ascii_alphanumeric(trimmed.front()) && ascii_alphanumeric(trimmed.back()) &&
                       trimmed.find("..") == std::string_view::npos &&
                       std::ranges::all_of(trimmed, [](char c) {
                           return ascii_alphanumeric(c) || c == '-' || c == '.' || c == '_';
                       });
    if (!valid) {
        return semantic_fail(SemanticSearchErrorCode::InvalidRequest,
                             "Extension id is not valid for semantic search.");
    }
    return {};
}

SemanticResult<std::filesystem::path> domain_db_path(const platform::shell::AppPaths& paths,
                                                     const SemanticDomain& domain) {
    auto root = index_root_dir(paths);
    if (!root) {
        return semantic_fail(SemanticSearchErrorCode::VectorStoreFailed, root.error());
    }
    switch (domain.kind) {
    case SemanticDomain::Kind::Memory:
        return *root / "memory-bank.sqlite";
    case SemanticDomain::Kind::History:
        return *root / "history-search.sqlite";
    case SemanticDomain::Kind::Extension:
        break;
    }
    // The id goes into a file name, so it is checked before a path is built from it.
    if (auto valid = validate_extension_id(domain.extension_id); !valid) {
        return std::unexpected(std::move(valid.error()));
    }
    std::string slug = embeddings::model_slug(domain.extension_id);
    if (slug.empty()) {
        slug = "extension";
    }
    // Different ids can end up with the same slug, so the first 16 hex digits of the id's hash, 64
    // bits, keep their files apart.
    const std::string digest = platform::crypto::sha256_hex(domain.extension_id);
    return *root / "extensions" / fmt::format("{}-{}.sqlite", slug, digest.substr(0, 16));
}

} // namespace tarn::semantic::index
