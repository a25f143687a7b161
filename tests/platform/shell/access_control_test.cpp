/*
 * Checks the permission tables for commands and the scopes that come with an admitted one. The
 * tests go from the raw grants, through decide, which turns a key, window, webview and page origin
 * into a ResolvedAccess or a refusal, to url_allowed and path_allowed, which match a concrete URL
 * or path against that access. Scopes come either from the real tables or are written by hand to
 * try single patterns.
 */
#include "platform/shell/access_control.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarn::platform::shell {
namespace {

namespace fs = std::filesystem;

// One instance shared by the tests, built on first use; it is const, so no test can change what
// another sees.
const AccessControl& acl() {
    static const AccessControl instance;
    return instance;
}

// Decides for a local page in "main". A refusal is recorded as a failure and gives empty scopes,
// so the calling test runs on without reading an absent value.
ResolvedAccess admitted(std::string_view key) {
    auto access = acl().decide(key, "main", "main", true);
    EXPECT_TRUE(access.has_value()) << key;
    return access.value_or(ResolvedAccess{});
}

// Puts hand-written entries in the command scope and leaves the global one empty, so the matchers
// can be tested apart from the tables.
ResolvedAccess allowing(std::vector<Json> allow, std::vector<Json> deny = {}) {
    return ResolvedAccess{.command_scope = {.allow = std::move(allow), .deny = std::move(deny)},
                          .global_scope = {}};
}

TEST(AccessControlTables, HoldTheResolvedCapability) {
    // Pins the size of the whole table, so a key added or lost outside the rows below is noticed
    // too.
    EXPECT_EQ(acl().allowed_key_count(), 159u);

    struct Row {
        const char* key;
        std::vector<std::optional<std::uint64_t>> scope_ids; // one entry per grant
    };
    const std::optional<std::uint64_t> none;
    // Grants are compared in order, and a key granted more than once keeps its separate grants.
    // The fetch commands have scope ids of their own; the file commands have none and get their
    // paths from the global scope, as a later test shows.
    const Row rows[] = {
        {"plugin:http|fetch", {1}},
        {"plugin:http|fetch_cancel", {2}},
        {"plugin:http|fetch_send", {3}},
        {"plugin:http|fetch_read_body", {4}},
        {"plugin:http|fetch_cancel_body", {5}},
        {"plugin:fs|mkdir", {none, none, none}},
        {"plugin:fs|read_dir", {none, none, none}},
        {"plugin:fs|read_file", {none, none, none}},
        {"plugin:fs|exists", {none, none}},
        {"plugin:fs|open", {none, none}},
        {"plugin:fs|read_text_file", {none, none}},
        {"plugin:fs|read_text_file_lines", {none, none}},
        {"plugin:fs|read_text_file_lines_next", {none, none}},
        {"plugin:fs|remove", {none, none}},
        {"plugin:fs|stat", {none, none}},
        {"plugin:fs|write", {none, none}},
        {"plugin:fs|write_file", {none, none}},
        {"plugin:fs|copy_file", {none}},
        {"plugin:fs|scope-app-index", {none}},
        {"plugin:fs|scope-app-recursive", {none}},
        {"plugin:window|is_maximized", {none, none}},
        {"plugin:window|close", {none}},
        {"plugin:app|shell_version", {none}},
        {"plugin:deep-link|get_current", {none}},
        {"plugin:menu|set_as_windows_menu_for_nsapp", {none}},
        {"plugin:notification|show", {none}},
        {"plugin:tray|set_temp_dir_path", {none}},
        {"plugin:webview|internal_toggle_devtools", {none}},
        {"plugin:updater|start_failure", {none}},
    };
    for (const auto& [key, scope_ids] : rows) {
        const auto grants = acl().grants_for(key);
        // Must stop the test on a mismatch, because the loop indexes both lists with the same i.
        ASSERT_EQ(grants.size(), scope_ids.size()) << key;
        for (std::size_t i = 0; i < grants.size(); ++i) {
            EXPECT_EQ(grants[i].window_patterns, std::vector<std::string>{"*"}) << key;
            EXPECT_TRUE(grants[i].webview_patterns.empty()) << key;
            EXPECT_EQ(grants[i].context, ExecutionContext::local) << key;
            EXPECT_EQ(grants[i].scope_id, scope_ids[i]) << key;
        }
    }
    // An unknown key gives an empty list.
    EXPECT_TRUE(acl().grants_for("plugin:window|set_size").empty());
}

TEST(AccessControlDecision, RefusesKeysOutsideTheTablesFromEveryWindow) {
    // Many of these are near misses of "plugin:window|close": another case, a trailing space, an
    // extra part, an extra prefix. Keys are compared exactly, with no trimming or folding.
    const char* refused[] = {
        "plugin:window|set_size",
        "plugin:shell|execute",
        "plugin:fs|scope-app-index", // in the table, but a permission name, not a command
        "plugin:fs|scope-app-recursive",
        "plugin:",
        "plugin:window",
        "plugin:|close",
        "plugin:window|",
        "plugin:window|Close",
        "plugin:window|close ",
        "plugin:window|close|close",
        "plugin:core:window|close",
    };
    for (const char* key : refused) {
        for (const char* window : {"main", "second"}) {
            EXPECT_FALSE(acl().decide(key, window, window, true).has_value()) << key;
        }
    }
    EXPECT_EQ(AccessControl::refusal_text("plugin:shell|execute"),
              "Command plugin:shell|execute not allowed by ACL");
}

TEST(AccessControlDecision, AdmitsAnyWindowLabelButOnlyLocalPages) {
    const char* keys[] = {"plugin:window|close",      "plugin:shell|open",
                          "plugin:http|fetch",        "plugin:fs|read_file",
                          "plugin:app|shell_version", "plugin:deep-link|get_current"};
    // The star in the last label is plain text. Wildcards belong to the grant's pattern, and "*"
    // there takes every label in this list.
    const char* labels[] = {"main", "second", "", "odd label/with*chars"};
    for (const char* key : keys) {
        for (const char* label : labels) {
            EXPECT_TRUE(acl().decide(key, label, "webview", true).has_value())
                << key << " @ " << label;
            // Key and label are the same as above, so the origin flag alone turns the answer.
            EXPECT_FALSE(acl().decide(key, label, "webview", false).has_value())
                << key << " @ " << label;
        }
    }
}

TEST(AccessControlDecision, AdmitsApplicationCommandsWithoutScopes) {
    // Names without the "plugin:" prefix are admitted for local and remote pages alike.
    // "pluginish_command" begins with the same letters but lacks the colon, so it must count as an
    // application command.
    for (const char* command : {"get_settings", "list_agents", "pluginish_command"}) {
        for (const bool local : {true, false}) {
            const auto access = acl().decide(command, "any", "any", local);
            ASSERT_TRUE(access.has_value()) << command;
            EXPECT_TRUE(access->command_scope.allow.empty());
            EXPECT_TRUE(access->global_scope.allow.empty());
        }
    }
}

TEST(AccessControlDecision, CarriesCommandAndGlobalScopes) {
    // The order matters, since the vectors are compared element by element. The two keys checked
    // have different scope ids, 1 and 5, yet carry the same patterns.
    const std::vector<Json> url_patterns = {
        Json{{"url", "https://**"}}, Json{{"url", "http://*:*/**"}}, Json{{"url", "http://*/**"}}};
    for (const char* key : {"plugin:http|fetch", "plugin:http|fetch_cancel_body"}) {
        const auto http = admitted(key);
        EXPECT_EQ(http.command_scope.allow, url_patterns) << key;
        EXPECT_TRUE(http.command_scope.deny.empty());
        EXPECT_TRUE(http.global_scope.allow.empty());
    }

    // The pair appears twice because equal entries are not merged. $HOME is still unexpanded at
    // this point; the home folder is given only later, to path_allowed.
    const std::vector<Json> home_patterns = {Json{{"path", "$HOME"}}, Json{{"path", "$HOME/**"}},
                                             Json{{"path", "$HOME"}}, Json{{"path", "$HOME/**"}}};
    for (const char* key : {"plugin:fs|read_file", "plugin:fs|watch", "plugin:fs|mkdir"}) {
        const auto files = admitted(key);
        EXPECT_TRUE(files.command_scope.allow.empty()) << key;
        EXPECT_EQ(files.global_scope.allow, home_patterns) << key;
        EXPECT_TRUE(files.global_scope.deny.empty());
    }

    // The file commands' global scope does not spill over to other plugins: it is empty here, as
    // it is for the http commands above.
    const auto window = admitted("plugin:window|close");
    EXPECT_TRUE(window.command_scope.allow.empty());
    EXPECT_TRUE(window.global_scope.allow.empty());
}

struct UrlCase {
    const char* url;
    bool allowed;
};

TEST(UrlScope, AdmitsEveryHttpAndHttpsUrlAndNothingElse) {
    const auto http = admitted("plugin:http|fetch");
    // The admitted rows include an empty port, a bracketed IPv6 host and a URL with no path at
    // all. Among the refused, 99999 exceeds the highest port, 65535, while "-1" and "8a" are not
    // plain digits, and several others lack a host or one of the two slashes.
    const UrlCase cases[] = {
        {"https://example.com", true},
        {"https://example.com/a/b?q=1#frag", true},
        {"https://user:pw@example.com:8443/x", true},
        {"http://localhost:1420/", true},
        {"http://example.com", true},
        {"http://example.com:/x", true},
        {"http://example.com:80/x", true},
        {"https://example.com/a/../b", true},
        {"http://[::1]:8080/api", true},
        {"http://[::1]/api", true},
        {"HTTPS://Example.COM/Path", true},
        {"hTTp://example.com?x", true},
        {"ftp://example.com/file", false},
        {"file:///etc/passwd", false},
        {"data:text/plain,hello", false},
        {"javascript:alert(1)", false},
        {"ws://example.com/", false},
        {"", false},
        {"not a url", false},
        {"example.com/path", false},
        {"https://", false},
        {"http:///path", false},
        {"http:example.com", false},
        {"https:/example.com", false},
        {"http://:80/", false},
        {"http://host:99999/", false},
        {"http://host:-1/", false},
        {"http://host:8a/", false},
        {"http://[::1/", false},
        {"http://[::1]x/", false},
        {"https://exa mple.com/", false},
        {"http:\\\\evil.example\\", false},
        {"://example.com", false},
        {"1http://example.com", false},
    };
    for (const auto& [url, allowed] : cases) {
        EXPECT_EQ(url_allowed(http, url), allowed) << url;
    }
}

TEST(UrlScope, ReadsEachPatternOnItsOwn) {
    const auto without_port = allowing({Json{{"url", "http://*/**"}}});
    const auto with_port = allowing({Json{{"url", "http://*:*/**"}}});
    const auto https_only = allowing({Json{{"url", "https://**"}}});
    struct Case {
        const char* url;
        bool without_port, with_port, https_only;
    };
    const Case cases[] = {
        {"http://example.com/a", true, false, false},
        {"http://example.com:8080/a", false, true, false},
        {"https://example.com/a", false, false, true},
        {"https://example.com:8443", false, false, true},
        {"ftp://example.com/a", false, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(url_allowed(without_port, c.url), c.without_port) << c.url;
        EXPECT_EQ(url_allowed(with_port, c.url), c.with_port) << c.url;
        EXPECT_EQ(url_allowed(https_only, c.url), c.https_only) << c.url;
    }
}

TEST(UrlScope, DenyWinsAndMalformedEntriesMatchNothing) {
    const auto access = allowing({Json{{"url", "https://**"}}, Json{{"url", "https://*/**"}}},
                                 {Json{{"url", "https://blocked.example/**"}}});
    EXPECT_TRUE(url_allowed(access, "https://open.example/x"));
    EXPECT_FALSE(url_allowed(access, "https://blocked.example/x"));
    EXPECT_FALSE(url_allowed(access, "https://BLOCKED.example"));

    // A bare string, a number as the URL, a wrong member name and an unreadable pattern: each
    // entry is passed over, so nothing is left to admit the URL.
    const auto malformed = allowing({Json("https://**"), Json{{"url", 5}},
                                     Json{{"path", "https://**"}}, Json{{"url", "not a pattern"}}});
    EXPECT_FALSE(url_allowed(malformed, "https://example.com/"));
}

struct PathCase {
    const char* path;
    bool allowed;
};

TEST(PathScope, AdmitsHomeAndEverythingBelowIt) {
    const auto files = admitted("plugin:fs|read_file");
    // A match must end at a segment border, so /home/u-secrets is not below /home/u. Requested
    // paths with "." or ".." are refused outright, even /home/u/./file, which would stay inside.
    const PathCase cases[] = {
        {"/home/u", true},
        {"/home/u/", true},
        {"/home/u/.ssh/id_ed25519", true},
        {"/home/u/.config", true},
        {"/home/u/docs/deep/er/notes.txt", true},
        {"/tmp", false},
        {"/tmp/file.txt", false},
        {"/home/u-secrets", false},
        {"/home/u-secrets/file", false},
        {"/home/uu/file", false},
        {"/home", false},
        {"/", false},
        {"home/u/file", false},
        {"", false},
        {"/home/u/../etc/passwd", false},
        {"/home/u/./file", false},
    };
    // Unlike the requested path, the home folder is normalized first: a trailing slash or a ".."
    // in it gives the same answers as /home/u.
    for (const fs::path home : {"/home/u", "/home/u/", "/home/x/../u"}) {
        for (const auto& [path, allowed] : cases) {
            EXPECT_EQ(path_allowed(files, path, home), allowed) << path << " in " << home;
        }
    }
}

TEST(PathScope, ComparesHomeLiterallyAndLetsDenyWin) {
    const auto files = admitted("plugin:fs|read_file");
    // The star is part of the folder's name here. If it acted as a wildcard after expansion, the
    // next line would admit another user's aXb.
    EXPECT_TRUE(path_allowed(files, "/home/a*b/f", "/home/a*b"));
    EXPECT_FALSE(path_allowed(files, "/home/aXb/f", "/home/a*b"));
    // A home that is not absolute gives $HOME patterns nothing to match.
    EXPECT_FALSE(path_allowed(files, "/home/u/f", "relative/home"));
    EXPECT_FALSE(path_allowed(files, "/home/u/f", ""));

    // A single star covers exactly one segment, so /srv/site passes and /srv/site/index.html does
    // not. "$HOMEX" is not read as $HOME with something after it, and its deny entry takes nothing
    // from the cases below.
    const auto guarded = allowing({Json{{"path", "$HOME/**"}}, Json{{"path", "/srv/*"}}},
                                  {Json{{"path", "$HOME/.ssh/**"}}, Json{{"path", "$HOMEX"}}});
    const PathCase cases[] = {
        {"/home/u/notes", true},         {"/home/u", true},
        {"/home/u/.ssh", false}, // "**" also matches no segment at all
        {"/home/u/.ssh/key", false},     {"/srv/site", true},
        {"/srv/site/index.html", false},
    };
    for (const auto& [path, allowed] : cases) {
        EXPECT_EQ(path_allowed(guarded, path, "/home/u"), allowed) << path;
    }

    // Only $HOME is expanded among the variables tried here, and a relative pattern has no
    // absolute path to match, so neither entry admits anything.
    const auto other_variables =
        allowing({Json{{"path", "$APPDATA/**"}}, Json{{"path", "tmp/**"}}});
    EXPECT_FALSE(path_allowed(other_variables, "/home/u/x", "/home/u"));
}

} // namespace
} // namespace tarn::platform::shell
