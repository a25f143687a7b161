#include "skills/catalog/search_results.hpp"

#include <cstdint>
#include <initializer_list>
#include <limits>

#include <fmt/format.h>

#include "product/endpoints.hpp"
#include "skills/catalog/source_ref.hpp"

namespace tarn::skills::catalog {

namespace {

// The value of the first of `keys` the item holds, whatever it is.
const Json* first_present(const Json& item, std::initializer_list<const char*> keys) {
    for (const char* key : keys) {
        if (const auto found = item.find(key); found != item.end()) {
            return &*found;
        }
    }
    return nullptr;
}

std::optional<std::string> string_member(const Json& item, const char* key) {
    const auto found = item.find(key);
    if (found == item.end() || !found->is_string()) {
        return std::nullopt;
    }
    return found->get<std::string>();
}

std::optional<std::int64_t> signed_integer(const Json* value) {
    if (value == nullptr) {
        return std::nullopt;
    }
    if (value->is_number_unsigned()) {
        const auto number = value->get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(number);
    }
    if (value->is_number_integer()) {
        return value->get<std::int64_t>();
    }
    return std::nullopt;
}

} // namespace

std::vector<const Json*> extract_skills_sh_items(const Json& body) {
    std::vector<const Json*> items;
    const Json* list =
        body.is_object() ? first_present(body, {"skills", "data", "results"}) : nullptr;
    if (list == nullptr || !list->is_array()) {
        list = body.is_array() ? &body : nullptr;
    }
    if (list != nullptr) {
        for (const auto& item : *list) {
            items.push_back(&item);
        }
    }
    return items;
}

std::optional<SkillCatalogEntryRaw>
parse_skills_sh_result_with_provider(const Json& item, std::string_view provider) {
    if (!item.is_object()) {
        return std::nullopt;
    }
    const Json* source_value = first_present(item, {"source", "repo", "repository"});
    std::optional<std::string> source;
    if (source_value != nullptr && source_value->is_string()) {
        source = source_value->get<std::string>();
    } else if (source_value != nullptr && source_value->is_object()) {
        source = string_member(*source_value, "full_name");
    }
    if (!source) {
        return std::nullopt;
    }
    const auto owner_repo = split_owner_repo(*source);
    if (!owner_repo) {
        return std::nullopt;
    }
    const Json* id_value = first_present(item, {"skillId", "skill_id", "slug", "path"});
    const std::string skill_id = id_value != nullptr && id_value->is_string()
                                     ? id_value->get<std::string>()
                                     : owner_repo->second;
    SkillCatalogEntryRaw entry;
    entry.id =
        string_member(item, "id")
            .value_or(fmt::format("{}/{}:{}", owner_repo->first, owner_repo->second, skill_id));
    entry.provider = provider;
    entry.catalog_skill_id = skill_id;
    entry.name = string_member(item, "name").value_or(skill_id);
    entry.description = string_member(item, "description");
    entry.source = *source;
    entry.source_owner = owner_repo->first;
    entry.source_repo = owner_repo->second;
    entry.skill_path = skill_id;
    entry.package_ref = fmt::format("{}@{}", *source, skill_id);
    entry.detail_url =
        fmt::format("{}/{}", product::endpoint_url(product::kSkillsDirectory), *source);
    entry.install_count =
        signed_integer(first_present(item, {"installs", "installCount", "install_count"}));
    entry.installed = false;
    entry.raw_json = item;
    return entry;
}

} // namespace tarn::skills::catalog
