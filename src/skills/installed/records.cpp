/*
 * Turns records into JSON by two routes: the skill listing is appended directly to one string,
 * while an imported bundle is built as a tree of Json values. Most absent optional values lose
 * their key, but a file's size and the bundle's snapshot are written as null.
 */
#include "skills/installed/records.hpp"

#include "platform/json/string_text.hpp"

namespace tarn::skills::installed {

namespace {

// Only an absent value is skipped; a present but empty string is still written.
void put(Json& object, const char* key, const std::optional<std::string>& value) {
    if (value) {
        object[key] = *value;
    }
}

} // namespace

std::string installed_skills_json_text(const std::vector<InstalledSkillRaw>& skills) {
    using platform::json::append_json_string;
    // An estimate for the reservation: 2 for the brackets and 256 per skill for keys and short
    // values. A skill with 1000 bytes of content and a 40-byte path gives 2 + 1000 + 40 + 256 =
    // 1298. Escapes may outgrow it, which costs a reallocation and nothing else.
    std::size_t room = 2;
    for (const auto& skill : skills) {
        room += skill.skill_content.size() + skill.dir_path.size() + 256;
    }
    std::string text;
    text.reserve(room);
    // Begins with a comma, so it can only follow an earlier member; that is why dirPath is written
    // by hand. The key is not escaped and must be plain text.
    const auto put_text = [&text](std::string_view key, std::string_view value) {
        text += ",\"";
        text += key;
        text += "\":";
        append_json_string(text, value);
    };
    text += '[';
    for (const auto& skill : skills) {
        // A length above 1 means that an object already follows the opening bracket.
        if (text.size() > 1) {
            text += ',';
        }
        text += "{\"dirPath\":";
        append_json_string(text, skill.dir_path);
        put_text("source", skill.source);
        put_text("skillContent", skill.skill_content);
        text += skill.enabled ? ",\"enabled\":true" : ",\"enabled\":false";
        // Holds pointers so that no string is copied; the order here is the order of the keys in
        // the output.
        const std::pair<const char*, const std::optional<std::string>*> optional_keys[] = {
            {"sourceId", &skill.source_id},     {"sourceRef", &skill.source_ref},
            {"sourceUrl", &skill.source_url},   {"sourceOwner", &skill.source_owner},
            {"sourceRepo", &skill.source_repo}, {"skillPath", &skill.skill_path},
            {"packageRef", &skill.package_ref}, {"installedAt", &skill.installed_at},
            {"updatedAt", &skill.updated_at},
        };
        for (const auto& [key, value] : optional_keys) {
            if (*value) {
                put_text(key, **value);
            }
        }
        text += '}';
    }
    text += ']';
    return text;
}

Json to_json(const ImportedSkillBundleFileRaw& file) {
    Json object = Json::object();
    object["path"] = file.path;
    object["kind"] = file.kind;
    object["size"] = file.size ? Json(*file.size) : Json(nullptr);
    put(object, "content", file.content);
    if (file.truncated) {
        object["truncated"] = *file.truncated;
    }
    return object;
}

Json to_json(const ImportedSkillBundleRaw& bundle) {
    Json files = Json::array();
    for (const auto& file : bundle.files) {
        files.push_back(to_json(file));
    }
    Json object = Json::object();
    object["dirPath"] = bundle.dir_path;
    object["files"] = std::move(files);
    object["embeddedPlaybookSnapshotRaw"] = bundle.embedded_playbook_snapshot_raw
                                                ? Json(*bundle.embedded_playbook_snapshot_raw)
                                                : Json(nullptr);
    return object;
}

} // namespace tarn::skills::installed
