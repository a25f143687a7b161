#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/url/url.hpp"

// The rules for the fields of web search sources, shared with the previews.
namespace tarn::web::search {

inline constexpr std::size_t kTitleLimit = 500;
inline constexpr std::size_t kSnippetLimit = 4000;
inline constexpr std::size_t kDomainLimit = 255;
inline constexpr std::size_t kImageAltLimit = 500;
inline constexpr std::size_t kQueryLimit = 1000;
inline constexpr std::size_t kSourceUrlLimit = 8192;
inline constexpr std::size_t kPublishedAtLimit = 80;

// Characters are Unicode scalar values.
std::size_t character_count(std::string_view text);

// Texts of more than `max_chars` characters become their first max_chars - 3, trailing blanks
// removed, and "...".
std::string truncate_web_source_field(std::string_view text, std::size_t max_chars);

// An og:type value as "article", "product", "place", "video", "image" or "other".
std::optional<std::string> normalize_source_type(std::string_view text);

// An absolute http or https address, resolved against `base` when it is a reference.
std::optional<std::string> normalize_search_lens_image_url(std::string_view text,
                                                           const platform::url::Url* base);

// An RFC 3339 date-time with an offset, of at most 80 characters, written in UTC with "+00:00"
// and fractional seconds only when they are not zero.
std::optional<std::string> normalize_published_at(std::string_view text);

} // namespace tarn::web::search
