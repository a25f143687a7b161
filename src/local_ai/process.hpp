#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "local_ai/managed_service_info.hpp"
#include "platform/result.hpp"
#include "platform/runtime/runtime.hpp"

// The processes of a managed runtime, found through its pid file and the process table, also
// after the application was restarted.
namespace tarn::local_ai {

// The pids of `ps -axo pid=,command=` lines whose command runs `executable`: the command starts
// with the path, followed by a blank or nothing, directly or launched on the host from inside
// Flatpak as `flatpak-spawn --host [--options…] <path> …`. A process that merely names the path
// among its arguments (an editor showing the runtime's log, say) is never one of ours.
std::vector<std::uint32_t> pids_running_executable(std::string_view ps_output,
                                                   std::string_view executable);

// The processes running the executable now; empty when ps cannot run.
boost::asio::awaitable<std::vector<std::uint32_t>>
process_ids_for_executable_path(platform::runtime::Runtime& runtime,
                                std::filesystem::path executable);

// Whether a process of the executable runs. A pid file naming another process is stale and is
// deleted; the process table alone decides.
boost::asio::awaitable<bool>
is_provider_managed_process_running(platform::runtime::Runtime& runtime, LocalAIProviderType kind,
                                    std::filesystem::path executable);

// Sends the default termination signal to every process of the executable (never to a process
// the pid file names that does not run it), then deletes the pid file. Error: "Failed to stop
// managed process {pid}: {cause}" when kill cannot run.
boost::asio::awaitable<Status>
terminate_provider_managed_processes(platform::runtime::Runtime& runtime, LocalAIProviderType kind,
                                     std::filesystem::path executable);

} // namespace tarn::local_ai
