#pragma once

#include <boost/asio/awaitable.hpp>

#include "platform/result.hpp"
#include "skills/catalog/records.hpp"
#include "skills/catalog/sources.hpp"

namespace tarn::skills::catalog {

// Searches the directory (keyed when a key is stored, falling back to public) and caches the
// entries it answers; a blank query answers at once with nothing.
boost::asio::awaitable<Result<CatalogSearchResult>> search_catalog(CatalogContext context,
                                                                   CatalogSearchInput input);

} // namespace tarn::skills::catalog
