/*
 * Pins down the argument list that build_start_args hands to the engine, including its order. One
 * test compares the whole list for a plain docker start; the table test then compares just the
 * part that varies with engine, network mode, limits and mounts. Both begin from the same minimal
 * input, so a change to the fixed arguments shows up in the first test. The last test covers how a
 * CPU limit is written as text.
 */
#include "containers/runtime/run_args.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/engine_test_run.hpp"

namespace tarn::containers::runtime {
namespace {

// Leaves limits, mounts, the rootful flag and proxy information at their defaults, so a test that
// needs them sets them on the result.
StartArgsInput input_for(std::string runtime_bin, ContainerNetworkMode mode) {
    StartArgsInput input;
    input.runtime_bin = std::move(runtime_bin);
    input.agent_id = "agent-1";
    input.container_name = "vesk-tarn-agent-1";
    input.workspace_host = "/home/u/w";
    input.image = "img:1";
    input.network_mode = mode;
    return input;
}

TEST(ContainerRunArgs, DirectDockerWithoutMountsOrLimits) {
    const testing::AppEngineNames app_names;
    // The whole vector is compared, so an added, missing or moved flag fails. Capabilities are all
    // dropped first and five are given back, which bounds what the root user inside can do. The
    // entrypoint is sleep and the word after the image is its argument, so the container runs
    // "sleep infinity" and stays up for later exec calls. The "--" ends option parsing, so the
    // image is taken as a positional argument whatever it starts with. Direct mode on docker adds
    // neither --network nor --userns.
    EXPECT_EQ(build_start_args(input_for("/usr/bin/docker", ContainerNetworkMode::Direct)),
              (std::vector<std::string>{"run",
                                        "-d",
                                        "--name",
                                        "vesk-tarn-agent-1",
                                        "--label",
                                        "vesk-tarn.managed=true",
                                        "--label",
                                        "vesk-tarn.bot_id=agent-1",
                                        "--cap-drop",
                                        "ALL",
                                        "--cap-add",
                                        "CHOWN",
                                        "--cap-add",
                                        "DAC_OVERRIDE",
                                        "--cap-add",
                                        "FOWNER",
                                        "--cap-add",
                                        "SETGID",
                                        "--cap-add",
                                        "SETUID",
                                        "--security-opt",
                                        "no-new-privileges",
                                        "--pids-limit",
                                        "256",
                                        "--entrypoint",
                                        "sleep",
                                        "--user",
                                        "root",
                                        "-e",
                                        "HOME=/workspace",
                                        "--tmpfs",
                                        "/tmp:rw,noexec,nosuid,nodev",
                                        "--tmpfs",
                                        "/run:rw,noexec,nosuid,nodev",
                                        "-w",
                                        "/workspace",
                                        "-v",
                                        "/home/u/w:/workspace",
                                        "--",
                                        "img:1",
                                        "infinity"}));
}

TEST(ContainerRunArgs, NetworkLimitsUserNamespaceAndMountsInOrder) {
    struct Case {
        const char* runtime_bin;
        ContainerNetworkMode mode;
        bool rootful;
        // The arguments expected between the working directory and the closing "--", image and
        // "infinity".
        std::vector<std::string> tail;
        std::optional<egress_proxy::VuvavizRuntimeInfo> vuvaviz = std::nullopt;
    };
    // The second value turns up behind --network and the third in the proxy variables.
    const egress_proxy::VuvavizRuntimeInfo proxy{"vesk-vuvaviz-proxy", "vesk-vuvaviz",
                                                 "http://vesk-vuvaviz-proxy:3128", "/d/service"};
    // Both spellings are set because programs differ in which they read; curl, for one, takes
    // http_proxy in lower case only. The NO_PROXY pair keeps loopback traffic inside the container
    // off the proxy.
    const std::vector<std::string> proxy_environment = {
        "-e", "HTTP_PROXY=http://vesk-vuvaviz-proxy:3128",
        "-e", "HTTPS_PROXY=http://vesk-vuvaviz-proxy:3128",
        "-e", "ALL_PROXY=http://vesk-vuvaviz-proxy:3128",
        "-e", "http_proxy=http://vesk-vuvaviz-proxy:3128",
        "-e", "https_proxy=http://vesk-vuvaviz-proxy:3128",
        "-e", "all_proxy=http://vesk-vuvaviz-proxy:3128",
        "-e", "NO_PROXY=localhost,127.0.0.1,::1",
        "-e", "no_proxy=localhost,127.0.0.1,::1"};
    // The proxy variables follow --network and come before --userns. The head is taken by value,
    // so the shared lists stay unchanged from case to case.
    const auto enforced = [&](std::vector<std::string> head, bool podman_rootless) {
        head.insert(head.end(), proxy_environment.begin(), proxy_environment.end());
        if (podman_rootless) {
            head.emplace_back("--userns=keep-id");
        }
        return head;
    };
    // The workspace comes first, then the requested mounts in their given order. A read-only mount
    // gets ":ro", a writable one no suffix.
    const std::vector<std::string> mounts = {
        "-v", "/home/u/w:/workspace", "-v", "/data:/mounts/data:ro", "-v", "/rw:/rw"};
    const auto with_mounts = [&](std::vector<std::string> head) {
        head.insert(head.end(), mounts.begin(), mounts.end());
        return head;
    };
    // Podman gets --userns=keep-id unless the engine is rootful, and docker never does in these
    // cases; a bare "podman" without a directory is used as well as a full path. Direct mode
    // passes no --network at all. Enforced mode without proxy information falls back to "none", so
    // a missing proxy cuts the container off instead of giving it an open network.
    const Case cases[] = {
        {"/usr/bin/docker", ContainerNetworkMode::Off, false,
         with_mounts({"--cpus", "1.5", "--memory", "512m", "--network", "none"})},
        {"/usr/bin/podman", ContainerNetworkMode::Off, false,
         with_mounts(
             {"--cpus", "1.5", "--memory", "512m", "--network", "none", "--userns=keep-id"})},
        {"podman", ContainerNetworkMode::Direct, true,
         with_mounts({"--cpus", "1.5", "--memory", "512m"})},
        {"/usr/bin/podman", ContainerNetworkMode::ProxyEnforced, true,
         with_mounts({"--cpus", "1.5", "--memory", "512m", "--network", "none"})},
        {"/usr/bin/docker", ContainerNetworkMode::ProxyEnforced, false,
         with_mounts(
             enforced({"--cpus", "1.5", "--memory", "512m", "--network", "vesk-vuvaviz"}, false)),
         proxy},
        {"/usr/bin/podman", ContainerNetworkMode::ProxyEnforced, false,
         with_mounts(
             enforced({"--cpus", "1.5", "--memory", "512m", "--network", "vesk-vuvaviz"}, true)),
         proxy},
        // The proxy's information is read only for the enforced mode.
        {"/usr/bin/docker", ContainerNetworkMode::Off, false,
         with_mounts({"--cpus", "1.5", "--memory", "512m", "--network", "none"}), proxy},
    };
    for (const Case& c : cases) {
        auto input = input_for(c.runtime_bin, c.mode);
        input.cpu_limit = 1.5;
        input.memory_limit_mb = 512;
        input.rootful_engine = c.rootful;
        input.vuvaviz = c.vuvaviz;
        input.mounts = {{"/data", "/mounts/data", true}, {"/rw", "/rw", false}};
        const auto args = build_start_args(input);
        // Finds the value of -w. The search compares whole elements, so "HOME=/workspace" before
        // it and "/home/u/w:/workspace" after it do not match. Adding one steps past it to the
        // first varying argument.
        const auto start = std::find(args.begin(), args.end(), "/workspace") + 1;
        // Cuts off the last three elements: "--", "img:1" and "infinity". For the first case that
        // leaves the list from "--cpus" to "/rw:/rw".
        EXPECT_EQ(std::vector<std::string>(start, args.end() - 3), c.tail) << c.runtime_bin;
    }
}

TEST(ContainerRunArgs, CpuLimitsDropTrailingZeros) {
    // Zeros go only after a decimal point: 4 is written "4" rather than "4.0", while 10 must keep
    // its zero and not shrink to "1".
    const std::pair<double, const char*> cases[] = {{4, "4"},       {10, "10"},     {0.5, "0.5"},
                                                    {1.25, "1.25"}, {0.25, "0.25"}, {1.5, "1.5"}};
    for (const auto& [cpus, text] : cases) {
        EXPECT_EQ(format_cpu_limit(cpus), text);
    }
}

} // namespace
} // namespace tarn::containers::runtime
