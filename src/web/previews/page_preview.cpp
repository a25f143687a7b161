/*
 * Finds meta tags in raw page text with regular expressions and turns the known ones into
 * normalized preview fields. Each tag is cut out, split into decoded attributes, and its content
 * offered to the field its key names; the first value that survives normalization stays. The merge
 * functions then write those fields into a search entry without replacing usable text.
 */
#include "web/previews/page_preview.hpp"

#include <map>

#include <re2/re2.h>

#include "platform/text/ascii.hpp"
#include "platform/text/unicode.hpp"
#include "platform/text/utf8.hpp"
#include "web/search/source_fields.hpp"

namespace tarn::web::previews {

namespace {

// The static is compiled on first use. C++ lets one thread do that while others wait, which
// matters because pages are scanned on several threads.
const RE2& meta_tag_pattern() {
    static const RE2 pattern(R"((?is)(<meta\s+[^>]*>))");
    return pattern;
}

// Group 2 is the raw value with its quotes; groups 3, 4 and 5 hold the double-quoted,
// single-quoted and bare forms, of which at most one takes part.
const RE2& attribute_pattern() {
    static const RE2 pattern(
        R"re((?is)([a-zA-Z_:][-a-zA-Z0-9_:.]*)\s*=\s*("([^"]*)"|'([^']*)'|([^\s"'>]+)))re");
    return pattern;
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
    // The search resumes after the inserted text, so a replacement is not scanned again within one
    // pass.
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

std::string decode_entities(std::string value) {
    replace_all(value, "&amp;", "&");
    replace_all(value, "&quot;", "\"");
    replace_all(value, "&#39;", "'");
    replace_all(value, "&lt;", "<");
    replace_all(value, "&gt;", ">");
    return value;
}

std::map<std::string, std::string> tag_attributes(std::string_view tag) {
    std::map<std::string, std::string> attributes;
    re2::StringPiece rest(tag.data(), tag.size());
    std::string name, whole, doubled, single, bare;
    while (
        RE2::FindAndConsume(&rest, attribute_pattern(), &name, &whole, &doubled, &single, &bare)) {
        // RE2 leaves groups that took no part empty, so the first non-empty one is the value;
        // empty quotes give an empty value.
        const std::string& value = !doubled.empty() ? doubled : !single.empty() ? single : bare;
        // Lowercased names let the lookups of property, name and content ignore case; a repeated
        // name keeps its last value.
        attributes[platform::text::ascii_lower(name)] = decode_entities(value);
    }
    return attributes;
}

void fill(std::optional<std::string>& part, std::optional<std::string> value) {
    if (!part && value) {
        part = std::move(value);
    }
}

} // namespace

SearchLensPreview extract_search_lens_preview(std::string_view page,
                                              const platform::url::Url* base) {
    SearchLensPreview preview;
    re2::StringPiece rest(page.data(), page.size());
    re2::StringPiece tag;
    while (RE2::FindAndConsume(&rest, meta_tag_pattern(), &tag)) {
        const auto attributes = tag_attributes(std::string_view(tag.data(), tag.size()));
        auto key = attributes.find("property");
        // property wins over name when a tag carries both.
        if (key == attributes.end()) {
            key = attributes.find("name");
        }
        const auto content = attributes.find("content");
        if (key == attributes.end() || content == attributes.end()) {
            continue;
        }
        const auto value = platform::text::trim_unicode_whitespace(content->second);
        if (value.empty()) {
            continue;
        }
        const std::string name = platform::text::ascii_lower(key->second);
        if (name == "og:image" || name == "twitter:image") {
            // An unusable image yields no value and leaves the slot open: an og:image with a data:
            // address gives way to a later twitter:image.
            fill(preview.image_url, search::normalize_search_lens_image_url(value, base));
        } else if (name == "og:image:alt" || name == "twitter:image:alt") {
            fill(preview.image_alt,
                 search::truncate_web_source_field(value, search::kImageAltLimit));
        } else if (name == "article:published_time" || name == "datepublished" ||
                   name == "pubdate" || name == "date") {
            fill(preview.published_at, search::normalize_published_at(value));
        } else if (name == "og:type") {
            fill(preview.source_type, search::normalize_source_type(value));
        }
    }
    return preview;
}

void insert_preview_field_if_missing(Json& object, const char* key,
                                     const std::optional<std::string>& value) {
    if (!value) {
        return;
    }
    const auto found = object.find(key);
    // A number, null or blank string counts as missing and is overwritten.
    if (found != object.end() && found->is_string() &&
        !platform::text::trim_unicode_whitespace(found->get<std::string>()).empty()) {
        return;
    }
    object[key] = *value;
}

void merge_search_lens_preview(Json& entry, const SearchLensPreview& preview) {
    if (!entry.is_object()) {
        return;
    }
    insert_preview_field_if_missing(entry, "imageUrl", preview.image_url);
    insert_preview_field_if_missing(entry, "imageAlt", preview.image_alt);
    insert_preview_field_if_missing(entry, "publishedAt", preview.published_at);
    insert_preview_field_if_missing(entry, "sourceType", preview.source_type);
}

} // namespace tarn::web::previews
