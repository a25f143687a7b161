#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "platform/json/json.hpp"
#include "skills/catalog/records.hpp"

// Reading the public skills directory's search answers.
namespace tarn::skills::catalog {

// The provider ids of the directory's keyed and public searches.
inline constexpr std::string_view kKeyedProvider = "skills_sh_api";
inline constexpr std::string_view kPublicProvider = "skills_sh_public";

// The array under the first of "skills", "data", "results" the body holds, else the body when
// it is an array.
std::vector<const Json*> extract_skills_sh_items(const Json& body);

// One entry, or none when the item names no "owner/repo" source.
std::optional<SkillCatalogEntryRaw> parse_skills_sh_result_with_provider(const Json& item,
                                                                         std::string_view provider);

} // namespace tarn::skills::catalog
