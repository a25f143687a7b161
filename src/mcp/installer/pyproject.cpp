#include "mcp/installer/pyproject.hpp"

#include <algorithm>
#include <functional>

#include "platform/text/ascii.hpp"

namespace tarn::mcp::installer {

namespace {

using platform::text::trim;

// A quoted TOML string at the start of `text` (basic or literal), its value and the rest.
std::optional<std::pair<std::string, std::string_view>> read_quoted(std::string_view text) {
    if (text.empty() || (text[0] != '"' && text[0] != '\'')) {
        return std::nullopt;
    }
    const char quote = text[0];
    std::string value;
    for (std::size_t i = 1; i < text.size(); ++i) {
        const char c = text[i];
        if (c == quote) {
            return std::pair{value, text.substr(i + 1)};
        }
        if (quote == '"' && c == '\\' && i + 1 < text.size()) {
            const char next = text[++i];
            value += next == 'n' ? '\n' : next == 't' ? '\t' : next;
            continue;
        }
        value += c;
    }
    return std::nullopt;
}

std::string_view without_comment(std::string_view rest) {
    rest = trim(rest);
    return rest.starts_with('#') ? std::string_view() : rest;
}

using MoreLines = std::function<std::optional<std::string_view>()>;

// `rest` moved past blanks, comments and line ends to the next value text; none at the end of
// the file.
std::optional<std::string_view> skip_blank(std::string_view rest, const MoreLines& more) {
    while ((rest = without_comment(rest)).empty()) {
        auto next = more();
        if (!next) {
            return std::nullopt;
        }
        rest = *next;
    }
    return rest;
}

// The strings of an array that starts `text` ("[" first) and may end on a later line; `more`
// gives the next line, or none at the end of the file. None when it is not such an array.
std::optional<std::vector<std::string>> read_string_array(std::string_view text,
                                                          const MoreLines& more) {
    std::vector<std::string> items;
    std::optional<std::string_view> rest = text.substr(1);
    while ((rest = skip_blank(*rest, more))) {
        if (rest->starts_with(']')) {
            return items;
        }
        if (rest->starts_with(',')) {
            rest = rest->substr(1);
            continue;
        }
        auto item = read_quoted(*rest);
        if (!item) {
            return std::nullopt;
        }
        items.push_back(std::move(item->first));
        rest = item->second;
    }
    return std::nullopt;
}

bool is_bare_key_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
}

// A bare or quoted key at the start of `text`, and the rest.
std::optional<std::pair<std::string, std::string_view>> read_key(std::string_view text) {
    if (auto quoted = read_quoted(text)) {
        return quoted;
    }
    const auto end = std::ranges::find_if_not(text, is_bare_key_char) - text.begin();
    if (end == 0) {
        return std::nullopt;
    }
    return std::pair{std::string(text.substr(0, end)), text.substr(end)};
}

// The string entries of an inline table that starts `text` ("{" first), as key and value, in
// the order written. None when it is not such a table.
std::optional<std::vector<std::pair<std::string, std::string>>>
read_string_table(std::string_view text, const MoreLines& more) {
    std::vector<std::pair<std::string, std::string>> entries;
    std::optional<std::string_view> rest = text.substr(1);
    while ((rest = skip_blank(*rest, more))) {
        if (rest->starts_with('}')) {
            return entries;
        }
        if (rest->starts_with(',')) {
            rest = rest->substr(1);
            continue;
        }
        auto key = read_key(*rest);
        if (!key) {
            return std::nullopt;
        }
        const std::string_view after_key = trim(key->second);
        if (!after_key.starts_with('=')) {
            return std::nullopt;
        }
        auto value = read_quoted(trim(after_key.substr(1)));
        if (!value) {
            return std::nullopt;
        }
        entries.emplace_back(std::move(key->first), std::move(value->first));
        rest = value->second;
    }
    return std::nullopt;
}

} // namespace

std::optional<PyProject> read_pyproject(std::string_view text) {
    PyProject project;
    std::string table;
    std::size_t start = 0;
    const auto next_line = [&]() -> std::optional<std::string_view> {
        if (start >= text.size()) {
            return std::nullopt;
        }
        auto end = text.find('\n', start);
        std::string_view line =
            trim(text.substr(start, end == text.npos ? text.npos : end - start));
        start = end == text.npos ? text.size() : end + 1;
        return line;
    };
    while (auto read = next_line()) {
        const std::string_view line = *read;
        if (line.empty() || line.starts_with('#')) {
            continue;
        }
        if (line.starts_with('[')) {
            const auto close = line.find(']');
            if (close == line.npos) {
                return std::nullopt;
            }
            table = std::string(trim(line.substr(line.starts_with("[[") ? 2 : 1,
                                                 close - (line.starts_with("[[") ? 2 : 1))));
            if (table == "project.scripts" && !project.scripts) {
                project.scripts.emplace();
            }
            continue;
        }
        if (table != "project" && table != "project.scripts") {
            continue;
        }
        std::string key;
        std::string_view rest;
        if (auto quoted = read_quoted(line)) {
            key = quoted->first;
            rest = trim(quoted->second);
        } else {
            const auto equals = line.find('=');
            if (equals == line.npos) {
                continue; // inside a value that spans lines
            }
            key = std::string(trim(line.substr(0, equals)));
            rest = line.substr(equals);
        }
        if (!rest.starts_with('=')) {
            continue; // inside a value that spans lines
        }
        rest = trim(rest.substr(1));
        if (table == "project.scripts") {
            project.scripts->push_back(key);
            if (auto target = read_quoted(rest)) {
                project.script_targets[key] = target->first;
            }
            continue;
        }
        if (key == "scripts" && rest.starts_with('{')) {
            if (auto entries = read_string_table(rest, next_line)) {
                project.scripts.emplace();
                for (auto& [name, target] : *entries) {
                    project.scripts->push_back(name);
                    project.script_targets[name] = std::move(target);
                }
            }
            continue;
        }
        if (key == "dependencies" && rest.starts_with('[')) {
            if (auto items = read_string_array(rest, next_line)) {
                project.dependencies = std::move(*items);
            }
            continue;
        }
        auto value = read_quoted(rest);
        if (!value || !without_comment(value->second).empty()) {
            continue; // not a plain string: not one of the values read here
        }
        if (key == "name") {
            project.name = value->first;
        } else if (key == "description") {
            project.description = value->first;
        }
    }
    if (project.scripts) {
        std::sort(project.scripts->begin(), project.scripts->end());
    }
    return project;
}

} // namespace tarn::mcp::installer
