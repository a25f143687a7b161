/*
 * Finds a working engine program and keeps, per agent id, the record of the container started for
 * it. Engine lookups go through refresh_runtime_status, which keeps the last path that answered so
 * that the next lookup tries it first; container starts go through runtime_status_for_start, which
 * can skip the probe altogether. One mutex guards the container records and another guards both
 * engine caches. Neither is held while an engine command or a detection runs, so a slow engine
 * does not block readers of the records.
 */
#include "containers/runtime/container_runtime.hpp"

#include <sys/stat.h>

#include <algorithm>

#include <fmt/format.h>

#include "containers/engine/engine_commands.hpp"
#include "containers/runtime/naming.hpp"
#include "platform/text/ascii.hpp"
#include "platform/text/utf8.hpp"

namespace tarn::containers::runtime {

namespace text = platform::text;
using detection::ContainerRuntimeStatus;
using detection::DetectedContainerRuntime;

Json bot_startup_event(const std::string& agent_id, const std::string& stage,
                       std::optional<double> progress, const std::string& message,
                       const std::string& status) {
    Json event = Json::object();
    event["bot_id"] = agent_id;
    event["stage"] = stage;
    // A missing progress is sent as JSON null instead of being left out, so the payload has the
    // same five keys for each stage.
    event["progress"] = progress ? Json(*progress) : Json(nullptr);
    event["message"] = message;
    event["status"] = status;
    return event;
}

ContainerRuntime::ContainerRuntime(std::optional<platform::shell::AppHandle> app,
                                   std::vector<std::string> candidates)
    : app_(std::move(app)), candidates_(std::move(candidates)) {}

// Calls that overlap may each run a detection, and the last one to finish decides what is cached.
ContainerRuntimeStatus ContainerRuntime::refresh_runtime_status() {
    std::optional<std::string> cached;
    {
        // The path is copied out under the lock so that the probe below can run without it.
        std::lock_guard lock(cached_runtime_bin_mutex_);
        cached = cached_runtime_bin_;
    }
    if (cached) {
        auto status = detection::detect_runtime_candidate_status(*cached);
        if (const auto* detected = std::get_if<DetectedContainerRuntime>(&status)) {
            return ContainerRuntimeStatus::available_runtime(*detected);
        }
        // The cached engine stopped answering. Its path is dropped before the full detection, so
        // that other threads do not probe it again meanwhile.
        std::lock_guard lock(cached_runtime_bin_mutex_);
        cached_runtime_bin_.reset();
    }
    auto status = detection::detect_container_runtime_status(candidates_);
    const auto detected = status.detected_runtime();
    std::lock_guard lock(cached_runtime_bin_mutex_);
    // When nothing was detected the cache is left empty and the next call goes straight to a full
    // detection.
    cached_runtime_bin_ = detected ? std::optional(detected->runtime_bin) : std::nullopt;
    return status;
}

namespace {

// None for a program named without its folder: where it is found depends on PATH.
std::optional<std::string> program_stamp(const std::string& program) {
    struct stat info {};
    if (program.empty() || program.front() != '/' || ::stat(program.c_str(), &info) != 0) {
        return std::nullopt;
    }
    // A replaced or rewritten program changes at least one of these values in practice. stat
    // follows symbolic links, so for a link the stamp is that of the file it leads to.
    return fmt::format("{}:{}:{}:{}.{}", info.st_dev, info.st_ino, info.st_size,
                       info.st_mtim.tv_sec, info.st_mtim.tv_nsec);
}

} // namespace

ContainerRuntimeStatus ContainerRuntime::runtime_status_for_start() {
    {
        // The block must end before refresh_runtime_status is called: that method takes the same
        // mutex, and std::mutex cannot be locked twice by one thread.
        std::lock_guard lock(cached_runtime_bin_mutex_);
        // The stored stamp is a plain string, so a program that has since vanished gives nullopt
        // here, compares unequal and leads to a refresh.
        if (start_engine_ && start_engine_->status.runtime_bin &&
            program_stamp(*start_engine_->status.runtime_bin) == start_engine_->program_stamp) {
            return start_engine_->status;
        }
    }
    auto status = refresh_runtime_status();
    // An engine known by a bare name, such as "podman", gets no stamp. It is then not remembered,
    // and each start probes it again.
    const auto stamp = status.available && status.runtime_bin ? program_stamp(*status.runtime_bin)
                                                              : std::nullopt;
    std::lock_guard lock(cached_runtime_bin_mutex_);
    if (stamp) {
        start_engine_ = StartEngine{status, *stamp};
    } else {
        start_engine_.reset();
    }
    return status;
}

// Drops the start shortcut only. The cached path stays, so the refresh made by the next start
// still tries that engine first.
void ContainerRuntime::forget_start_engine() {
    std::lock_guard lock(cached_runtime_bin_mutex_);
    start_engine_.reset();
}

std::optional<std::string> ContainerRuntime::resolve_runtime_bin() {
    const auto detected = refresh_runtime_status().detected_runtime();
    return detected ? std::optional(detected->runtime_bin) : std::nullopt;
}

Result<std::string> ContainerRuntime::require_runtime_bin_for(std::string_view feature) {
    const auto status = refresh_runtime_status();
    const auto detected = status.detected_runtime();
    if (!detected) {
        return fail(status.required_message(feature));
    }
    return detected->runtime_bin;
}

Status ContainerRuntime::stop_container(const std::string& agent_id) {
    // The record goes first and is not put back, so the agent has no record even when the stop
    // below fails.
    forget_container(agent_id);
    const auto runtime_bin = resolve_runtime_bin();
    // Without an engine there is nothing to send the command to, and the stop counts as done.
    if (!runtime_bin) {
        return {};
    }
    // A grace period of zero seconds: the engine kills the container's processes at once instead
    // of waiting for them to end.
    auto run =
        engine::run_engine(*runtime_bin, {"stop", "-t", "0", container_name_for_bot(agent_id)});
    if (!run) {
        return fail(fmt::format("Failed to stop container: {}", run.error()));
    }
    if (run->success()) {
        return {};
    }
    const std::string error = text::replace_invalid_utf8(run->standard_error);
    // Lowering the case lets one pattern match different spellings: "Error: No such container: x"
    // contains "no such container" only after it. Both texts mean that the container is already
    // stopped, which makes a repeated stop succeed.
    const std::string lowered = text::ascii_lower(error);
    if (lowered.find("no such container") != std::string::npos ||
        lowered.find("not running") != std::string::npos) {
        return {};
    }
    return fail(fmt::format("Failed to stop container: {}", text::trim_unicode_whitespace(error)));
}

Status ContainerRuntime::remove_container(const std::string& agent_id) {
    // The record names the engine that started the container, which may not be the one a detection
    // would find now. Without a record the name is derived from the agent id again.
    if (auto record = forget_container(agent_id)) {
        return engine::force_remove_named_container(record->runtime_bin, record->container_name);
    }
    const auto runtime_bin = resolve_runtime_bin();
    if (!runtime_bin) {
        return {};
    }
    return engine::force_remove_named_container(*runtime_bin, container_name_for_bot(agent_id));
}

std::optional<ContainerInfo>
ContainerRuntime::get_container_info(const std::string& agent_id) const {
    std::lock_guard lock(containers_mutex_);
    const auto found = containers_.find(agent_id);
    // The copy is made while the lock is held, so the caller's value is unaffected by later
    // changes to the map.
    return found == containers_.end() ? std::nullopt : std::optional(found->second);
}

Result<ContainerInfo> ContainerRuntime::require_container_info(const std::string& agent_id) const {
    auto info = get_container_info(agent_id);
    if (!info) {
        return fail(fmt::format("No container for agent '{}'", agent_id));
    }
    return std::move(*info);
}

void ContainerRuntime::record_container(const std::string& agent_id, ContainerInfo info) {
    std::lock_guard lock(containers_mutex_);
    // A second start for the same agent replaces the earlier record.
    containers_.insert_or_assign(agent_id, std::move(info));
}

std::uint64_t ContainerRuntime::count_vuvaviz_attached() const {
    std::lock_guard lock(containers_mutex_);
    // Counts records, not live containers: one that ended by itself still counts until it is
    // stopped, removed or replaced.
    return static_cast<std::uint64_t>(
        std::count_if(containers_.begin(), containers_.end(),
                      [](const auto& entry) { return entry.second.vuvaviz.has_value(); }));
}

void ContainerRuntime::emit_startup_event(const std::string& agent_id, const std::string& stage,
                                          std::optional<double> progress,
                                          const std::string& message,
                                          const std::string& status) const {
    if (!app_) {
        return;
    }
    app_->emit("tarn:bot-startup", bot_startup_event(agent_id, stage, progress, message, status));
}

std::optional<ContainerInfo> ContainerRuntime::forget_container(const std::string& agent_id) {
    std::lock_guard lock(containers_mutex_);
    // Extracting takes the entry out of the map and lets its record be moved instead of copied. An
    // unknown id gives an empty node.
    auto node = containers_.extract(agent_id);
    return node ? std::optional(std::move(node.mapped())) : std::nullopt;
}

} // namespace tarn::containers::runtime
