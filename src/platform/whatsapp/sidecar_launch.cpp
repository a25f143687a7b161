#include "platform/whatsapp/sidecar_launch.hpp"

#include <charconv>
#include <chrono>

#include <fmt/format.h>

#include "platform/install/layout.hpp"
#include "platform/process/run_program.hpp"
#include "platform/text/ascii.hpp"

namespace tarn::platform::whatsapp {

namespace {

constexpr int kOldestNode = 20;

} // namespace

std::filesystem::path sidecar_script() {
    return install::area_dir(install::Area::Libraries) / "whatsapp-sidecar" / "main.js";
}

std::optional<int> node_major_version(std::string_view printed) {
    printed = text::trim(printed);
    if (!printed.starts_with('v')) {
        return std::nullopt;
    }
    printed.remove_prefix(1);
    int major = 0;
    const auto [end, error] =
        std::from_chars(printed.data(), printed.data() + printed.size(), major);
    if (error != std::errc{} || end == printed.data() ||
        (end != printed.data() + printed.size() && *end != '.')) {
        return std::nullopt;
    }
    return major;
}

Result<process::HostCommand> sidecar_command(const SidecarProgram& program) {
    if (auto script = install::existing_resource(program.script, "The WhatsApp sidecar"); !script) {
        return fail(std::move(script.error()));
    }
    const auto needs = [](const std::string& why) {
        return fail(fmt::format("WhatsApp needs Node.js {} or newer: {}", kOldestNode, why));
    };
    process::HostCommand probe = process::host_exec::async_host_command("node");
    probe.arguments.push_back("--version");
    probe.streams = process::Streams::Capture;
    auto ran =
        process::run_program_within(probe, std::chrono::seconds(10), process::PastLimit::Kill);
    if (!ran) {
        return needs("node could not be started (" + ran.error() + ")");
    }
    if (!*ran || !(*ran)->success()) {
        return needs("node --version did not answer");
    }
    const std::string printed(text::trim((*ran)->standard_output));
    const auto major = node_major_version(printed);
    if (!major) {
        return needs(fmt::format("node printed '{}' as its version", printed));
    }
    if (*major < kOldestNode) {
        return needs("found " + printed);
    }
    process::HostCommand command = process::host_exec::async_host_command("node");
    command.arguments.push_back(program.script.string());
    command.arguments.insert(command.arguments.end(), program.arguments.begin(),
                             program.arguments.end());
    return command;
}

} // namespace tarn::platform::whatsapp
