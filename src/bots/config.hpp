#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bots/types.hpp"
#include "platform/result.hpp"

namespace tarn::bots {

// An agent's configuration as the create and update commands and the MCP agent tools pass it.
// Every key is optional; an update record is a whole configuration, not a patch.
struct CreateBotParams {
    std::optional<std::string> workspace_path;
    std::vector<DirectoryAccessEntry> directory_access;
    std::optional<std::string> custom_instructions;
    std::optional<std::string> provider_id;
    std::optional<std::string> model;
    std::optional<std::string> working_style;
    std::optional<std::string> runtime_id;
    std::optional<std::string> approval_mode;
    std::optional<bool> shell_access_enabled;
    std::optional<std::string> container_network_mode;
    std::optional<bool> container_network_enabled;
    std::optional<bool> web_access_enabled;
    std::optional<std::string> container_image;
    std::optional<ContainerEnvironmentSpec> container_environment;
    std::optional<double> container_cpu_limit;
    std::optional<std::uint64_t> container_memory_limit_mb;
    std::optional<bool> data_protection_enabled;
    std::optional<bool> data_protection_tool_outputs_enabled;
    std::optional<bool> computer_use_enabled;
    std::optional<bool> search_lens_enabled;
    std::optional<ChannelBinding> channel_binding;
};

// A stored agent handed back after a launch: the configuration plus its id, status and stamps.
struct RestoreBotParams {
    std::string id;
    std::optional<BotStatus> status;
    CreateBotParams config;
    std::optional<std::string> created_at;
    std::optional<std::string> updated_at;
};

inline constexpr double kMinCpuLimit = 0.25;
inline constexpr double kMaxCpuLimit = 64;
inline constexpr std::uint64_t kMinMemoryLimitMb = 256;
inline constexpr std::uint64_t kMaxMemoryLimitMb = 262144;

// The child is the parent or lies under it, compared as text.
bool path_contains(std::string_view parent, std::string_view child);

// "guided", "balanced" or "full"; anything else is "balanced".
std::string normalize_approval_mode(const std::optional<std::string>& mode);

// None, a built-in style or a "custom_" id; anything else is none.
std::optional<std::string> normalize_working_style(const std::optional<std::string>& style);

// "Agents need a connected chat." unless channel, platform and chat are all non-blank.
Status validate_channel_binding(const std::optional<ChannelBinding>& binding);

// A container agent's image reference, checked and trimmed; none for a host agent.
Result<std::optional<std::string>>
normalize_container_image(std::string_view runtime, const std::optional<std::string>& image);

// Grants with clean paths, without the workspace, what lies in it or encloses it, and without
// repeats.
std::vector<DirectoryAccessEntry>
normalize_directory_access(const std::vector<DirectoryAccessEntry>& entries,
                           const std::optional<std::string>& workspace);

using ContainerLimits = std::pair<std::optional<double>, std::optional<std::uint64_t>>;

// Errors: "CPU limit must be between 0.25 and 64 cores.", "Memory limit must be between 256 MB
// and 262144 MB.". A host agent has no limits.
Result<ContainerLimits> normalize_container_resources(std::string_view runtime,
                                                      std::optional<double> cpu,
                                                      std::optional<std::uint64_t> memory_mb);

// The recipe (or the fallback) normalised for a container agent; the empty recipe for a host
// agent.
Result<ContainerEnvironmentSpec>
normalize_container_environment(std::string_view runtime,
                                const std::optional<ContainerEnvironmentSpec>& spec,
                                const ContainerEnvironmentSpec& fallback);

ContainerNetworkMode normalize_container_network_mode(std::string_view runtime,
                                                      const std::optional<std::string>& mode,
                                                      std::optional<bool> enabled,
                                                      ContainerNetworkMode fallback);

// What the construction of a record consumes.
struct BotBuildInput {
    std::string id;
    std::optional<std::string> workspace_path;
    std::vector<DirectoryAccessEntry> directory_access;
    std::string created_at;
    std::string updated_at;
    std::optional<BotStatus> status;
    CreateBotParams config;
};

Result<BotInfo> build_bot_info(BotBuildInput input);

Result<BotInfo> bot_info_for_create(const CreateBotParams& params, std::string id,
                                    std::string workspace_path, const std::string& now);

Result<BotInfo> bot_info_for_restore(const RestoreBotParams& params, std::string id,
                                     std::string workspace_path, const std::string& now);

// The stored record with an update applied. The caller has checked the update's binding and
// normalised its grants against `workspace`; on an error the stored record stays as it is.
Result<BotInfo> merge_bot_update(const BotInfo& stored, const CreateBotParams& update,
                                 std::string workspace,
                                 std::vector<DirectoryAccessEntry> directory_access);

// The update that writes `info`'s configuration back as it is.
CreateBotParams params_from_info(const BotInfo& info);

} // namespace tarn::bots

namespace tarn::json {

// Snake_case keys; `directory_access` may be missing but not null.
template <> struct Codec<bots::CreateBotParams> {
    static Result<bots::CreateBotParams> read(const Json& value);
};

// `id` required; `status` one of the six words.
template <> struct Codec<bots::RestoreBotParams> {
    static Result<bots::RestoreBotParams> read(const Json& value);
};

} // namespace tarn::json
