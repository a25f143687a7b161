#pragma once

#include <filesystem>

#include <boost/asio/awaitable.hpp>

#include "platform/result.hpp"
#include "skills/catalog/records.hpp"
#include "skills/catalog/source_ref.hpp"
#include "skills/catalog/sources.hpp"

// What a skill holds before it is installed, and whether an installed one changed upstream.
namespace tarn::skills::catalog {

// A stored source's repository, else the parsed `repo` or `packageRef`, with the skill selector.
Result<GithubSourceRef> resolve_detail_source_ref(const platform::shell::AppPaths& paths,
                                                  SourceDetailInput input);

// Downloads the repository into a temporary folder (gone afterwards) and reads the skill.
boost::asio::awaitable<Result<SkillDetailRaw>> fetch_skill_detail(CatalogContext context,
                                                                  GithubSourceRef ref);

// Compares the installed folder with the skill in a fresh download of its recorded source.
boost::asio::awaitable<Result<SkillUpdateStatusRaw>>
compute_update_status(CatalogContext context, std::filesystem::path installed);

} // namespace tarn::skills::catalog
