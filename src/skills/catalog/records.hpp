/*
 * Defines the plain structs that carry catalog requests and answers, then maps them to JSON. The
 * structs hold data and defaults only and enforce no rules between members. The second half
 * specialises RecordFields for each struct, pairing JSON keys with member pointers in a
 * compile-time list; snake_case members get camelCase keys, with one exception in RepoMetadataRaw.
 * A member added to a struct also needs an entry in its list, or the mapping does not know it.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json/record.hpp"

// What the catalog commands read from the page and answer it with.
namespace tarn::skills::catalog {

// The query has no absent state here, so code that receives this struct sees a plain string that
// may be empty.
struct CatalogSearchInput {
    std::string query;
    // Optional, so that a request without a limit stays apart from one with a limit of 0.
    std::optional<std::uint32_t> limit;
};

// Only `repo` is a plain member. With `id` optional, the same shape can carry a save that names an
// existing source and one that does not.
struct SaveCatalogSourceInput {
    std::optional<std::string> id;
    std::string repo;
    std::optional<std::string> label;
    std::optional<std::string> source_ref;
    // Three states: on, off and not given. Testing the optional itself only tells whether a value
    // was given.
    std::optional<bool> enabled;
};

// Each member is optional, so the type promises nothing: a request with no member set is
// representable, and its reader has to check what it needs before dereferencing.
struct SourceDetailInput {
    std::optional<std::string> source_id;
    std::optional<std::string> repo;
    std::optional<std::string> source_ref;
    std::optional<std::string> skill_path;
    std::optional<std::string> skill_name;
    std::optional<std::string> package_ref;
};

// `repo` is the only member that cannot be absent. The others need a presence check before use.
struct InstallCatalogSkillInput {
    std::string repo;
    std::optional<std::string> source_id;
    std::optional<std::string> source_ref;
    std::optional<std::string> skill_path;
    std::optional<std::string> skill_name;
    std::optional<std::string> package_ref;
    std::optional<std::string> install_name;
    std::optional<std::string> workspace_path;
    // `if (overwrite)` would be true for a given false as well; use value_or(false) or dereference
    // after the check.
    std::optional<bool> overwrite;
};

// The installed store compares a dir_path as it receives it, without trimming or normalising, so
// the path should be spelled as the store recorded it.
struct InstalledUpdateInput {
    std::string dir_path;
    std::optional<std::string> workspace_path;
};

// Holds the key in clear text, so keep it out of logs and answers. save_api_key trims the key and
// takes a blank one as a request to remove the stored entry.
struct SaveSkillsProviderApiKeyInput {
    std::string provider;
    std::string api_key;
};

// The defaults describe an enabled source that needs no sign-in; the code filling it has to set
// the three fields below for any other kind.
struct SkillCatalogSourceRaw {
    std::string id;
    std::string kind;
    std::string name;
    std::string label;
    std::optional<std::string> base_url;
    std::optional<std::string> repo_url;
    std::optional<std::string> source_owner;
    std::optional<std::string> source_repo;
    std::optional<std::string> source_ref;
    bool enabled = true;
    bool requires_auth = false;
    // Goes with requires_auth = false. It is a third value beside the "configured" and "missing"
    // that provider_auth_status produces.
    std::string auth_status = "none";
    // Kept apart from last_sync_at, so the two times can differ or be absent independently.
    std::optional<std::string> last_skill_list_sync_at;
    std::optional<std::string> last_sync_at;
    std::optional<std::string> last_error;
};

// Carries the same name, skill_path and package_ref as the locator's DiscoveredSourceSkill, with
// ids and optional times in place of the raw JSON.
struct SourceSkillNameRaw {
    std::string id;
    std::string source_id;
    std::string name;
    std::string skill_path;
    std::string package_ref;
    std::optional<std::string> first_seen_at;
    std::optional<std::string> last_seen_at;
};

// The error sits beside the list and does not replace it, so skills and an error can be returned
// together. This last_error is also separate from the one inside `source`, and setting one does
// not set the other.
struct SourceSkillsResult {
    SkillCatalogSourceRaw source;
    std::vector<SourceSkillNameRaw> skills;
    bool refreshed = false;
    std::optional<std::string> last_error;
};

// Unlike SourceSkillNameRaw, an entry may lack a skill_path, so check it before building a path
// from it.
struct SkillCatalogEntryRaw {
    std::string id;
    std::string provider;
    std::string catalog_skill_id;
    std::string name;
    std::optional<std::string> description;
    std::string source;
    std::string source_owner;
    std::string source_repo;
    std::optional<std::string> skill_path;
    std::string package_ref;
    std::optional<std::string> detail_url;
    // An absent count means unknown and stays apart from a known 0.
    std::optional<std::int64_t> install_count;
    // Defaults to false, so an entry reads as not installed until the filling code sets it.
    bool installed = false;
    Json raw_json;
};

// `count` is stored, not computed from `skills`. Filling the list without setting it would report
// 0.
struct CatalogSearchResult {
    std::string query;
    std::string provider;
    std::uint64_t count = 0;
    std::optional<std::uint64_t> duration_ms;
    std::vector<SkillCatalogEntryRaw> skills;
};

// Each member is optional so that an unknown value is not shown as 0 or false: absent `stars`
// differs from 0 stars, and absent `archived` from a repository known to be active.
struct RepoMetadataRaw {
    std::optional<std::string> description;
    std::optional<std::int64_t> stars;
    std::optional<std::int64_t> forks;
    std::optional<std::int64_t> open_issues;
    std::optional<std::string> default_branch;
    std::optional<std::string> pushed_at;
    std::optional<std::string> license;
    std::optional<bool> archived;
    // Not called `private`, which is a C++ keyword; the JSON key still is "private".
    std::optional<bool> is_private;
};

// One file of a skill's detail view.
struct SkillDetailFileRaw {
    std::string path;
    // Plain text, so the compiler does not catch a misspelt kind.
    std::string kind; // "text", "binary" or "symlink"
    std::optional<std::uint64_t> size;
    // Absent content differs from empty content: a file of zero bytes can carry an empty string.
    std::optional<std::string> content;
    // Concerns this file alone. SkillDetailRaw has a flag of its own, and neither is derived from
    // the other here.
    bool truncated = false;
};

// Holds the skill's main text in skill_content, apart from the file list, so the two are filled
// separately.
struct SkillDetailRaw {
    std::string name;
    std::string description;
    std::string source;
    std::string source_owner;
    std::string source_repo;
    std::optional<std::string> source_ref;
    std::string skill_path;
    std::string package_ref;
    std::string skill_content;
    std::vector<SkillDetailFileRaw> files;
    bool truncated = false;
    // Optional as a whole, so a detail view can be answered without repository metadata. When
    // present, its members may still be absent one by one.
    std::optional<RepoMetadataRaw> repo_metadata;
};

// A default status is unmanaged, not updatable and without an update. The three flags are
// independent in the type, so the filling code must keep them consistent, for example by not
// setting update_available on an unmanaged skill.
struct SkillUpdateStatusRaw {
    bool managed = false;
    bool can_update = false;
    bool update_available = false;
    // Not optional, so it is an empty string until set; `error` below is the member that can be
    // absent.
    std::string reason;
    std::optional<std::string> current_ref;
    std::optional<std::string> latest_ref;
    // Check that both hashes are present before comparing them: two empty optionals compare equal,
    // which would look like an unchanged skill.
    std::optional<std::string> current_tree_sha;
    std::optional<std::string> latest_tree_sha;
    std::vector<std::string> changed_files;
    std::optional<std::string> skill_diff;
    std::optional<std::string> error;
};

// Starts as a failure, so a result returned early does not claim success. It carries a full status
// of its own.
struct SkillUpdateResultRaw {
    bool success = false;
    std::string output;
    SkillUpdateStatusRaw status;
};

// The path and name are optional, so a failed install can be answered with `output` alone.
struct InstallCatalogSkillResult {
    bool success = false;
    std::string output;
    std::optional<std::string> installed_path;
    std::optional<std::string> installed_as;
};

// Tells whether a key is stored without having a member for the key itself. provider_auth_status
// fills it by position, so reordering the members means changing that function too.
struct SkillsProviderAuthStatus {
    std::string provider;
    bool has_api_key = false;
    std::string auth_status;
};

} // namespace tarn::skills::catalog

namespace tarn::json {

// Takes the struct name without its namespace. A wrong member name fails to compile, but a wrong
// key string does not, so check keys against what the page uses. It is undefined again after the
// last list.
#define TARN_SKILLS_FIELD_(Type, key, member) field(key, &skills::catalog::Type::member)

// A specialisation has to be declared before the first use that would instantiate the general
// template for the same type, which is why the mappings live beside the structs.
template <> struct RecordFields<skills::catalog::CatalogSearchInput> {
    // The six input types define this constant and the answer types do not. It repeats the
    // struct's name, so rename both together.
    static constexpr std::string_view name = "CatalogSearchInput";
    static constexpr auto list =
        std::make_tuple(TARN_SKILLS_FIELD_(CatalogSearchInput, "query", query),
                        TARN_SKILLS_FIELD_(CatalogSearchInput, "limit", limit));
};
// Only source_ref changes spelling on its way to JSON, as "sourceRef".
template <> struct RecordFields<skills::catalog::SaveCatalogSourceInput> {
    static constexpr std::string_view name = "SaveCatalogSourceInput";
    static constexpr auto list =
        std::make_tuple(TARN_SKILLS_FIELD_(SaveCatalogSourceInput, "id", id),
                        TARN_SKILLS_FIELD_(SaveCatalogSourceInput, "repo", repo),
                        TARN_SKILLS_FIELD_(SaveCatalogSourceInput, "label", label),
                        TARN_SKILLS_FIELD_(SaveCatalogSourceInput, "sourceRef", source_ref),
                        TARN_SKILLS_FIELD_(SaveCatalogSourceInput, "enabled", enabled));
};
// `repo` keeps its spelling; the other five members change to camelCase.
template <> struct RecordFields<skills::catalog::SourceDetailInput> {
    static constexpr std::string_view name = "SourceDetailInput";
    static constexpr auto list =
        std::make_tuple(TARN_SKILLS_FIELD_(SourceDetailInput, "sourceId", source_id),
                        TARN_SKILLS_FIELD_(SourceDetailInput, "repo", repo),
                        TARN_SKILLS_FIELD_(SourceDetailInput, "sourceRef", source_ref),
                        TARN_SKILLS_FIELD_(SourceDetailInput, "skillPath", skill_path),
                        TARN_SKILLS_FIELD_(SourceDetailInput, "skillName", skill_name),
                        TARN_SKILLS_FIELD_(SourceDetailInput, "packageRef", package_ref));
};
// `repo` and `overwrite` keep their spelling, while the other seven keys are camelCase forms of
// their members.
template <> struct RecordFields<skills::catalog::InstallCatalogSkillInput> {
    static constexpr std::string_view name = "InstallCatalogSkillInput";
    static constexpr auto list = std::make_tuple(
        TARN_SKILLS_FIELD_(InstallCatalogSkillInput, "repo", repo),
        TARN_SKILLS_FIELD_(InstallCatalogSkillInput, "sourceId", source_id),
        TARN_SKILLS_FIELD_(InstallCatalogSkillInput, "sourceRef", source_ref),
        TARN_SKILLS_FIELD_(InstallCatalogSkillInput, "skillPath", skill_path),
        TARN_SKILLS_FIELD_(InstallCatalogSkillInput, "skillName", skill_name),
        TARN_SKILLS_FIELD_(InstallCatalogSkillInput, "packageRef", package_ref),
        TARN_SKILLS_FIELD_(InstallCatalogSkillInput, "installName", install_name),
        TARN_SKILLS_FIELD_(InstallCatalogSkillInput, "workspacePath", workspace_path),
        TARN_SKILLS_FIELD_(InstallCatalogSkillInput, "overwrite", overwrite));
};
// Both keys differ from their members: "dirPath" and "workspacePath".
template <> struct RecordFields<skills::catalog::InstalledUpdateInput> {
    static constexpr std::string_view name = "InstalledUpdateInput";
    static constexpr auto list =
        std::make_tuple(TARN_SKILLS_FIELD_(InstalledUpdateInput, "dirPath", dir_path),
                        TARN_SKILLS_FIELD_(InstalledUpdateInput, "workspacePath", workspace_path));
};
// The only list here with a key for the secret itself; the status answer at the end has
// "hasApiKey" instead.
template <> struct RecordFields<skills::catalog::SaveSkillsProviderApiKeyInput> {
    static constexpr std::string_view name = "SaveSkillsProviderApiKeyInput";
    static constexpr auto list =
        std::make_tuple(TARN_SKILLS_FIELD_(SaveSkillsProviderApiKeyInput, "provider", provider),
                        TARN_SKILLS_FIELD_(SaveSkillsProviderApiKeyInput, "apiKey", api_key));
};
// The first answer type, so it has no `name` constant. The "name" entry below is an ordinary field
// of the source.
template <> struct RecordFields<skills::catalog::SkillCatalogSourceRaw> {
    static constexpr auto list = std::make_tuple(
        TARN_SKILLS_FIELD_(SkillCatalogSourceRaw, "id", id),
        TARN_SKILLS_FIELD_(SkillCatalogSourceRaw, "kind", kind),
        TARN_SKILLS_FIELD_(SkillCatalogSourceRaw, "name", name),
        TARN_SKILLS_FIELD_(SkillCatalogSourceRaw, "label", label),
        TARN_SKILLS_FIELD_(SkillCatalogSourceRaw, "baseUrl", base_url),
        TARN_SKILLS_FIELD_(SkillCatalogSourceRaw, "repoUrl", repo_url),
        TARN_SKILLS_FIELD_(SkillCatalogSourceRaw, "sourceOwner", source_owner),
        TARN_SKILLS_FIELD_(SkillCatalogSourceRaw, "sourceRepo", source_repo),
        TARN_SKILLS_FIELD_(SkillCatalogSourceRaw, "sourceRef", source_ref),
        TARN_SKILLS_FIELD_(SkillCatalogSourceRaw, "enabled", enabled),
        TARN_SKILLS_FIELD_(SkillCatalogSourceRaw, "requiresAuth", requires_auth),
        TARN_SKILLS_FIELD_(SkillCatalogSourceRaw, "authStatus", auth_status),
        TARN_SKILLS_FIELD_(SkillCatalogSourceRaw, "lastSkillListSyncAt", last_skill_list_sync_at),
        TARN_SKILLS_FIELD_(SkillCatalogSourceRaw, "lastSyncAt", last_sync_at),
        TARN_SKILLS_FIELD_(SkillCatalogSourceRaw, "lastError", last_error));
};
// The two times are listed as "firstSeenAt" and "lastSeenAt"; their members may be absent.
template <> struct RecordFields<skills::catalog::SourceSkillNameRaw> {
    static constexpr auto list =
        std::make_tuple(TARN_SKILLS_FIELD_(SourceSkillNameRaw, "id", id),
                        TARN_SKILLS_FIELD_(SourceSkillNameRaw, "sourceId", source_id),
                        TARN_SKILLS_FIELD_(SourceSkillNameRaw, "name", name),
                        TARN_SKILLS_FIELD_(SourceSkillNameRaw, "skillPath", skill_path),
                        TARN_SKILLS_FIELD_(SourceSkillNameRaw, "packageRef", package_ref),
                        TARN_SKILLS_FIELD_(SourceSkillNameRaw, "firstSeenAt", first_seen_at),
                        TARN_SKILLS_FIELD_(SourceSkillNameRaw, "lastSeenAt", last_seen_at));
};
// `source` and `skills` hold structs that need mappings of their own. Those are declared above
// this one, and new nested types should follow the same order.
template <> struct RecordFields<skills::catalog::SourceSkillsResult> {
    static constexpr auto list =
        std::make_tuple(TARN_SKILLS_FIELD_(SourceSkillsResult, "source", source),
                        TARN_SKILLS_FIELD_(SourceSkillsResult, "skills", skills),
                        TARN_SKILLS_FIELD_(SourceSkillsResult, "refreshed", refreshed),
                        TARN_SKILLS_FIELD_(SourceSkillsResult, "lastError", last_error));
};
// `raw_json` is a Json value, not a string holding JSON text, and is the only member of that type
// among these structs.
template <> struct RecordFields<skills::catalog::SkillCatalogEntryRaw> {
    static constexpr auto list = std::make_tuple(
        TARN_SKILLS_FIELD_(SkillCatalogEntryRaw, "id", id),
        TARN_SKILLS_FIELD_(SkillCatalogEntryRaw, "provider", provider),
        TARN_SKILLS_FIELD_(SkillCatalogEntryRaw, "catalogSkillId", catalog_skill_id),
        TARN_SKILLS_FIELD_(SkillCatalogEntryRaw, "name", name),
        TARN_SKILLS_FIELD_(SkillCatalogEntryRaw, "description", description),
        TARN_SKILLS_FIELD_(SkillCatalogEntryRaw, "source", source),
        TARN_SKILLS_FIELD_(SkillCatalogEntryRaw, "sourceOwner", source_owner),
        TARN_SKILLS_FIELD_(SkillCatalogEntryRaw, "sourceRepo", source_repo),
        TARN_SKILLS_FIELD_(SkillCatalogEntryRaw, "skillPath", skill_path),
        TARN_SKILLS_FIELD_(SkillCatalogEntryRaw, "packageRef", package_ref),
        TARN_SKILLS_FIELD_(SkillCatalogEntryRaw, "detailUrl", detail_url),
        TARN_SKILLS_FIELD_(SkillCatalogEntryRaw, "installCount", install_count),
        TARN_SKILLS_FIELD_(SkillCatalogEntryRaw, "installed", installed),
        TARN_SKILLS_FIELD_(SkillCatalogEntryRaw, "rawJson", raw_json));
};
// The elements of `skills` use the SkillCatalogEntryRaw mapping just above. "count" is written
// from the stored member, whatever the length of the list.
template <> struct RecordFields<skills::catalog::CatalogSearchResult> {
    static constexpr auto list =
        std::make_tuple(TARN_SKILLS_FIELD_(CatalogSearchResult, "query", query),
                        TARN_SKILLS_FIELD_(CatalogSearchResult, "provider", provider),
                        TARN_SKILLS_FIELD_(CatalogSearchResult, "count", count),
                        TARN_SKILLS_FIELD_(CatalogSearchResult, "durationMs", duration_ms),
                        TARN_SKILLS_FIELD_(CatalogSearchResult, "skills", skills));
};
// "private" is the one key in these lists that is not the camelCase form of its member,
// is_private.
template <> struct RecordFields<skills::catalog::RepoMetadataRaw> {
    static constexpr auto list =
        std::make_tuple(TARN_SKILLS_FIELD_(RepoMetadataRaw, "description", description),
                        TARN_SKILLS_FIELD_(RepoMetadataRaw, "stars", stars),
                        TARN_SKILLS_FIELD_(RepoMetadataRaw, "forks", forks),
                        TARN_SKILLS_FIELD_(RepoMetadataRaw, "openIssues", open_issues),
                        TARN_SKILLS_FIELD_(RepoMetadataRaw, "defaultBranch", default_branch),
                        TARN_SKILLS_FIELD_(RepoMetadataRaw, "pushedAt", pushed_at),
                        TARN_SKILLS_FIELD_(RepoMetadataRaw, "license", license),
                        TARN_SKILLS_FIELD_(RepoMetadataRaw, "archived", archived),
                        TARN_SKILLS_FIELD_(RepoMetadataRaw, "private", is_private));
};
// "kind" and "content" are separate keys, so a file can be listed by kind without any content.
template <> struct RecordFields<skills::catalog::SkillDetailFileRaw> {
    static constexpr auto list =
        std::make_tuple(TARN_SKILLS_FIELD_(SkillDetailFileRaw, "path", path),
                        TARN_SKILLS_FIELD_(SkillDetailFileRaw, "kind", kind),
                        TARN_SKILLS_FIELD_(SkillDetailFileRaw, "size", size),
                        TARN_SKILLS_FIELD_(SkillDetailFileRaw, "content", content),
                        TARN_SKILLS_FIELD_(SkillDetailFileRaw, "truncated", truncated));
};
// Relies on the two mappings above it for the elements of `files` and for `repo_metadata`. Its
// "truncated" key is distinct from the one inside each file.
template <> struct RecordFields<skills::catalog::SkillDetailRaw> {
    static constexpr auto list =
        std::make_tuple(TARN_SKILLS_FIELD_(SkillDetailRaw, "name", name),
                        TARN_SKILLS_FIELD_(SkillDetailRaw, "description", description),
                        TARN_SKILLS_FIELD_(SkillDetailRaw, "source", source),
                        TARN_SKILLS_FIELD_(SkillDetailRaw, "sourceOwner", source_owner),
                        TARN_SKILLS_FIELD_(SkillDetailRaw, "sourceRepo", source_repo),
                        TARN_SKILLS_FIELD_(SkillDetailRaw, "sourceRef", source_ref),
                        TARN_SKILLS_FIELD_(SkillDetailRaw, "skillPath", skill_path),
                        TARN_SKILLS_FIELD_(SkillDetailRaw, "packageRef", package_ref),
                        TARN_SKILLS_FIELD_(SkillDetailRaw, "skillContent", skill_content),
                        TARN_SKILLS_FIELD_(SkillDetailRaw, "files", files),
                        TARN_SKILLS_FIELD_(SkillDetailRaw, "truncated", truncated),
                        TARN_SKILLS_FIELD_(SkillDetailRaw, "repoMetadata", repo_metadata));
};
// The hash keys end in "Sha", not "SHA": "currentTreeSha" and "latestTreeSha".
template <> struct RecordFields<skills::catalog::SkillUpdateStatusRaw> {
    static constexpr auto list = std::make_tuple(
        TARN_SKILLS_FIELD_(SkillUpdateStatusRaw, "managed", managed),
        TARN_SKILLS_FIELD_(SkillUpdateStatusRaw, "canUpdate", can_update),
        TARN_SKILLS_FIELD_(SkillUpdateStatusRaw, "updateAvailable", update_available),
        TARN_SKILLS_FIELD_(SkillUpdateStatusRaw, "reason", reason),
        TARN_SKILLS_FIELD_(SkillUpdateStatusRaw, "currentRef", current_ref),
        TARN_SKILLS_FIELD_(SkillUpdateStatusRaw, "latestRef", latest_ref),
        TARN_SKILLS_FIELD_(SkillUpdateStatusRaw, "currentTreeSha", current_tree_sha),
        TARN_SKILLS_FIELD_(SkillUpdateStatusRaw, "latestTreeSha", latest_tree_sha),
        TARN_SKILLS_FIELD_(SkillUpdateStatusRaw, "changedFiles", changed_files),
        TARN_SKILLS_FIELD_(SkillUpdateStatusRaw, "skillDiff", skill_diff),
        TARN_SKILLS_FIELD_(SkillUpdateStatusRaw, "error", error));
};
// Nests the status under "status", so its flags are not at the top level beside "success".
template <> struct RecordFields<skills::catalog::SkillUpdateResultRaw> {
    static constexpr auto list =
        std::make_tuple(TARN_SKILLS_FIELD_(SkillUpdateResultRaw, "success", success),
                        TARN_SKILLS_FIELD_(SkillUpdateResultRaw, "output", output),
                        TARN_SKILLS_FIELD_(SkillUpdateResultRaw, "status", status));
};
// "installedPath" and "installedAs" come from optional members, so a reader should be ready for an
// answer without values for them.
template <> struct RecordFields<skills::catalog::InstallCatalogSkillResult> {
    static constexpr auto list = std::make_tuple(
        TARN_SKILLS_FIELD_(InstallCatalogSkillResult, "success", success),
        TARN_SKILLS_FIELD_(InstallCatalogSkillResult, "output", output),
        TARN_SKILLS_FIELD_(InstallCatalogSkillResult, "installedPath", installed_path),
        TARN_SKILLS_FIELD_(InstallCatalogSkillResult, "installedAs", installed_as));
};
// "hasApiKey" and "authStatus" state the same fact twice when provider_auth_status fills them:
// true with "configured", false with "missing".
template <> struct RecordFields<skills::catalog::SkillsProviderAuthStatus> {
    static constexpr auto list =
        std::make_tuple(TARN_SKILLS_FIELD_(SkillsProviderAuthStatus, "provider", provider),
                        TARN_SKILLS_FIELD_(SkillsProviderAuthStatus, "hasApiKey", has_api_key),
                        TARN_SKILLS_FIELD_(SkillsProviderAuthStatus, "authStatus", auth_status));
};

#undef TARN_SKILLS_FIELD_

} // namespace tarn::json
