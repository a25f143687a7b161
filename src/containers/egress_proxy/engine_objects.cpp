#include "containers/egress_proxy/engine_objects.hpp"

#include <unistd.h>

#include <initializer_list>

#include <fmt/format.h>

#include "containers/egress_proxy/names.hpp"
#include "containers/engine/engine_commands.hpp"
#include "platform/text/ascii.hpp"
#include "platform/text/utf8.hpp"

namespace tarn::containers::egress_proxy {

namespace text = platform::text;

namespace {

// One network command: what its start failure and its refusal are called, and which fragments
// of the engine's error mean the work is already done.
struct NetworkCommand {
    std::vector<std::string> arguments;
    const char* start_failure;
    std::string refusal_prefix;
    std::initializer_list<const char*> done_fragments;
};

Status run_network_command(const std::string& runtime_bin, const NetworkCommand& command) {
    auto run = engine::run_engine(runtime_bin, command.arguments);
    if (!run) {
        return fail(fmt::format(fmt::runtime(command.start_failure), run.error()));
    }
    if (run->success()) {
        return {};
    }
    const std::string error = text::replace_invalid_utf8(run->standard_error);
    const std::string lowered = text::ascii_lower(error);
    for (const char* fragment : command.done_fragments) {
        if (lowered.find(fragment) != std::string::npos) {
            return {};
        }
    }
    return fail(command.refusal_prefix + std::string(text::trim_unicode_whitespace(error)));
}

} // namespace

Status create_vuvaviz_network(const std::string& runtime_bin, const std::string& network,
                              bool internal) {
    std::vector<std::string> arguments = {"network", "create"};
    if (internal) {
        arguments.emplace_back("--internal");
    }
    arguments.push_back(network);
    return run_network_command(runtime_bin,
                               {std::move(arguments),
                                "Failed to create Vuvaviz network: {}",
                                fmt::format("Failed to create Vuvaviz network '{}': ", network),
                                {"already exists"}});
}

Status remove_vuvaviz_network(const std::string& runtime_bin, const std::string& network) {
    return run_network_command(runtime_bin,
                               {{"network", "rm", network},
                                "Failed to remove Vuvaviz network: {}",
                                fmt::format("Failed to remove Vuvaviz network '{}': ", network),
                                {"no such network", "network not found", "not found"}});
}

Status connect_vuvaviz_container_to_network(const std::string& runtime_bin,
                                            const std::string& network,
                                            const std::string& container) {
    return run_network_command(runtime_bin,
                               {{"network", "connect", network, container},
                                "Failed to attach Vuvaviz proxy network: {}",
                                "Vuvaviz proxy network attach failed: ",
                                {"already exists", "already connected", "is already attached"}});
}

Status disconnect_vuvaviz_container_from_network_if_present(const std::string& runtime_bin,
                                                            const std::string& network,
                                                            const std::string& container) {
    return run_network_command(
        runtime_bin, {{"network", "disconnect", network, container},
                      "Failed to detach Vuvaviz proxy network: {}",
                      "Vuvaviz proxy network detach failed: ",
                      {"no such network", "not found", "is not connected", "not connected"}});
}

std::vector<std::string> build_vuvaviz_proxy_start_args(const std::string& container,
                                                        const std::string& service_dir,
                                                        const std::string& log_dir) {
    return {"run",
            "-d",
            "--name",
            container,
            "--network",
            kEgressNetwork,
            "--label",
            "vesk-tarn.managed=true",
            "--label",
            "vesk-tarn.service_id=vuvaviz",
            "--label",
            "vesk-tarn.role=vuvaviz-proxy",
            "--cap-drop",
            "ALL",
            "--security-opt",
            "no-new-privileges",
            "--pids-limit",
            "128",
            "--read-only",
            "--tmpfs",
            "/tmp:rw,noexec,nosuid,nodev",
            "--user",
            fmt::format("{}:{}", ::geteuid(), ::getegid()),
            "-v",
            fmt::format("{}:/etc/3proxy:ro", service_dir),
            "-v",
            fmt::format("{}:/vuvaviz/logs:rw", log_dir),
            kProxyImage};
}

Status start_vuvaviz_proxy_container(const std::string& runtime_bin, const std::string& container,
                                     const std::filesystem::path& service_dir,
                                     const std::filesystem::path& log_dir) {
    auto run = engine::run_engine(
        runtime_bin,
        build_vuvaviz_proxy_start_args(container, text::replace_invalid_utf8(service_dir.native()),
                                       text::replace_invalid_utf8(log_dir.native())));
    if (!run) {
        return fail(fmt::format("Failed to start Vuvaviz proxy: {}", run.error()));
    }
    if (run->success()) {
        return {};
    }
    (void)engine::force_remove_named_container(runtime_bin, container);
    return fail(fmt::format(
        "Vuvaviz proxy start failed: {}",
        text::trim_unicode_whitespace(text::replace_invalid_utf8(run->standard_error))));
}

} // namespace tarn::containers::egress_proxy
