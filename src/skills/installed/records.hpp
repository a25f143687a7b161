/*
 * Holds the plain records that the installed-skill code takes in and gives out, and their mapping
 * to JSON. Records with a RecordFields table pair each key with a member pointer; the listing of
 * skills and the imported bundles are written by the functions declared here instead. A member
 * added to a record therefore also needs a line in its table or its writer, or it stays out of the
 * JSON.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/json/record.hpp"

namespace tarn::skills::installed {

// One installed skill; optional keys are left out of its JSON when empty.
struct InstalledSkillRaw {
    std::string dir_path;
    std::string source; // "personal" or "project"
    // Makes up most of a large listing, so its length goes into the size reserved for the output.
    std::string skill_content;
    // Written for every skill, whether true or false.
    bool enabled = true;
    // From here down an absent value drops its key, while an empty string is written as an empty
    // string.
    std::optional<std::string> source_id;
    std::optional<std::string> source_ref;
    std::optional<std::string> source_url;
    std::optional<std::string> source_owner;
    std::optional<std::string> source_repo;
    std::optional<std::string> skill_path;
    std::optional<std::string> package_ref;
    std::optional<std::string> installed_at;
    std::optional<std::string> updated_at;
};

// Names one skill in the form the guard resolve_allowed_installed_skill_dir takes: without a
// workspace, only folders below the personal root are accepted.
struct InstalledSkillRefInput {
    std::string dir_path;
    std::optional<std::string> workspace_path;
};

struct InstalledSkillFileReadInput {
    std::string dir_path;
    std::optional<std::string> workspace_path;
    // Relative to the skill folder; read_skill_file_from_root refuses absolute forms and "..".
    std::string path;
    // Counted from 1; absent or 0 reads from the first line.
    std::optional<std::uint64_t> start_line;
    // Inclusive; absent reads to the end of the file, and a value below the start is raised to the
    // start.
    std::optional<std::uint64_t> end_line;
};

struct SkillFileEntryRaw {
    // Relative to the skill folder, with forward slashes.
    std::string path;
    // A listing sets "text", "binary" or "symlink". The first two are told apart by extension
    // alone, so "text" does not promise valid UTF-8.
    std::string kind;
    // In bytes; absent for a symlink, whose target is not examined.
    std::optional<std::uint64_t> size;
};

struct SkillFileListRaw {
    std::string dir_path;
    std::vector<SkillFileEntryRaw> files;
    // Set when the walk met a further file or link with the list already full.
    bool truncated = false;
};

struct SkillFileReadRaw {
    std::string dir_path;
    std::string path;
    // Bytes of the whole file, not of the content returned.
    std::uint64_t size = 0;
    std::string content;
    // The start after clamping, which can differ from the one requested.
    std::uint64_t start_line = 1;
    // Stays 0 when the range begins past the last line. Lines of the range still count after the
    // budget is spent, so with truncated set the content may stop before this line.
    std::uint64_t end_line = 0;
    // Covers the whole file, whatever the range.
    std::uint64_t total_lines = 0;
    bool truncated = false;
};

struct SkillBundleFileInput {
    std::string path;
    std::string content;
};

struct SkillBundleInput {
    std::string skill_name;
    std::vector<SkillBundleFileInput> files;
};

// One file of a bundle; `content` and `truncated` are written for text files only.
struct ImportedSkillBundleFileRaw {
    std::string path;
    std::string kind;
    // Written as null when absent, unlike the two members below, whose keys are dropped.
    std::optional<std::uint64_t> size;
    std::optional<std::string> content;
    std::optional<bool> truncated;
};

struct ImportedSkillBundleRaw {
    std::string dir_path;
    std::vector<ImportedSkillBundleFileRaw> files;
    // Its key is present in the JSON either way, with null for no snapshot.
    std::optional<std::string> embedded_playbook_snapshot_raw;
};

struct SkillBundleWriteResult {
    std::string install_dir;
    std::string installed_as;
};

// The JSON text of a listing: an array of one object per skill, optional keys left out when
// empty; written straight, as skill texts make it large.
std::string installed_skills_json_text(const std::vector<InstalledSkillRaw>& skills);

// The JSON of records whose empty optional keys are left out.
Json to_json(const ImportedSkillBundleFileRaw& file);
Json to_json(const ImportedSkillBundleRaw& bundle);

} // namespace tarn::skills::installed

namespace tarn::json {

// The key is given apart from the member because JSON uses camel case and the structs use
// underscores. Undefined again below, so the name does not leak into files that include this one.
#define TARN_INSTALLED_FIELD_(Type, key, member) field(key, &skills::installed::Type::member)

// The specialisations stand in tarn::json because C++ wants them in a namespace that encloses the
// primary template.
template <> struct RecordFields<skills::installed::InstalledSkillRefInput> {
    static constexpr auto list = std::make_tuple(
        TARN_INSTALLED_FIELD_(InstalledSkillRefInput, "dirPath", dir_path),
        TARN_INSTALLED_FIELD_(InstalledSkillRefInput, "workspacePath", workspace_path));
};
template <> struct RecordFields<skills::installed::InstalledSkillFileReadInput> {
    static constexpr auto list = std::make_tuple(
        TARN_INSTALLED_FIELD_(InstalledSkillFileReadInput, "dirPath", dir_path),
        TARN_INSTALLED_FIELD_(InstalledSkillFileReadInput, "workspacePath", workspace_path),
        TARN_INSTALLED_FIELD_(InstalledSkillFileReadInput, "path", path),
        TARN_INSTALLED_FIELD_(InstalledSkillFileReadInput, "startLine", start_line),
        TARN_INSTALLED_FIELD_(InstalledSkillFileReadInput, "endLine", end_line));
};
template <> struct RecordFields<skills::installed::SkillFileEntryRaw> {
    static constexpr auto list =
        std::make_tuple(TARN_INSTALLED_FIELD_(SkillFileEntryRaw, "path", path),
                        TARN_INSTALLED_FIELD_(SkillFileEntryRaw, "kind", kind),
                        TARN_INSTALLED_FIELD_(SkillFileEntryRaw, "size", size));
};
// The elements of files are records too, and their own table is declared just above.
template <> struct RecordFields<skills::installed::SkillFileListRaw> {
    static constexpr auto list =
        std::make_tuple(TARN_INSTALLED_FIELD_(SkillFileListRaw, "dirPath", dir_path),
                        TARN_INSTALLED_FIELD_(SkillFileListRaw, "files", files),
                        TARN_INSTALLED_FIELD_(SkillFileListRaw, "truncated", truncated));
};
template <> struct RecordFields<skills::installed::SkillFileReadRaw> {
    static constexpr auto list =
        std::make_tuple(TARN_INSTALLED_FIELD_(SkillFileReadRaw, "dirPath", dir_path),
                        TARN_INSTALLED_FIELD_(SkillFileReadRaw, "path", path),
                        TARN_INSTALLED_FIELD_(SkillFileReadRaw, "size", size),
                        TARN_INSTALLED_FIELD_(SkillFileReadRaw, "content", content),
                        TARN_INSTALLED_FIELD_(SkillFileReadRaw, "startLine", start_line),
                        TARN_INSTALLED_FIELD_(SkillFileReadRaw, "endLine", end_line),
                        TARN_INSTALLED_FIELD_(SkillFileReadRaw, "totalLines", total_lines),
                        TARN_INSTALLED_FIELD_(SkillFileReadRaw, "truncated", truncated));
};
template <> struct RecordFields<skills::installed::SkillBundleFileInput> {
    static constexpr auto list =
        std::make_tuple(TARN_INSTALLED_FIELD_(SkillBundleFileInput, "path", path),
                        TARN_INSTALLED_FIELD_(SkillBundleFileInput, "content", content));
};
template <> struct RecordFields<skills::installed::SkillBundleInput> {
    static constexpr auto list =
        std::make_tuple(TARN_INSTALLED_FIELD_(SkillBundleInput, "skillName", skill_name),
                        TARN_INSTALLED_FIELD_(SkillBundleInput, "files", files));
};
template <> struct RecordFields<skills::installed::SkillBundleWriteResult> {
    static constexpr auto list =
        std::make_tuple(TARN_INSTALLED_FIELD_(SkillBundleWriteResult, "installDir", install_dir),
                        TARN_INSTALLED_FIELD_(SkillBundleWriteResult, "installedAs", installed_as));
};

#undef TARN_INSTALLED_FIELD_

} // namespace tarn::json
