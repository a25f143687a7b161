#pragma once

#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "platform/result.hpp"
#include "platform/runtime/runtime.hpp"
#include "platform/shell/paths.hpp"
#include "skills/catalog/records.hpp"

// The catalog's sources: four built in, and the user's GitHub repositories.
namespace tarn::skills::catalog {

struct CatalogContext {
    const platform::shell::AppPaths& paths;
    platform::runtime::Runtime& runtime;
};

// Fresh records of the directory's public search, its API, GitHub and the installed skills.
std::vector<SkillCatalogSourceRaw> builtin_sources();

// The built-in sources (the API one "configured" when a key is stored), then the stored ones.
boost::asio::awaitable<Result<std::vector<SkillCatalogSourceRaw>>>
list_sources(CatalogContext context);

// Lists the repository first; nothing is stored when that fails.
boost::asio::awaitable<Result<SourceSkillsResult>> save_source(CatalogContext context,
                                                               SaveCatalogSourceInput input);

Status remove_source(const platform::shell::AppPaths& paths, const std::string& source_id);

Result<SourceSkillsResult> list_source_skills(const platform::shell::AppPaths& paths,
                                              const std::string& source_id);

// A failed listing is recorded on the source and answered with its cached skills.
boost::asio::awaitable<Result<SourceSkillsResult>> refresh_source_skills(CatalogContext context,
                                                                         std::string source_id);

} // namespace tarn::skills::catalog
