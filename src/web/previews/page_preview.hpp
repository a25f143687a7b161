#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/json/json.hpp"
#include "platform/url/url.hpp"

// What a page says about itself in its meta tags: Open Graph, Twitter cards, publication time.
namespace tarn::web::previews {

struct SearchLensPreview {
    std::optional<std::string> image_url;
    std::optional<std::string> image_alt;
    std::optional<std::string> published_at;
    std::optional<std::string> source_type;
};

// Scans the page text (not parsed as HTML) for meta tags; image addresses are resolved against
// `base`.
SearchLensPreview extract_search_lens_preview(std::string_view page,
                                              const platform::url::Url* base);

// Sets `key` unless the object already holds a non-blank string there.
void insert_preview_field_if_missing(Json& object, const char* key,
                                     const std::optional<std::string>& value);
// Fills the four preview keys an entry lacks; entries that are no objects stay as they are.
void merge_search_lens_preview(Json& entry, const SearchLensPreview& preview);

} // namespace tarn::web::previews
