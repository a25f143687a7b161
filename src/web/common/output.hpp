#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// What the web tools hand to the model and which answers they read.
namespace tarn::web::common {

inline constexpr std::size_t kWebOutputLimit = 50'000;

// Text longer than 50,000 bytes cut at the last character boundary within them, followed by two
// line feeds and "[output truncated]".
std::string truncate_web_output(std::string_view text);

// The lower-cased type names HTML (application/xhtml+xml counts).
bool is_html_content_type(const std::optional<std::string>& content_type);
// Text, HTML, JSON, XML and Markdown types.
bool is_supported_web_content_type(const std::optional<std::string>& content_type);

} // namespace tarn::web::common
