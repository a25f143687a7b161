/*
 * Validates what extensions send and maps it onto the shared semantic index. The extension id
 * selects the index domain and the collection becomes the source type inside it, so operations on
 * one collection are confined by that pair. Each operation checks its names first, then its
 * payload, and awaits the index once everything has passed, so a rejected request changes nothing.
 * Errors from the index are passed on unchanged.
 */
#include "semantic/extensions/collections.hpp"

#include <algorithm>

#include "platform/text/utf8.hpp"
#include "semantic/index/chunks.hpp"
#include "semantic/index/indexing.hpp"

namespace tarn::semantic::extensions {

namespace {

using Code = SemanticSearchErrorCode;
using index::SemanticDomain;

// Upper bounds for one call, both inclusive: 256 items are accepted and 257 refused, and likewise
// 1000 ids for a delete.
constexpr std::size_t kMaxItems = 256;
constexpr std::size_t kMaxIds = 1000;

// The unexpected value converts to a result of any value type, so the same helper serves
// validators and coroutines alike.
std::unexpected<SemanticSearchError> invalid(std::string message) {
    return semantic_fail(Code::InvalidRequest, std::move(message));
}

std::string trimmed(std::string_view text) {
    return std::string(platform::text::trim_unicode_whitespace(text));
}

// The trimmed extension id and the valid collection id, in that order of checks.
SemanticResult<std::pair<std::string, std::string>> validate_names(std::string_view extension_id,
                                                                   std::string_view collection) {
    if (auto valid = index::validate_extension_id(extension_id); !valid) {
        return std::unexpected(std::move(valid.error()));
    }
    auto checked = validate_collection(collection);
    if (!checked) {
        return std::unexpected(std::move(checked.error()));
    }
    // Trimmed here because the check above yields no cleaned id. Upsert, search and delete must
    // all name the domain by the same trimmed form, or they would miss each other's data.
    return std::pair{trimmed(extension_id), std::move(*checked)};
}

} // namespace

// Trimming comes before the checks, so " notes.v1 " is accepted as "notes.v1" while "my notes"
// fails on its inner space. An id of 128 characters still passes.
SemanticResult<std::string> validate_collection(std::string_view collection) {
    std::string id = trimmed(collection);
    if (id.empty() || index::char_count(id) > 128) {
        return invalid("Collection id is not valid for Semantic Search.");
    }
    // Explicit ASCII ranges keep the test independent of the locale, and the bytes of a multi-byte
    // UTF-8 letter fall outside them.
    const bool allowed = std::ranges::all_of(id, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '-' || c == '.' || c == '_';
    });
    if (!allowed) {
        return invalid("Collection id may use letters, numbers, dots, dashes, and underscores.");
    }
    return id;
}

// Unlike a collection id, an item id may hold any characters, inner spaces included. Callers must
// use the returned trimmed id, as that is the form that gets stored.
SemanticResult<std::string> validate_item_id(std::string_view id) {
    std::string item = trimmed(id);
    if (item.empty() || index::char_count(item) > 256) {
        return invalid("Item id is not valid for Semantic Search.");
    }
    return item;
}

SemanticResult<std::string> validate_item_text(std::string_view text) {
    std::string item = trimmed(text);
    if (item.empty()) {
        return invalid("Semantic Search items need text.");
    }
    // Measured after trimming and in characters, so surrounding whitespace does not count and
    // exactly 16000 passes.
    if (index::char_count(item) > 16000) {
        return invalid("Semantic Search item text is too long.");
    }
    return item;
}

// Absent metadata becomes JSON null, so documents carry a value either way. The encoded string
// serves to prove that the value can be serialised and to measure it; the value itself is
// returned.
SemanticResult<Json> validate_metadata(const std::optional<Json>& metadata) {
    Json value = metadata.value_or(Json(nullptr));
    std::string encoded;
    try {
        encoded = value.dump();
    } catch (const std::exception& error) {
        return invalid(std::string("Semantic Search metadata could not be encoded: ") +
                       error.what());
    }
    // Counts bytes of the encoded JSON, not characters, so quotes, keys and escapes use up the
    // allowance too.
    if (encoded.size() > 16384) {
        return invalid("Semantic Search metadata is too large.");
    }
    return value;
}

// The strings and items are taken by value, so they live in the coroutine frame across suspension.
// The app is a reference and must outlive the task.
SemanticTask<SemanticUpsertResult>
upsert_extension_items(const AppHandle& app, std::string extension_id, std::string collection,
                       std::vector<ExtensionSemanticSearchItem> items) {
    auto names = validate_names(extension_id, collection);
    if (!names) {
        co_return std::unexpected(std::move(names.error()));
    }
    if (items.size() > kMaxItems) {
        co_return invalid("Too many Semantic Search items were sent at once.");
    }
    std::vector<SemanticDocument> documents;
    // The first invalid item ends the call before the index is touched, so a batch is never stored
    // in part because of validation.
    for (const ExtensionSemanticSearchItem& item : items) {
        auto id = validate_item_id(item.id);
        if (!id) {
            co_return std::unexpected(std::move(id.error()));
        }
        auto text = validate_item_text(item.text);
        if (!text) {
            co_return std::unexpected(std::move(text.error()));
        }
        auto metadata = validate_metadata(item.metadata);
        if (!metadata) {
            co_return std::unexpected(std::move(metadata.error()));
        }
        // A title that is missing or only whitespace is stored as no title, not as an empty
        // string.
        std::optional<std::string> title;
        if (item.title && !trimmed(*item.title).empty()) {
            title = trimmed(*item.title);
        }
        // The collection name is copied, not moved, since the following items need it too. An item
        // is not split: it forms chunk 0 and has no parent.
        documents.push_back({.source_type = names->second,
                             .source_id = std::move(*id),
                             .parent_id = std::nullopt,
                             .chunk_index = 0,
                             .text = std::move(*text),
                             .title = std::move(title),
                             .source_created_at = item.created_at,
                             .source_updated_at = item.updated_at,
                             .metadata = std::move(*metadata)});
    }
    co_return co_await index::upsert_documents(app, SemanticDomain::extension(names->first),
                                               std::move(documents));
}

SemanticTask<Json> search_extension_collection(const AppHandle& app, std::string extension_id,
                                               std::string collection, std::string query,
                                               std::optional<std::int64_t> limit) {
    auto names = validate_names(extension_id, collection);
    if (!names) {
        co_return std::unexpected(std::move(names.error()));
    }
    // Restricts the hits to this collection; without it the search would span the extension's
    // other collections as well. The second filter stays empty.
    SemanticSearchFilters filters{{names->second}, {}};
    // A missing limit becomes 20. A given one is passed on as it is, with no range check here.
    auto hits =
        co_await index::search_semantic(app, SemanticDomain::extension(names->first),
                                        std::move(query), limit.value_or(20), std::move(filters));
    if (!hits) {
        co_return std::unexpected(std::move(hits.error()));
    }
    Json answer = Json::array();
    // The title key is present even without a title, holding null, so readers can rely on the same
    // keys in every hit.
    for (const SemanticSearchHit& hit : *hits) {
        answer.push_back({{"id", hit.source_id},
                          {"collection", names->second},
                          {"title", hit.title ? Json(*hit.title) : Json(nullptr)},
                          {"score", float_json(hit.score)},
                          {"distance", float_json(hit.distance)},
                          {"metadata", hit.metadata}});
    }
    co_return answer;
}

SemanticTask<std::uint64_t> delete_extension_items(const AppHandle& app, std::string extension_id,
                                                   std::string collection,
                                                   std::vector<std::string> ids) {
    auto names = validate_names(extension_id, collection);
    if (!names) {
        co_return std::unexpected(std::move(names.error()));
    }
    if (ids.size() > kMaxIds) {
        co_return invalid("Too many Semantic Search item ids were sent at once.");
    }
    // All ids are checked before the delete is issued, so one invalid id means that none are
    // deleted. They are trimmed as on upsert, so " a " addresses the item stored as "a".
    std::vector<std::string> checked;
    for (const std::string& id : ids) {
        auto valid = validate_item_id(id);
        if (!valid) {
            co_return std::unexpected(std::move(valid.error()));
        }
        checked.push_back(std::move(*valid));
    }
    co_return co_await index::delete_source_ids(app, SemanticDomain::extension(names->first),
                                                names->second, std::move(checked));
}

SemanticTask<std::uint64_t>
clear_extension_collection(const AppHandle& app, std::string extension_id, std::string collection) {
    auto names = validate_names(extension_id, collection);
    if (!names) {
        co_return std::unexpected(std::move(names.error()));
    }
    // An empty set of ids to keep leaves every item of the collection counted as missing, which is
    // how the collection is emptied.
    std::set<std::string> keep;
    co_return co_await index::delete_missing_source_ids(
        app, SemanticDomain::extension(names->first), names->second, std::move(keep));
}

SemanticTask<void> delete_extension_index(const AppHandle& app, std::string extension_id) {
    if (auto valid = index::validate_extension_id(extension_id); !valid) {
        co_return std::unexpected(std::move(valid.error()));
    }
    // Uses the trimmed id, so it names the same domain that the collection operations wrote to.
    co_return co_await index::delete_domain_index(app,
                                                  SemanticDomain::extension(trimmed(extension_id)));
}

} // namespace tarn::semantic::extensions
