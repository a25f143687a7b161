/*
 * Declares the operations an extension can run on its collections, the validators they share and
 * the JSON form of an item. The operations are coroutines that return a result or a semantic
 * error. They take their strings and lists by value but the app by reference, so the app has to
 * stay alive until the task completes.
 */
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "semantic/index/operations.hpp"

// Extensions' own semantic collections: one index file per extension, a collection being the
// source type of its items, every item one chunk.
namespace tarn::semantic::extensions {

using index::AppHandle;
using index::SemanticTask;

// An item as the extension sends it, before trimming and checking. The optional fields may be
// absent; the timestamps are passed to the index as given, with no check of their format.
struct ExtensionSemanticSearchItem {
    std::string id;
    std::string text;
    std::optional<std::string> title;
    std::optional<Json> metadata;
    std::optional<std::string> created_at;
    std::optional<std::string> updated_at;
};

// Trimmed; the messages of the collection rules.
SemanticResult<std::string> validate_collection(std::string_view collection);
SemanticResult<std::string> validate_item_id(std::string_view id);
SemanticResult<std::string> validate_item_text(std::string_view text);
// Gives JSON null when there is no metadata.
SemanticResult<Json> validate_metadata(const std::optional<Json>& metadata);

SemanticTask<SemanticUpsertResult>
upsert_extension_items(const AppHandle& app, std::string extension_id, std::string collection,
                       std::vector<ExtensionSemanticSearchItem> items);
// [{id, collection, title, score, distance, metadata}], nearest first.
SemanticTask<Json> search_extension_collection(const AppHandle& app, std::string extension_id,
                                               std::string collection, std::string query,
                                               std::optional<std::int64_t> limit);
SemanticTask<std::uint64_t> delete_extension_items(const AppHandle& app, std::string extension_id,
                                                   std::string collection,
                                                   std::vector<std::string> ids);
// Empties one collection and leaves the extension's others in place.
SemanticTask<std::uint64_t>
clear_extension_collection(const AppHandle& app, std::string extension_id, std::string collection);
SemanticTask<void> delete_extension_index(const AppHandle& app, std::string extension_id);

} // namespace tarn::semantic::extensions

// Maps the members to their JSON keys. The timestamps are camelCase there, so created_at is read
// from "createdAt".
template <>
struct tarn::json::RecordFields<tarn::semantic::extensions::ExtensionSemanticSearchItem> {
    using Item = tarn::semantic::extensions::ExtensionSemanticSearchItem;
    static constexpr auto list = std::make_tuple(
        field("id", &Item::id), field("text", &Item::text), field("title", &Item::title),
        field("metadata", &Item::metadata), field("createdAt", &Item::created_at),
        field("updatedAt", &Item::updated_at));
};
