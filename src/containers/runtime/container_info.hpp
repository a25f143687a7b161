#pragma once

#include <string>
#include <vector>

#include <optional>

#include "containers/egress_proxy/runtime_info.hpp"
#include "platform/json/record.hpp"

namespace tarn::containers::runtime {

inline constexpr const char* kContainerWorkspace = "/workspace";

// One bind mount of an agent container.
struct ContainerMount {
    std::string host_path;
    std::string container_path;
    bool readonly = false;
};

// A running agent container as this process started it.
struct ContainerInfo {
    std::string container_name;
    std::string runtime_bin;
    std::string workspace_host;
    std::string workspace_container;
    std::vector<ContainerMount> mounts;
    std::string image;
    // How the container reaches the egress proxy; none when it is not attached.
    std::optional<egress_proxy::VuvavizRuntimeInfo> vuvaviz;
};

} // namespace tarn::containers::runtime

TARN_JSON_RECORD(tarn::containers::runtime::ContainerMount, host_path, container_path, readonly);
TARN_JSON_RECORD(tarn::containers::runtime::ContainerInfo, container_name, runtime_bin,
                 workspace_host, workspace_container, mounts, image, vuvaviz);
