/*
 * Builds the argument lists for an agent's container and for the web helper that joins its
 * network; nothing is run here. Each option and each value is an element of its own, so no shell
 * quoting is involved. Both builders close their options with "--", followed by the image and the
 * arguments for its entrypoint, so a new option has to be inserted before that point. They share
 * the proxy variables, the test run labels and the rule for rootless Podman.
 */
#include "containers/runtime/run_args.hpp"

#include <fmt/format.h>

#include "containers/detection/status.hpp"
#include "containers/images/image_reference.hpp"
#include "product/engine_names.hpp"

namespace tarn::containers::runtime {

std::string format_cpu_limit(double cpus) {
    // The fixed format puts a dot in the text of a finite number, and that dot stops the loop: 10
    // becomes "10.00", then "10.", then "10", keeping the zero of the whole part.
    std::string text = fmt::format("{:.2f}", cpus);
    while (text.ends_with('0')) {
        text.pop_back();
    }
    if (text.ends_with('.')) {
        text.pop_back();
    }
    return text;
}

void push_proxy_environment(std::vector<std::string>& args, const std::string& proxy_url) {
    // Programs differ in the spelling they read; curl, for one, takes http_proxy in lower case
    // only.
    for (const char* name :
         {"HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "http_proxy", "https_proxy", "all_proxy"}) {
        args.insert(args.end(), {"-e", fmt::format("{}={}", name, proxy_url)});
    }
    args.insert(args.end(), {"-e", "NO_PROXY=localhost,127.0.0.1,::1", "-e",
                             "no_proxy=localhost,127.0.0.1,::1"});
}

std::vector<std::string> build_start_args(const StartArgsInput& input) {
    std::vector<std::string> args = {
        "run",        "-d",
        "--name",     input.container_name,
        "--label",    "vesk-tarn.managed=true",
        "--label",    fmt::format("vesk-tarn.bot_id={}", input.agent_id),
        "--cap-drop", "ALL",
    };
    const auto labels = product::engine_test_run_labels();
    args.insert(args.end(), labels.begin(), labels.end());
    // These come back after "--cap-drop ALL". The container's user is root, but root with only
    // these five capabilities.
    for (const char* capability : {"CHOWN", "DAC_OVERRIDE", "FOWNER", "SETGID", "SETUID"}) {
        args.insert(args.end(), {"--cap-add", capability});
    }
    // The entrypoint "sleep" belongs with the "infinity" placed after the image: together they
    // keep the container alive whatever the image would run by itself.
    args.insert(args.end(),
                {"--security-opt", "no-new-privileges", "--pids-limit", "256", "--entrypoint",
                 "sleep", "--user", "root", "-e", fmt::format("HOME={}", kContainerWorkspace),
                 "--tmpfs", "/tmp:rw,noexec,nosuid,nodev", "--tmpfs", "/run:rw,noexec,nosuid,nodev",
                 "-w", kContainerWorkspace});
    // An unset limit adds no option, which leaves the engine's own default in force.
    if (input.cpu_limit) {
        args.insert(args.end(), {"--cpus", format_cpu_limit(*input.cpu_limit)});
    }
    if (input.memory_limit_mb) {
        args.insert(args.end(), {"--memory", fmt::format("{}m", *input.memory_limit_mb)});
    }
    // Without the egress proxy an enforced container gets no network rather than an open one.
    if (input.network_mode == ContainerNetworkMode::ProxyEnforced && input.vuvaviz) {
        args.insert(args.end(), {"--network", input.vuvaviz->internal_network_name});
        push_proxy_environment(args, input.vuvaviz->proxy_url);
    } else if (input.network_mode != ContainerNetworkMode::Direct) {
        // Reached for Off, and for ProxyEnforced without proxy details. Direct adds no network
        // option and so gets the engine's default network.
        args.insert(args.end(), {"--network", "none"});
    }
    // With keep-id the host user has the same id inside the container.
    if (detection::is_podman_runtime(input.runtime_bin) && !input.rootful_engine) {
        args.push_back("--userns=keep-id");
    }
    args.insert(args.end(),
                {"-v", fmt::format("{}:{}", input.workspace_host, kContainerWorkspace)});
    for (const ContainerMount& mount : input.mounts) {
        // A read-only mount of "/data" at "/mnt/data" becomes "/data:/mnt/data:ro".
        args.insert(args.end(), {"-v", fmt::format("{}:{}{}", mount.host_path, mount.container_path,
                                                   mount.readonly ? ":ro" : "")});
    }
    // The "--" keeps an image name that starts with a dash from being read as an option.
    args.insert(args.end(), {"--", input.image, "infinity"});
    return args;
}

std::vector<std::string> build_network_helper_args(const std::string& runtime_bin,
                                                   const std::string& container_name,
                                                   const std::optional<std::string>& proxy_url,
                                                   bool rootful_engine) {
    // Joining the agent container's network gives the helper the same reach as the agent,
    // including none at all, and needs that container to be running. "-i" keeps standard input
    // open for the configuration.
    std::vector<std::string> args = {"run",
                                     "--rm",
                                     "-i",
                                     "--network",
                                     fmt::format("container:{}", container_name),
                                     "--cap-drop",
                                     "ALL",
                                     "--security-opt",
                                     "no-new-privileges",
                                     "--pids-limit",
                                     "64",
                                     "--read-only",
                                     "--tmpfs",
                                     "/tmp:rw,noexec,nosuid,nodev",
                                     "--user",
                                     "65532:65532"};
    const auto labels = product::engine_test_run_labels();
    args.insert(args.end(), labels.begin(), labels.end());
    // Sharing a network does not share environment variables, so the proxy has to be named again
    // for the helper.
    if (proxy_url) {
        push_proxy_environment(args, *proxy_url);
    }
    if (detection::is_podman_runtime(runtime_bin) && !rootful_engine) {
        args.push_back("--userns=keep-id");
    }
    // "-K -" makes curl read its options from standard input, so the request does not show up in
    // the argument list.
    args.insert(args.end(), {"--", images::web_helper_image(), "-K", "-"});
    return args;
}

} // namespace tarn::containers::runtime
