/*
 * Judges text in two independent ways: by what a file is called or declared to be, and by its
 * bytes. The first tries the full name, then the extension, then the media type, and one match is
 * enough. Names and types are trimmed and put in lower case before they are looked up, so entries
 * in the lists must be lower case to match.
 */
#include "attachments/text/text_kind.hpp"

#include <algorithm>
#include <array>

#include "platform/text/ascii.hpp"
#include "platform/text/utf8.hpp"

namespace tarn::attachments::text {

namespace {

constexpr std::array<std::string_view, 9> kTextNames = {
    ".env",        ".npmrc",        "makefile",      ".gitignore",    "dockerfile",
    ".gitmodules", ".dockerignore", ".editorconfig", ".gitattributes"};

// Written without the dot. The size must equal the number of entries: a larger one would pad the
// list with empty strings, and "name.", whose extension is empty, would then count as text.
constexpr std::array<std::string_view, 60> kTextExtensions = {
    "md",         "json",    "csv",    "log",  "tsv", "txt",  "astro", "bash", "c",    "cc",
    "cfg",        "conf",    "config", "cpp",  "cs",  "css",  "cts",   "env",  "fish", "go",
    "gradle",     "graphql", "h",      "hpp",  "htm", "html", "ini",   "java", "js",   "jsx",
    "kt",         "kts",     "less",   "lock", "lua", "mdx",  "mjs",   "mts",  "php",  "plist",
    "properties", "proto",   "ps1",    "py",   "rb",  "rs",   "sass",  "scss", "sh",   "sql",
    "svelte",     "swift",   "toml",   "ts",   "tsx", "vue",  "xml",   "yaml", "yml",  "zsh"};

// Matched whole, so a type with parameters, such as "application/json; charset=utf-8", is not
// found here, while "text/plain; charset=utf-8" passes by its prefix.
constexpr std::array<std::string_view, 6> kTextApplicationTypes = {
    "application/json", "application/ld+json", "application/xml",
    "application/yaml", "application/x-yaml",  "application/toml"};

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& list, std::string_view value) {
    return std::ranges::find(list, value) != list.end();
}

// The part after the last full stop; none for ".name" and "..", empty for "name.".
std::optional<std::string_view> extension_of(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    // A dot in first place starts a hidden file's name, not an extension, which is why ".env"
    // needs its entry in kTextNames. ".env.local" does have one, "local".
    if (dot == std::string_view::npos || dot == 0 || name == "..") {
        return std::nullopt;
    }
    return name.substr(dot + 1);
}

bool is_text_media_type(const std::optional<std::string>& mime_type) {
    if (!mime_type) {
        return false;
    }
    const std::string type =
        platform::text::ascii_lower(platform::text::trim_unicode_whitespace(*mime_type));
    return !type.empty() && (type.starts_with("text/") || contains(kTextApplicationTypes, type));
}

} // namespace

bool is_named_as_text(std::string_view display_name, const std::optional<std::string>& mime_type) {
    const std::string name =
        platform::text::ascii_lower(platform::text::trim_unicode_whitespace(display_name));
    if (contains(kTextNames, name)) {
        return true;
    }
    if (const auto extension = extension_of(name);
        extension && contains(kTextExtensions, *extension)) {
        return true;
    }
    // The media type can only add acceptance: "notes.md" is already accepted above whatever type
    // the caller gives.
    return is_text_media_type(mime_type);
}

bool is_text_content(std::string_view bytes) {
    // A zero byte is valid UTF-8, so it needs its own test. Empty content passes both.
    return bytes.find('\0') == std::string_view::npos && platform::text::is_valid_utf8(bytes);
}

} // namespace tarn::attachments::text
