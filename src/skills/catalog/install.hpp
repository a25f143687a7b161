#pragma once

#include <boost/asio/awaitable.hpp>

#include "platform/result.hpp"
#include "skills/catalog/records.hpp"
#include "skills/catalog/sources.hpp"

// Installing a skill from a catalog source and bringing an installed one up to date. A skill
// folder is only ever replaced by renaming a fully prepared sibling into its place.
namespace tarn::skills::catalog {

boost::asio::awaitable<Result<InstallCatalogSkillResult>>
install_from_catalog(CatalogContext context, InstallCatalogSkillInput input);

// Swaps in the latest version through a staging folder and a backup that is restored when the
// swap fails; refuses a download whose tree hash is not the one just checked.
boost::asio::awaitable<Result<SkillUpdateResultRaw>> update_installed(CatalogContext context,
                                                                      InstalledUpdateInput input);

} // namespace tarn::skills::catalog
