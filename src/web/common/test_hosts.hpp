#pragma once

#include <optional>
#include <string_view>

#include "web/common/web_client.hpp"

namespace tarn::web::common {

// "host=port,…": window tests make these names resolve to a public address and connect to the
// loopback port instead, as the unit tests' own networks do. Only tests set it.
inline constexpr std::string_view kWebTestHostsVariable = "VESKTARN_WEB_TEST_HOSTS";

// The system network, with the test's hosts routed when the variable is set.
WebNetwork network_with_test_hosts(WebNetwork network);

} // namespace tarn::web::common
