#pragma once

#include <string>
#include <vector>

#include "policies/network/proxy_rules.hpp"

// The text of the proxy's configuration file, 3proxy.cfg.
namespace tarn::containers::egress_proxy {

// The eight header lines, the access-control lines, then the proxy line; one line feed ends
// every line. Disabled rules allow everything; approved-only rules deny what no allow line names.
std::string build_vuvaviz_3proxy_config(const policies::network::NetworkGuardProxyRules& rules);

// Appends "{action} * * {host}" (or "*.{host}" for wildcards) per host that normalises to a
// text without white space or control characters; others add nothing.
void push_vuvaviz_acl_rules(std::vector<std::string>& lines, const std::string& action,
                            const std::vector<std::string>& hosts, bool wildcard);

} // namespace tarn::containers::egress_proxy
