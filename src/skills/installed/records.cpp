#include "skills/installed/records.hpp"

namespace tarn::skills::installed {

namespace {

void put(Json& object, const char* key, const std::optional<std::string>& value) {
    if (value) {
        object[key] = *value;
    }
}

} // namespace

Json to_json(const InstalledSkillRaw& skill) {
    Json object = Json::object();
    object["dirPath"] = skill.dir_path;
    object["source"] = skill.source;
    object["skillContent"] = skill.skill_content;
    object["enabled"] = skill.enabled;
    put(object, "sourceId", skill.source_id);
    put(object, "sourceRef", skill.source_ref);
    put(object, "sourceUrl", skill.source_url);
    put(object, "sourceOwner", skill.source_owner);
    put(object, "sourceRepo", skill.source_repo);
    put(object, "skillPath", skill.skill_path);
    put(object, "packageRef", skill.package_ref);
    put(object, "installedAt", skill.installed_at);
    put(object, "updatedAt", skill.updated_at);
    return object;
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
