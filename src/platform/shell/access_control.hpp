#pragma once

#include "platform/json/json.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarn::platform::shell {

// Scope values a plugin checks its arguments against; a deny entry overrides any allow entry.
struct ResolvedScope {
    std::vector<Json> allow;
    std::vector<Json> deny;
};

// Where a grant admits calls from. The application's capability grants to its own pages only.
enum class ExecutionContext { local };

struct Grant {
    std::vector<std::string> window_patterns;
    std::vector<std::string> webview_patterns;
    ExecutionContext context = ExecutionContext::local;
    std::optional<std::uint64_t> scope_id;
};

// What an admitted call may reach.
struct ResolvedAccess {
    ResolvedScope command_scope; // union of the scopes of the grants that admitted the call
    ResolvedScope global_scope;  // the plugin's own scope, applied to all of its commands
};

// The compiled-in access-control tables of the webview. Built once; every member is const, so
// concurrent reads need no lock.
class AccessControl {
public:
    AccessControl();

    // Decides an IPC call. A key "plugin:<plugin>|<command>" is admitted when one of its grants
    // matches the calling page (local) and the window or webview label; the result carries the
    // merged command scopes and the plugin's global scope. Command names are snake_case, so the
    // two fs rows named after scope permissions ("scope-app-index", "scope-app-recursive") never
    // admit a call. Any key not starting with "plugin:" is one of the application's own commands:
    // it is admitted from every window and page with empty scopes.
    // nullopt: refused; report it with refusal_text(command_key).
    std::optional<ResolvedAccess> decide(std::string_view command_key,
                                         std::string_view window_label,
                                         std::string_view webview_label, bool page_is_local) const;

    static std::string refusal_text(std::string_view command_key);

    std::size_t allowed_key_count() const { return allowed_.size(); }

    // The grants listed for a key; empty when the key is not in the table.
    std::span<const Grant> grants_for(std::string_view command_key) const;

private:
    std::map<std::string, std::vector<Grant>, std::less<>> allowed_;
    std::map<std::uint64_t, ResolvedScope> command_scopes_;
    std::map<std::string, ResolvedScope, std::less<>> global_scopes_;
};

// HTTP scope: the URL matches an allow entry {"url": pattern} of either scope and no deny entry.
// Patterns read as scheme://host[:port]/path: each part is a glob, the path matched per segment
// with "**" spanning segments; a pattern without a port matches only URLs without one, and
// "scheme://**" matches every URL of that scheme. Scheme and host compare case-insensitively;
// query and fragment are not restricted. URLs without an authority (data:, javascript:,
// mailto:), with an empty host, a bad port, whitespace, control characters or backslashes are
// refused.
bool url_allowed(const ResolvedAccess& access, std::string_view url);

// File-system scope: the absolute, already normalized path matches an allow entry
// {"path": pattern} of either scope and no deny entry. A leading "$HOME" stands for `home`,
// compared component by component (so /home/u-x is not under /home/u); the rest of the pattern
// is glob segments where `*` and `**` also match names starting with a dot. Relative paths and
// paths holding "." or ".." components are refused.
bool path_allowed(const ResolvedAccess& access, const std::filesystem::path& normalized_path,
                  const std::filesystem::path& home);

} // namespace tarn::platform::shell
