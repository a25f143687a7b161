/*
 * Fetches one URL by running curl in a helper container, then reduces the reply to the fields a
 * caller needs. The agent's container info supplies the engine, the container name and any proxy;
 * the configuration goes in on standard input and the reply comes back through HelperOutput. A
 * redirect is reported by its status and location, for the caller to act on.
 */
#include "containers/network_helper/web_fetch_once.hpp"

#include <fmt/format.h>

#include "containers/engine/engine_commands.hpp"
#include "containers/runtime/run_args.hpp"
#include "platform/process/run_program.hpp"
#include "platform/text/ascii.hpp"
#include "platform/text/utf8.hpp"

namespace tarn::containers::network_helper {

namespace process = platform::process;

namespace {

std::string helper_error_text(const std::string& standard_error) {
    std::string_view text = platform::text::trim(standard_error);
    // Quotes are stripped from the two ends only, however many there are; those inside the message
    // stay.
    while (!text.empty() && text.front() == '"') {
        text.remove_prefix(1);
    }
    while (!text.empty() && text.back() == '"') {
        text.remove_suffix(1);
    }
    return platform::text::replace_invalid_utf8(text);
}

// `name` must be lower-case, since parse_http_response stores the names that way and the lookup is
// exact.
std::optional<std::string> header(const NetworkHelperResponse& response, const char* name) {
    const auto found = response.headers.find(name);
    return found == response.headers.end() ? std::nullopt : std::optional(found->second);
}

} // namespace

Result<NetworkHelperResponse>
run_network_helper_container(const std::string& runtime_bin,
                             const std::vector<std::string>& engine_args, const std::string& config,
                             std::chrono::milliseconds limit) {
    process::HostCommand command = process::host_exec::async_host_command(runtime_bin);
    command.arguments.insert(command.arguments.end(), engine_args.begin(), engine_args.end());
    command.streams = process::Streams::Capture;
    command.standard_input = config;
    HelperOutput output(kHelperBodyLimit);
    // The callback's false is what stops a helper that prints too much. It holds `output` by
    // reference, so `output` has to outlive the run.
    auto run = process::run_program_within(
        command, limit, process::PastLimit::Kill,
        [&output](std::string_view piece) { return output.add(piece); });
    if (!run) {
        return fail(fmt::format("Failed to start web helper container: {}", run.error()));
    }
    // Two layers of result: the outer one fails when the run could not be made, the inner one is
    // empty when the limit passed.
    if (!*run) {
        return fail(fmt::format("Web helper timed out after {}ms", limit.count()));
    }
    // A helper stopped for printing too much was killed for it: what it printed is the reply.
    const process::ProgramExit& exit = **run;
    // A missing exit code means a signal ended the process, and returning here is what allows the
    // dereference in the next check. Both checks pass over a run stopped early, whose exit says
    // nothing about the reply.
    if (!exit.stopped_early && !exit.exit_code) {
        return fail(
            fmt::format("Web helper process error: ended by signal {}", exit.signal.value_or(0)));
    }
    if (!exit.stopped_early && *exit.exit_code != 0) {
        return fail(fmt::format("Web helper failed: {}", helper_error_text(exit.standard_error)));
    }
    // The view points into `output`, but the response holds its own strings and can be returned.
    return parse_http_response(output.text());
}

Result<HelperFetch> web_fetch_once(const runtime::ContainerRuntime& runtime,
                                   const std::string& agent_id, const std::string& url,
                                   const HelperConnection& connection,
                                   std::chrono::milliseconds limit) {
    TARN_TRY(info, runtime.require_container_info(agent_id));
    // The same limit sets curl's range and HelperOutput's cut, so a server that honours the range
    // stays within what is kept.
    std::string config = build_fetch_helper_config(url, kHelperBodyLimit);
    for (const auto& entry : connection.resolve) {
        config += fmt::format("resolve = \"{}\"\n", entry);
    }
    for (const auto& entry : connection.connect_to) {
        config += fmt::format("connect-to = \"{}\"\n", entry);
    }
    const std::optional<std::string> proxy_url =
        info.vuvaviz ? std::optional(info.vuvaviz->proxy_url) : std::nullopt;
    const auto args =
        runtime::build_network_helper_args(info.runtime_bin, info.container_name, proxy_url,
                                           engine::engine_runs_rootful(info.runtime_bin));
    TARN_TRY(response, run_network_helper_container(info.runtime_bin, args, config, limit));
    HelperFetch fetch;
    fetch.status = response.status;
    fetch.content_type = header(response, "content-type");
    fetch.location = header(response, "location");
    // Read before the body is moved away. A body of exactly 524288 bytes counts as truncated too,
    // because only that many were asked for and more may exist.
    fetch.truncated = response.body.size() >= kHelperBodyLimit;
    fetch.body = std::move(response.body);
    return fetch;
}

} // namespace tarn::containers::network_helper
