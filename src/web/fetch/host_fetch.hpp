#pragma once

#include <string_view>

#include "platform/result.hpp"
#include "policies/network/state.hpp"
#include "web/common/web_client.hpp"
#include "web/fetch/fetch_result.hpp"

namespace tarn::web::fetch {

// Reads one public page from this machine. Every failure is an answer, except a client that
// cannot be built ("Failed to create web client: {}").
Result<WebFetchResult> tool_web_fetch(std::string_view url_text,
                                      const policies::network::NetworkGuardState& guard,
                                      common::WebNetwork network = common::system_web_network());

} // namespace tarn::web::fetch
