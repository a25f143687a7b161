/*
 * Decides whether a page may run a command and which URLs and paths an admitted command may touch.
 * The constructor turns the constant tables into grants and scopes, which the const lookups then
 * read. A caller takes the ResolvedAccess from decide and passes it to url_allowed or
 * path_allowed, so the scopes consulted are those of the admitted command. There the URL or path
 * is first split into parts, and one that cannot be split is refused; the parts are then compared
 * with the scope's patterns, deny entries before allow entries.
 */
#include "platform/shell/access_control.hpp"

#include "platform/shell/glob.hpp"
#include "platform/shell/plugin_command.hpp"
#include "platform/text/ascii.hpp"
#include "platform/url/url.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace tarn::platform::shell {

namespace fs = std::filesystem;

namespace {

// The commands the application's capability allows, by plugin (space-separated names).
struct PluginCommands {
    std::string_view plugin;
    std::string_view commands;
};

// Leaving a name out makes decide refuse it. A name added here gets one grant without a scope; an
// http command must also be listed in kHttpScopedCommands before url_allowed accepts any URL for
// it.
constexpr PluginCommands kAllowedCommands[] = {
    {"app", "bundle_type identifier name register_listener remove_listener shell_version version"},
    {"deep-link", "get_current"},
    {"dialog", "ask confirm message open save"},
    {"event", "emit emit_to listen unlisten"},
    {"fs", "copy_file create exists fstat ftruncate lstat mkdir open read read_dir read_file "
           "read_text_file read_text_file_lines read_text_file_lines_next remove rename "
           "scope-app-index scope-app-recursive seek stat truncate unwatch watch write write_file "
           "write_text_file"},
    {"http", "fetch fetch_cancel fetch_cancel_body fetch_read_body fetch_send"},
    {"image", "from_bytes from_path new rgba size"},
    {"menu",
     "append create_default get insert is_checked is_enabled items new popup prepend remove "
     "remove_at set_accelerator set_as_app_menu set_as_help_menu_for_nsapp "
     "set_as_window_menu set_as_windows_menu_for_nsapp set_checked set_enabled set_icon "
     "set_text text"},
    {"notification", "batch cancel check_permissions create_channel delete_channel get_active "
                     "get_pending is_permission_granted list_channels notify permission_state "
                     "register_action_types register_listener remove_active request_permission "
                     "show"},
    {"path", "basename dirname extname is_absolute join normalize resolve resolve_directory"},
    {"process", "exit restart"},
    {"resources", "close"},
    {"shell", "open"},
    {"tray", "get_by_id new remove_by_id set_icon set_icon_as_template set_menu "
             "set_show_menu_on_left_click set_temp_dir_path set_title set_tooltip set_visible"},
    {"updater", "check download download_and_install install start_failure"},
    {"webview", "get_all_webviews internal_toggle_devtools webview_position webview_size"},
    {"window", "available_monitors close current_monitor cursor_position get_all_windows "
               "inner_position inner_size internal_toggle_maximize is_always_on_top is_closable "
               "is_decorated is_enabled is_focused is_fullscreen is_maximizable is_maximized "
               "is_minimizable is_minimized is_resizable is_visible maximize minimize "
               "monitor_from_point outer_position outer_size primary_monitor scale_factor "
               "set_focus set_title show start_dragging theme title toggle_maximize unmaximize "
               "unminimize"},
};

// Commands reached through more than one permission of the capability hold one grant each.
struct RepeatedGrants {
    std::string_view plugin;
    std::string_view commands;
    // The total number of grants, the one from kAllowedCommands included: fs mkdir ends with 3,
    // not 4.
    std::size_t count;
};

constexpr RepeatedGrants kRepeatedGrants[] = {
    {"fs", "mkdir read_dir read_file", 3},
    {"fs",
     "exists open read_text_file read_text_file_lines read_text_file_lines_next remove stat "
     "write write_file",
     2},
    {"window", "is_maximized", 2},
};

// The HTTP commands in the order their scopes were resolved: the n-th holds command scope n.
constexpr std::string_view kHttpScopedCommands =
    "fetch fetch_cancel fetch_send fetch_read_body fetch_cancel_body";
// The last two divide plain http by port, since url_matches wants a port on both sides or on
// neither: a URL parsed with port 8080 can only fit the second, one parsed without a port only the
// third.
constexpr std::string_view kHttpUrlPatterns[] = {"https://**", "http://*:*/**", "http://*/**"};

// The fs global scope holds this pair once per home-directory set (read and write).
constexpr std::string_view kHomePathPatterns[] = {"$HOME", "$HOME/**"};
constexpr int kHomeDirectorySets = 2;

template <class Fn> void for_each_word(std::string_view words, Fn&& fn) {
    while (!words.empty()) {
        const auto end = words.find(' ');
        if (end != 0) {
            fn(words.substr(0, end));
        }
        words = end == std::string_view::npos ? std::string_view{} : words.substr(end + 1);
    }
}

// Matches on the window label alone, as no webview patterns are listed. It carries no scope until
// the constructor numbers the http commands.
Grant capability_grant() {
    return Grant{.window_patterns = {"*"},
                 .webview_patterns = {},
                 .context = ExecutionContext::local,
                 .scope_id = std::nullopt};
}

ResolvedScope http_scope() {
    ResolvedScope scope;
    for (const auto pattern : kHttpUrlPatterns) {
        scope.allow.push_back(Json{{"url", pattern}});
    }
    return scope;
}

ResolvedScope fs_global_scope() {
    ResolvedScope scope;
    for (int set = 0; set < kHomeDirectorySets; ++set) {
        for (const auto pattern : kHomePathPatterns) {
            scope.allow.push_back(Json{{"path", pattern}});
        }
    }
    return scope;
}

// Shell and plugin commands are snake_case; the two fs rows named after scope permissions carry
// hyphens, so no call key that names a command can reach them.
bool is_command_name(std::string_view name) {
    // The empty test is needed because all_of is true for an empty range.
    return !name.empty() && std::ranges::all_of(name, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    });
}

// The plugin part of "plugin:<plugin>|<command>", or nullopt when the key is malformed.
std::optional<std::string_view> plugin_of(std::string_view key) {
    const auto parts = split_plugin_command(key);
    if (!parts || parts->first.empty() || !is_command_name(parts->second)) {
        return std::nullopt;
    }
    return parts->first;
}

bool any_glob_matches(const std::vector<std::string>& patterns, std::string_view text) {
    return std::ranges::any_of(
        patterns, [&](const std::string& pattern) { return glob_match(pattern, text); });
}

bool grant_applies(const Grant& grant, std::string_view window_label,
                   std::string_view webview_label, bool page_is_local) {
    // A grant of another context never applies, so a page that is not local gets no plugin
    // command. For a local page one matching label, window or webview, is enough.
    const bool context_matches = grant.context == ExecutionContext::local && page_is_local;
    return context_matches && (any_glob_matches(grant.window_patterns, window_label) ||
                               any_glob_matches(grant.webview_patterns, webview_label));
}

void append(ResolvedScope& into, const ResolvedScope& scope) {
    into.allow.insert(into.allow.end(), scope.allow.begin(), scope.allow.end());
    into.deny.insert(into.deny.end(), scope.deny.begin(), scope.deny.end());
}

// Scope entries are objects {field: pattern}; entries of another shape match nothing.
template <class Matches>
bool any_entry_matches(const std::vector<Json>& entries, std::string_view field,
                       const Matches& matches) {
    return std::ranges::any_of(entries, [&](const Json& entry) {
        if (!entry.is_object()) {
            return false;
        }
        const auto pattern = entry.find(field);
        return pattern != entry.end() && pattern->is_string() &&
               matches(pattern->get_ref<const std::string&>());
    });
}

template <class Matches>
bool scope_admits(const ResolvedAccess& access, std::string_view field, const Matches& matches) {
    const auto hit = [&](const std::vector<Json>& entries) {
        return any_entry_matches(entries, field, matches);
    };
    // Deny is checked in both scopes before any allow, so a denied pattern wins wherever it is
    // written. With no allow entry in either scope the answer is no: an empty scope admits nothing
    // rather than everything.
    if (hit(access.command_scope.deny) || hit(access.global_scope.deny)) {
        return false;
    }
    return hit(access.command_scope.allow) || hit(access.global_scope.allow);
}

// "/a//b/" -> {"a", "b"}; empty segments carry no name.
std::vector<std::string> split_segments(std::string_view text) {
    std::vector<std::string> segments;
    while (!text.empty()) {
        const auto end = text.find('/');
        if (end != 0) {
            segments.emplace_back(text.substr(0, end));
        }
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    }
    return segments;
}

// The parts of a URL that scope patterns name.
struct UrlParts {
    std::string scheme;
    std::string host;
    std::optional<std::string> port;
    std::vector<std::string> path_segments;
};

// scheme://[userinfo@]host[:port][/path][?query][#fragment]: the pattern side of a URL scope,
// whose parts are globs rather than URL text.
std::optional<UrlParts> split_url_pattern(std::string_view text) {
    const auto separator = text.find("://");
    if (separator == std::string_view::npos || separator == 0) {
        return std::nullopt;
    }
    UrlParts parts{.scheme = text::ascii_lower(text.substr(0, separator)),
                   .host = {},
                   .port = {},
                   .path_segments = {}};
    std::string_view rest = text.substr(separator + 3);
    const auto authority_end = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, authority_end);
    rest =
        authority_end == std::string_view::npos ? std::string_view{} : rest.substr(authority_end);
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
        authority.remove_prefix(at + 1);
    }
    // A bracketed IPv6 host holds colons of its own.
    auto host_end = authority.find(':');
    if (authority.starts_with('[')) {
        host_end = authority.find(']');
        if (host_end == std::string_view::npos) {
            return std::nullopt;
        }
        // Steps past the bracket so that the port test below finds the colon where it would be for
        // a plain host: [::1]:8080 gives host [::1] and port 8080. Anything but a colon after the
        // bracket makes the pattern malformed.
        ++host_end;
        if (host_end < authority.size() && authority[host_end] != ':') {
            return std::nullopt;
        }
    }
    parts.host = text::ascii_lower(authority.substr(0, host_end));
    // "host:" with nothing after the colon names no port.
    if (host_end != std::string_view::npos && host_end + 1 < authority.size()) {
        parts.port = std::string(authority.substr(host_end + 1));
    }
    if (parts.host.empty()) {
        return std::nullopt;
    }
    parts.path_segments = split_segments(rest.substr(0, rest.find_first_of("?#")));
    return parts;
}

// Only URLs written plainly as "scheme://host…": no spaces, controls or backslashes, and no
// spelling a browser would repair (a missing or extra slash after the scheme).
std::optional<UrlParts> parse_url(std::string_view text) {
    const bool has_forbidden_char = std::ranges::any_of(
        text, [](unsigned char c) { return c <= 0x20 || c == 0x7f || c == '\\'; });
    auto url = has_forbidden_char ? std::nullopt : url::parse(text);
    if (!url || !url->host || url->host->empty()) {
        return std::nullopt;
    }
    const auto after_scheme = text.substr(url->scheme.size());
    if (!after_scheme.starts_with("://") || after_scheme.substr(3).starts_with('/')) {
        return std::nullopt;
    }
    UrlParts parts{.scheme = std::move(url->scheme),
                   .host = std::move(*url->host),
                   .port = {},
                   .path_segments = {}};
    if (url->port) {
        parts.port = std::to_string(*url->port);
    }
    // Empty segments carry no name, as in patterns.
    for (auto& segment : url->path) {
        if (!segment.empty()) {
            parts.path_segments.push_back(std::move(segment));
        }
    }
    return parts;
}

bool url_matches(std::string_view pattern_text, const UrlParts& url) {
    // "scheme://**" spans host, port and path alike.
    if (const auto separator = pattern_text.find("://");
        separator != std::string_view::npos && pattern_text.substr(separator + 3) == "**") {
        return glob_match(text::ascii_lower(pattern_text.substr(0, separator)), url.scheme);
    }
    const auto pattern = split_url_pattern(pattern_text);
    return pattern && glob_match(pattern->scheme, url.scheme) &&
           glob_match(pattern->host, url.host) &&
           pattern->port.has_value() == url.port.has_value() &&
           (!pattern->port || glob_match(*pattern->port, *url.port)) &&
           glob_match_segments(pattern->path_segments, url.path_segments);
}

// Names below the root; nullopt for a relative path or one that still holds "." or "..".
std::optional<std::vector<std::string>> names_below_root(const fs::path& path) {
    if (!path.is_absolute()) {
        return std::nullopt;
    }
    std::vector<std::string> names;
    for (const auto& part : path.relative_path()) {
        std::string name = part.string();
        // Refused rather than resolved, so /home/u/../x cannot pass the home comparison on its
        // leading names.
        if (name == "." || name == "..") {
            return std::nullopt;
        }
        if (!name.empty()) {
            names.push_back(std::move(name));
        }
    }
    return names;
}

bool path_matches(std::string_view pattern, std::span<const std::string> path,
                  const std::optional<std::vector<std::string>>& home) {
    constexpr std::string_view kHome = "$HOME";
    std::span<const std::string> rest = path;
    if (pattern.starts_with(kHome)) {
        pattern.remove_prefix(kHome.size());
        // Only a slash or the end may follow the variable, so $HOMEX/a is not a home pattern.
        // Without usable home names no $HOME pattern matches.
        if (!home || (!pattern.empty() && !pattern.starts_with('/'))) {
            return false;
        }
        // The home directory's own names compare literally, never as globs.
        if (path.size() < home->size() || !std::ranges::equal(*home, path.first(home->size()))) {
            return false;
        }
        rest = path.subspan(home->size());
    } else if (!pattern.starts_with('/')) {
        return false; // relative patterns and other base-directory variables match nothing
    }
    return glob_match_segments(split_segments(pattern), rest);
}

} // namespace

// The order of the loops matters. Calling at throws for a name missing from kAllowedCommands, so
// that table goes in first; assign replaces a command's whole grant list, so it runs before scope
// numbers are written into grants.
AccessControl::AccessControl() {
    for (const auto& [plugin, commands] : kAllowedCommands) {
        for_each_word(commands, [&](std::string_view command) {
            allowed_.emplace(plugin_command_key(plugin, command),
                             std::vector<Grant>{capability_grant()});
        });
    }
    for (const auto& [plugin, commands, count] : kRepeatedGrants) {
        for_each_word(commands, [&](std::string_view command) {
            allowed_.at(plugin_command_key(plugin, command)).assign(count, capability_grant());
        });
    }
    // Numbers start at 1: fetch gets 1, fetch_cancel 2, and so on to 5 for fetch_cancel_body. Only
    // the front grant is numbered, which suffices while each http command holds a single grant.
    std::uint64_t scope_id = 0;
    for_each_word(kHttpScopedCommands, [&](std::string_view command) {
        ++scope_id;
        allowed_.at(plugin_command_key("http", command)).front().scope_id = scope_id;
        command_scopes_.emplace(scope_id, http_scope());
    });
    global_scopes_.emplace("fs", fs_global_scope());
}

std::optional<ResolvedAccess> AccessControl::decide(std::string_view command_key,
                                                    std::string_view window_label,
                                                    std::string_view webview_label,
                                                    bool page_is_local) const {
    // Keys without the plugin prefix are admitted before the table, the labels or page_is_local
    // are looked at. Their scopes are empty, so url_allowed and path_allowed refuse everything for
    // them.
    if (!command_key.starts_with(kPluginPrefix)) {
        return ResolvedAccess{};
    }
    const auto plugin = plugin_of(command_key);
    const auto entry = allowed_.find(command_key);
    // Both tests are needed: plugin:fs|scope-app-index is in the table, but plugin_of rejects its
    // hyphens.
    if (!plugin || entry == allowed_.end()) {
        return std::nullopt;
    }
    ResolvedAccess access;
    bool admitted = false;
    // The loop does not stop at the first applicable grant, so that command scopes add up.
    // Admission has its own flag because a grant without a scope_id admits while leaving the
    // command scope empty.
    for (const Grant& grant : entry->second) {
        if (!grant_applies(grant, window_label, webview_label, page_is_local)) {
            continue;
        }
        admitted = true;
        if (grant.scope_id) {
            append(access.command_scope, command_scopes_.at(*grant.scope_id));
        }
    }
    if (!admitted) {
        return std::nullopt;
    }
    // Looked up by plugin, so every admitted fs command gets the same home patterns, whichever
    // grant admitted it. The constructor gives no other plugin a global scope.
    if (const auto global = global_scopes_.find(*plugin); global != global_scopes_.end()) {
        access.global_scope = global->second;
    }
    return access;
}

std::string AccessControl::refusal_text(std::string_view command_key) {
    return fmt::format("Command {} not allowed by ACL", command_key);
}

// Gives a view of the stored grants, valid only while they are. Unlike decide it filters nothing:
// the hyphenated fs rows show up here, and an unknown key gives an empty span.
std::span<const Grant> AccessControl::grants_for(std::string_view command_key) const {
    const auto entry = allowed_.find(command_key);
    return entry == allowed_.end() ? std::span<const Grant>{}
                                   : std::span<const Grant>{entry->second};
}

bool url_allowed(const ResolvedAccess& access, std::string_view url) {
    const auto parts = parse_url(url);
    return parts && scope_admits(access, "url", [&](std::string_view pattern) {
               return url_matches(pattern, *parts);
           });
}

bool path_allowed(const ResolvedAccess& access, const fs::path& normalized_path,
                  const fs::path& home) {
    // The caller normalizes the path, since one that still holds dot names is refused; home is
    // normalized here. A relative or empty home leaves home_names unset, which disables the $HOME
    // patterns while those starting with a slash still work.
    const auto path = names_below_root(normalized_path);
    const auto home_names = names_below_root(home.lexically_normal());
    return path && scope_admits(access, "path", [&](std::string_view pattern) {
               return path_matches(pattern, *path, home_names);
           });
}

} // namespace tarn::platform::shell
