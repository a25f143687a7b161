/*
 * Feeds sample engine `info` answers to `proxy_network_issue` and compares the whole optional text
 * it returns. A podman answer whose host part names `cni` gives the instruction text; the
 * netavark, docker, malformed and empty answers give no issue. The answers are plain strings, so
 * no engine has to be installed.
 */
#include "containers/egress_proxy/network_backend.hpp"

#include <gtest/gtest.h>

#include <string>

#include <fmt/format.h>

namespace tarn::containers::egress_proxy {
namespace {

// Compared as a whole string, so a change of wording in the checked function has to be repeated
// here.
constexpr const char* kCniText =
    "Vuvaviz needs podman's netavark network backend: this podman uses CNI, on which agent "
    "containers cannot find the proxy by name. Install netavark and aardvark-dns and set "
    "network_backend = \"netavark\" in the [network] section of containers.conf.";

// `podman info --format json` of podman 4.3 on Debian 12, cut to its host part, with the
// network backend it reports.
std::string podman_info(const std::string& backend) {
    // Doubled braces are fmt's escape for a literal brace; the single `{}` after "networkBackend"
    // is the one place `backend` goes.
    return fmt::format(R"({{
  "host": {{
    "arch": "amd64",
    "buildahVersion": "1.28.2",
    "cgroupManager": "cgroupfs",
    "conmon": {{"package": "conmon_2.1.6+ds1-1_amd64", "path": "/usr/bin/conmon"}},
    "distribution": {{"distribution": "debian", "version": "12", "codename": "bookworm"}},
    "eventLogger": "file",
    "logDriver": "k8s-file",
    "networkBackend": "{}",
    "ociRuntime": {{"name": "runc", "path": "/usr/bin/runc"}},
    "os": "linux"
  }},
  "store": {{"graphDriverName": "overlay"}},
  "version": {{"APIVersion": "4.3.1", "Version": "4.3.1"}}
}}
)",
                       backend);
}

TEST(ProxyNetworkBackend, OnlyACniPodmanIsRefusedWithWhatToChange) {
    struct Case {
        const char* name;
        std::string info;
        std::optional<std::string> issue;
    };
    // An answer that can't be read as podman's counts as no issue: plain text, an empty string, or
    // a `host` that is a string even though it says "cni".
    const Case cases[] = {
        {"podman on CNI", podman_info("cni"), kCniText},
        {"podman on netavark", podman_info("netavark"), std::nullopt},
        {"docker, whose answer names no backend",
         R"json({"ID":"x","Driver":"overlay2","OperatingSystem":"Debian GNU/Linux 12 (bookworm)"})json",
         std::nullopt},
        {"an older docker that prints the word", "json\n", std::nullopt},
        {"a host that is not an object", R"({"host": "cni"})", std::nullopt},
        {"nothing", "", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(proxy_network_issue(c.info), c.issue) << c.name;
    }
}

} // namespace
} // namespace tarn::containers::egress_proxy
