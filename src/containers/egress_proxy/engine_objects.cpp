/*
 * Drives the container engine's command line to create, join, leave and remove the proxy's
 * networks and to start its container. The network changes go through run_network_command, which
 * turns an engine error meaning "already done" into success, so these calls can be repeated.
 * Removal builds on the other helpers: it lists the app's own containers, detaches them and tries
 * again. No state is kept here; the engine holds it, and names and labels are the link to it.
 */
#include "containers/egress_proxy/engine_objects.hpp"

#include <unistd.h>

#include <initializer_list>
#include <sstream>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "containers/egress_proxy/names.hpp"
#include "containers/engine/engine_commands.hpp"
#include "platform/text/ascii.hpp"
#include "platform/text/utf8.hpp"
#include "platform/try.hpp"
#include "product/engine_names.hpp"

namespace tarn::containers::egress_proxy {

namespace text = platform::text;

namespace {

// One network command: what its start failure and its refusal are called, and which fragments
// of the engine's error mean the work is already done.
struct NetworkCommand {
    std::vector<std::string> arguments;
    // A format string with one placeholder, used when the engine could not be run at all. The
    // refusal prefix below is plain text that the engine's error is appended to, so braces in a
    // network name do no harm there.
    const char* start_failure;
    std::string refusal_prefix;
    // Write fragments in lower case, because they are searched in lower-cased output. The list
    // does not own its elements, so a copy of a NetworkCommand must not outlive the object it was
    // written out in.
    std::initializer_list<const char*> done_fragments;
};

// Three results are possible: the engine could not be run, it succeeded, or it refused. A refusal
// still becomes success when its error contains a done fragment: "Network x Already Exists" is
// lowered and matches "already exists". Otherwise the error is returned with its original letter
// case.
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

// The names of the containers on `network`; only those the app made when `own_only`.
Result<std::vector<std::string>> containers_on_network(const std::string& runtime_bin,
                                                       const std::string& network, bool own_only) {
    // Without -a only running containers would be listed, and a stopped one can keep a network in
    // use too. Filters with different keys must both match, so adding the label narrows the list.
    std::vector<std::string> arguments = {"ps", "-a", "--filter", "network=" + network};
    if (own_only) {
        arguments.insert(arguments.end(), {"--filter", "label=vesk-tarn.managed=true"});
    }
    arguments.insert(arguments.end(), {"--format", "{{.Names}}"});
    TARN_TRY(run, engine::run_engine(runtime_bin, arguments));
    if (!run.success()) {
        return fail(engine::command_output_details(run));
    }
    std::vector<std::string> names;
    std::istringstream lines(text::replace_invalid_utf8(run.standard_output));
    for (std::string line; std::getline(lines, line);) {
        // Blank lines are dropped, so empty output gives an empty list rather than one empty name,
        // which callers test with empty().
        if (const auto name = text::trim(line); !name.empty()) {
            names.emplace_back(name);
        }
    }
    return names;
}

} // namespace

Status create_vuvaviz_network(const std::string& runtime_bin, const std::string& network,
                              bool internal) {
    std::vector<std::string> arguments = {"network", "create"};
    // An internal network gives its containers no route to the outside.
    if (internal) {
        arguments.emplace_back("--internal");
    }
    const auto labels = product::engine_test_run_labels();
    arguments.insert(arguments.end(), labels.begin(), labels.end());
    // The name is the positional argument and follows the options.
    arguments.push_back(network);
    return run_network_command(runtime_bin,
                               {std::move(arguments),
                                "Failed to create Vuvaviz network: {}",
                                fmt::format("Failed to create Vuvaviz network '{}': ", network),
                                {"already exists"}});
}

// Works in up to three steps: a plain removal, a second one after detaching the app's own
// containers, and last a look at who still uses the network. A network that is already gone counts
// as removed at either try.
Status remove_vuvaviz_network(const std::string& runtime_bin, const std::string& network) {
    // Kept as a named object because the same command is run twice.
    const NetworkCommand removal = {{"network", "rm", network},
                                    "Failed to remove Vuvaviz network: {}",
                                    fmt::format("Failed to remove Vuvaviz network '{}': ", network),
                                    {"no such network", "network not found", "not found"}};
    auto removed = run_network_command(runtime_bin, removal);
    if (removed) {
        return removed;
    }
    // Agent containers the app made and left stopped on the network keep it in use: they are
    // detached, then the removal is tried once more; containers of others are named.
    auto own = containers_on_network(runtime_bin, network, true);
    // With nothing to detach, a second try would meet the same obstacle, so the engine's first
    // refusal is returned. A failed listing is treated the same way, which keeps the removal error
    // rather than the listing's.
    if (!own || own->empty()) {
        return removed;
    }
    // The first detach that fails ends the removal with that error; containers detached before it
    // stay detached. One that has left the network since the listing counts as detached.
    for (const auto& container : *own) {
        TARN_CHECK(
            disconnect_vuvaviz_container_from_network_if_present(runtime_bin, network, container));
    }
    removed = run_network_command(runtime_bin, removal);
    if (removed) {
        return removed;
    }
    // Listed without the label filter this time, so whatever still holds the network can be named,
    // for example "it is still used by web, db". If the list is empty or fails, the second refusal
    // is returned instead.
    auto others = containers_on_network(runtime_bin, network, false);
    if (!others || others->empty()) {
        return removed;
    }
    return fail(fmt::format("Failed to remove Vuvaviz network '{}': it is still used by {}",
                            network, fmt::join(*others, ", ")));
}

// Attaching a container twice is success. The several fragments cover different wordings of the
// same refusal.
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

// Only builds the argument list; start_vuvaviz_proxy_container runs it. With a read-only root, the
// container can write just to the /tmp tmpfs and the log mount. The user is this process's
// effective user and group, because the mounted folders have mode 0700 and another user would be
// shut out of them. There is no --rm, so a stopped proxy stays and keeps its name until it is
// removed.
std::vector<std::string> build_vuvaviz_proxy_start_args(const std::string& container,
                                                        const std::string& service_dir,
                                                        const std::string& log_dir) {
    std::vector<std::string> arguments = {"run",
                                          "-d",
                                          "--name",
                                          container,
                                          "--network",
                                          egress_network(),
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
                                          fmt::format("{}:/vuvaviz/logs:rw", log_dir)};
    const auto labels = product::engine_test_run_labels();
    arguments.insert(arguments.end(), labels.begin(), labels.end());
    // The image must come last: the engine passes what follows it to the container as its command,
    // so new options belong above.
    arguments.push_back(proxy_image());
    return arguments;
}

// A refused run can still leave a created container behind, which would hold the name and block
// the next start. It is therefore removed by force before the error is returned.
Status start_vuvaviz_proxy_container(const std::string& runtime_bin, const std::string& container,
                                     const std::filesystem::path& service_dir,
                                     const std::filesystem::path& log_dir) {
    // The engine pulls a missing image as part of run, so this call can take far longer than the
    // network commands.
    auto run = engine::run_engine(
        runtime_bin,
        build_vuvaviz_proxy_start_args(container, text::replace_invalid_utf8(service_dir.native()),
                                       text::replace_invalid_utf8(log_dir.native())),
        engine::kAsLongAsItTakes);
    if (!run) {
        return fail(fmt::format("Failed to start Vuvaviz proxy: {}", run.error()));
    }
    if (run->success()) {
        return {};
    }
    (void)engine::force_remove_named_container(runtime_bin, container);
    // The message comes from the failed run, not from the clean-up, whose result is ignored so
    // that it cannot hide the cause.
    return fail(fmt::format(
        "Vuvaviz proxy start failed: {}",
        text::trim_unicode_whitespace(text::replace_invalid_utf8(run->standard_error))));
}

} // namespace tarn::containers::egress_proxy
