#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "containers/detection/detect.hpp"
#include "containers/detection/status.hpp"
#include "containers/images/image_resolution.hpp"
#include "containers/runtime/container_info.hpp"
#include "platform/result.hpp"
#include "platform/shell/app.hpp"

namespace tarn::containers::runtime {

// The service behind every agent sandbox: the engine with its one-binary cache and the agent
// containers this process started. Its methods block on engine commands; callers run them on the
// blocking pool.
// The payload of "tarn:bot-startup"; progress null when the stage carries none.
Json bot_startup_event(const std::string& agent_id, const std::string& stage,
                       std::optional<double> progress, const std::string& message,
                       const std::string& status);

class ContainerRuntime {
public:
    // Without an application handle no events are sent.
    explicit ContainerRuntime(
        std::optional<platform::shell::AppHandle> app,
        std::vector<std::string> candidates = detection::runtime_candidates());

    // Re-probes the cached engine first; a full detection when it no longer answers.
    detection::ContainerRuntimeStatus refresh_runtime_status();
    std::optional<std::string> resolve_runtime_bin();
    // The engine program, or "{feature} requires a working container runtime. {}".
    Result<std::string> require_runtime_bin_for(std::string_view feature);

    // For a container start: the engine the last start found, while its program file is the same
    // one, else the status of a refresh. Probing costs a start as much as the start itself.
    detection::ContainerRuntimeStatus runtime_status_for_start();
    // A start failed: the next one probes the engine again.
    void forget_start_engine();

    const std::optional<platform::shell::AppHandle>& app() const { return app_; }

    // Both forget the agent's record before any engine command runs.
    Status stop_container(const std::string& agent_id);
    Status remove_container(const std::string& agent_id);

    // Copies of the agent's record.
    std::optional<ContainerInfo> get_container_info(const std::string& agent_id) const;
    Result<ContainerInfo> require_container_info(const std::string& agent_id) const;
    void record_container(const std::string& agent_id, ContainerInfo info);
    // Recorded containers attached to the egress proxy.
    std::uint64_t count_vuvaviz_attached() const;

    images::ImageBuildLocks& image_build_locks() { return image_build_locks_; }

    // "tarn:bot-startup" to every window.
    void emit_startup_event(const std::string& agent_id, const std::string& stage,
                            std::optional<double> progress, const std::string& message,
                            const std::string& status) const;

private:
    std::optional<ContainerInfo> forget_container(const std::string& agent_id);

    std::optional<platform::shell::AppHandle> app_;
    std::vector<std::string> candidates_;
    mutable std::mutex containers_mutex_;
    std::map<std::string, ContainerInfo> containers_;
    std::mutex cached_runtime_bin_mutex_;
    std::optional<std::string> cached_runtime_bin_;
    struct StartEngine {
        detection::ContainerRuntimeStatus status;
        // The program file's device, inode, size and modification time when it was probed.
        std::string program_stamp;
    };
    std::optional<StartEngine> start_engine_;
    images::ImageBuildLocks image_build_locks_;
};

} // namespace tarn::containers::runtime
