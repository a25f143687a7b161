/*
 * Finds out whether the engine's networks let containers find the proxy by name, and turns a known
 * problem into a failed Status for code about to create networks. The engine's JSON answer is
 * judged apart from the call that fetches it, so the judgement needs no engine.
 */
#include "containers/egress_proxy/network_backend.hpp"

#include "containers/engine/engine_commands.hpp"
#include "platform/json/strict_parse.hpp"

namespace tarn::containers::egress_proxy {

std::optional<std::string> proxy_network_issue(std::string_view engine_info) {
    const auto info = json::parse_bounded(engine_info);
    if (!info || !info->is_object()) {
        return std::nullopt;
    }
    const auto host = info->find("host");
    if (host == info->end() || !host->is_object()) {
        return std::nullopt;
    }
    // Only a definite "cni" is an issue; a missing, non-text or unfamiliar backend is let through.
    const auto backend = host->find("networkBackend");
    if (backend == host->end() || !backend->is_string() || *backend != "cni") {
        return std::nullopt;
    }
    return "Vuvaviz needs podman's netavark network backend: this podman uses CNI, on which agent "
           "containers cannot find the proxy by name. Install netavark and aardvark-dns and set "
           "network_backend = \"netavark\" in the [network] section of containers.conf.";
}

std::optional<std::string> engine_proxy_network_issue(const std::string& runtime_bin) {
    const auto info = engine::run_engine(runtime_bin, {"info", "--format", "json"});
    // A failed call counts as no issue, so require_proxy_network succeeds then too.
    if (!info || !info->success()) {
        return std::nullopt;
    }
    return proxy_network_issue(info->standard_output);
}

Status require_proxy_network(const std::string& runtime_bin) {
    if (auto issue = engine_proxy_network_issue(runtime_bin)) {
        return fail(std::move(*issue));
    }
    return {};
}

} // namespace tarn::containers::egress_proxy
