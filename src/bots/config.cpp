#include "bots/config.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <set>

#include <fmt/format.h>

#include "containers/images/image_reference.hpp"
#include "platform/text/ascii.hpp"
#include "platform/text/unicode.hpp"
#include "platform/text/utf8.hpp"
#include "platform/try.hpp"

namespace tarn::bots {

namespace {

using platform::text::trim_unicode_whitespace;

bool is_blank(std::string_view text) {
    return trim_unicode_whitespace(text).empty();
}

bool present(const std::optional<std::string>& text) {
    return text && !is_blank(*text);
}

// Trimmed, backslashes as "/", every trailing "/" removed; may end up empty.
std::string normalize_grant_path(std::string_view path) {
    std::string text(trim_unicode_whitespace(path));
    std::replace(text.begin(), text.end(), '\\', '/');
    while (!text.empty() && text.back() == '/') {
        text.pop_back();
    }
    return text;
}

bool is_custom_style_id(std::string_view text) {
    if (text.size() < 7 || text.size() > 128 || !text.starts_with("custom_")) {
        return false;
    }
    return std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '_' || c == '-';
    });
}

std::optional<ContainerNetworkMode> network_mode_from_word(std::string_view text) {
    const std::string word = platform::text::ascii_lower(trim_unicode_whitespace(text));
    if (word == "on" || word == "direct" || word == "online" || word == "allowed") {
        return ContainerNetworkMode::Direct;
    }
    if (word == "off" || word == "none" || word == "offline" || word == "blocked") {
        return ContainerNetworkMode::Off;
    }
    if (word == "vuvaviz" || word == "proxy_enforced" || word == "proxy-enforced") {
        return ContainerNetworkMode::ProxyEnforced;
    }
    return std::nullopt;
}

// A container agent whose network is off never gets web access.
bool web_access_for(std::string_view runtime, ContainerNetworkMode mode, std::optional<bool> given,
                    bool otherwise) {
    if (is_container_runtime(runtime) && mode == ContainerNetworkMode::Off) {
        return false;
    }
    return given.value_or(otherwise);
}

// Image, recipe, their conflict and the limits, in this order.
struct ContainerSettings {
    std::optional<std::string> image;
    ContainerEnvironmentSpec environment;
    ContainerLimits limits;
};

Result<ContainerSettings> container_settings(std::string_view runtime,
                                             const CreateBotParams& params,
                                             const ContainerEnvironmentSpec& fallback) {
    TARN_TRY(image, normalize_container_image(runtime, params.container_image));
    TARN_TRY(environment,
             normalize_container_environment(runtime, params.container_environment, fallback));
    if (image && environment.has_packages()) {
        return fail("Choose either a custom image or extra tools, not both.");
    }
    TARN_TRY(limits, normalize_container_resources(runtime, params.container_cpu_limit,
                                                   params.container_memory_limit_mb));
    return ContainerSettings{std::move(image), std::move(environment), limits};
}

} // namespace

bool path_contains(std::string_view parent, std::string_view child) {
    if (parent == child) {
        return true;
    }
    while (!parent.empty() && parent.back() == '/') {
        parent.remove_suffix(1);
    }
    return child.size() > parent.size() && child.starts_with(parent) && child[parent.size()] == '/';
}

std::string normalize_approval_mode(const std::optional<std::string>& mode) {
    if (!mode) {
        return "balanced";
    }
    const std::string word = platform::text::to_unicode_lower(trim_unicode_whitespace(*mode));
    if (word == "full" || word == "guided") {
        return word;
    }
    return "balanced";
}

std::optional<std::string> normalize_working_style(const std::optional<std::string>& style) {
    if (!style) {
        return std::nullopt;
    }
    const std::string_view trimmed = trim_unicode_whitespace(*style);
    if (trimmed.empty() || platform::text::ascii_equals_ignoring_case(trimmed, "default")) {
        return std::nullopt;
    }
    const std::string lower = platform::text::to_unicode_lower(trimmed);
    for (const char* builtin : {"careful", "builder", "support", "balanced", "reviewer"}) {
        if (lower == builtin) {
            return lower;
        }
    }
    if (is_custom_style_id(trimmed)) {
        return std::string(trimmed);
    }
    return std::nullopt;
}

Status validate_channel_binding(const std::optional<ChannelBinding>& binding) {
    if (!binding || (!is_blank(binding->channel_id) && !is_blank(binding->platform) &&
                     !is_blank(binding->chat_id))) {
        return {};
    }
    return fail("Agents need a connected chat.");
}

Result<std::optional<std::string>>
normalize_container_image(std::string_view runtime, const std::optional<std::string>& image) {
    if (!is_container_runtime(runtime) || !present(image)) {
        return std::optional<std::string>{};
    }
    TARN_TRY(reference, containers::images::validate_container_image_reference(
                            trim_unicode_whitespace(*image)));
    return std::optional<std::string>(std::move(reference));
}

std::vector<DirectoryAccessEntry>
normalize_directory_access(const std::vector<DirectoryAccessEntry>& entries,
                           const std::optional<std::string>& workspace) {
    std::optional<std::string> root;
    if (present(workspace)) {
        root = normalize_grant_path(*workspace);
    }
    std::set<std::string> taken;
    std::vector<DirectoryAccessEntry> normalized;
    for (const auto& entry : entries) {
        std::string path = normalize_grant_path(entry.path);
        if (path.empty()) {
            continue;
        }
        if (root && (path_contains(*root, path) || path_contains(path, *root))) {
            continue;
        }
        if (!taken.insert(path).second) {
            continue;
        }
        const bool read_only = trim_unicode_whitespace(entry.access) == "read_only";
        normalized.push_back({std::move(path), read_only ? "read_only" : "read_write"});
    }
    return normalized;
}

Result<ContainerLimits> normalize_container_resources(std::string_view runtime,
                                                      std::optional<double> cpu,
                                                      std::optional<std::uint64_t> memory_mb) {
    if (!is_container_runtime(runtime)) {
        return ContainerLimits{};
    }
    if (cpu) {
        if (!std::isfinite(*cpu) || *cpu < kMinCpuLimit || *cpu > kMaxCpuLimit) {
            return fail(fmt::format("CPU limit must be between {} and {} cores.", kMinCpuLimit,
                                    kMaxCpuLimit));
        }
        cpu = std::round(*cpu * 100) / 100;
    }
    if (memory_mb && (*memory_mb < kMinMemoryLimitMb || *memory_mb > kMaxMemoryLimitMb)) {
        return fail(fmt::format("Memory limit must be between {} MB and {} MB.", kMinMemoryLimitMb,
                                kMaxMemoryLimitMb));
    }
    return ContainerLimits{cpu, memory_mb};
}

Result<ContainerEnvironmentSpec>
normalize_container_environment(std::string_view runtime,
                                const std::optional<ContainerEnvironmentSpec>& spec,
                                const ContainerEnvironmentSpec& fallback) {
    if (!is_container_runtime(runtime)) {
        return ContainerEnvironmentSpec{};
    }
    return containers::images::normalize_container_environment_spec(spec ? *spec : fallback);
}

ContainerNetworkMode normalize_container_network_mode(std::string_view runtime,
                                                      const std::optional<std::string>& mode,
                                                      std::optional<bool> enabled,
                                                      ContainerNetworkMode fallback) {
    if (!is_container_runtime(runtime)) {
        return ContainerNetworkMode::Off;
    }
    if (present(mode)) {
        if (auto word = network_mode_from_word(*mode)) {
            return *word;
        }
    }
    if (!enabled) {
        return fallback;
    }
    if (!*enabled) {
        return ContainerNetworkMode::Off;
    }
    return fallback == ContainerNetworkMode::ProxyEnforced ? fallback
                                                           : ContainerNetworkMode::Direct;
}

Result<BotInfo> build_bot_info(BotBuildInput input) {
    CreateBotParams& config = input.config;
    BotInfo info;
    info.runtime_id = config.runtime_id.value_or(kHostRuntimeId);
    const std::string& runtime = info.runtime_id;
    const bool container = is_container_runtime(runtime);
    info.working_style = normalize_working_style(config.working_style);
    info.approval_mode = normalize_approval_mode(config.approval_mode);
    info.container_network_mode = normalize_container_network_mode(
        runtime, config.container_network_mode, config.container_network_enabled,
        ContainerNetworkMode::Off);
    info.shell_access_enabled = config.shell_access_enabled.value_or(container);
    info.web_access_enabled =
        web_access_for(runtime, info.container_network_mode, config.web_access_enabled, container);
    TARN_TRY(settings, container_settings(runtime, config, ContainerEnvironmentSpec{}));
    info.container_image = std::move(settings.image);
    info.container_environment = std::move(settings.environment);
    std::tie(info.container_cpu_limit, info.container_memory_limit_mb) = settings.limits;
    info.data_protection_enabled = config.data_protection_enabled.value_or(false);
    info.data_protection_tool_outputs_enabled =
        config.data_protection_tool_outputs_enabled.value_or(info.data_protection_enabled);
    info.computer_use_enabled = config.computer_use_enabled.value_or(false);
    info.search_lens_enabled = config.search_lens_enabled.value_or(false);
    if (container) {
        info.status = BotStatus::Starting;
    } else if (input.status == BotStatus::Stopped || input.status == BotStatus::Error) {
        info.status = *input.status;
    } else {
        info.status = BotStatus::Ready;
    }
    info.id = std::move(input.id);
    info.workspace_path = std::move(input.workspace_path);
    info.directory_access = std::move(input.directory_access);
    info.created_at = std::move(input.created_at);
    info.updated_at = std::move(input.updated_at);
    info.custom_instructions = std::move(config.custom_instructions);
    info.provider_id = std::move(config.provider_id);
    info.model = std::move(config.model);
    info.channel_binding = std::move(config.channel_binding);
    info.container_network_enabled = info.container_network_mode != ContainerNetworkMode::Off;
    return info;
}

Result<BotInfo> bot_info_for_create(const CreateBotParams& params, std::string id,
                                    std::string workspace_path, const std::string& now) {
    TARN_CHECK(validate_channel_binding(params.channel_binding));
    auto grants = normalize_directory_access(params.directory_access, workspace_path);
    return build_bot_info(BotBuildInput{std::move(id), std::move(workspace_path), std::move(grants),
                                        now, now, std::nullopt, params});
}

Result<BotInfo> bot_info_for_restore(const RestoreBotParams& params, std::string id,
                                     std::string workspace_path, const std::string& now) {
    TARN_CHECK(validate_channel_binding(params.config.channel_binding));
    std::string created_at = present(params.created_at) ? *params.created_at : now;
    std::string updated_at = present(params.updated_at) ? *params.updated_at : created_at;
    auto grants = normalize_directory_access(params.config.directory_access, workspace_path);
    return build_bot_info(BotBuildInput{std::move(id), std::move(workspace_path), std::move(grants),
                                        std::move(created_at), std::move(updated_at), params.status,
                                        params.config});
}

Result<BotInfo> merge_bot_update(const BotInfo& stored, const CreateBotParams& update,
                                 std::string workspace,
                                 std::vector<DirectoryAccessEntry> directory_access) {
    const std::string runtime = update.runtime_id.value_or(stored.runtime_id);
    TARN_TRY(settings, container_settings(runtime, update, stored.container_environment));

    BotInfo next = stored;
    next.workspace_path = std::move(workspace);
    next.directory_access = std::move(directory_access);
    next.custom_instructions = update.custom_instructions;
    next.provider_id = update.provider_id;
    next.model = update.model;
    next.working_style = normalize_working_style(update.working_style);
    next.runtime_id = runtime;
    if (update.approval_mode) {
        next.approval_mode = normalize_approval_mode(update.approval_mode);
    }
    next.container_network_mode = normalize_container_network_mode(
        runtime, update.container_network_mode, update.container_network_enabled,
        stored.container_network_mode);
    next.container_network_enabled = next.container_network_mode != ContainerNetworkMode::Off;
    next.shell_access_enabled = update.shell_access_enabled.value_or(stored.shell_access_enabled);
    next.web_access_enabled = web_access_for(runtime, next.container_network_mode,
                                             update.web_access_enabled, stored.web_access_enabled);
    next.container_image = std::move(settings.image);
    next.container_environment = std::move(settings.environment);
    std::tie(next.container_cpu_limit, next.container_memory_limit_mb) = settings.limits;
    next.data_protection_enabled =
        update.data_protection_enabled.value_or(stored.data_protection_enabled);
    next.data_protection_tool_outputs_enabled =
        update.data_protection_tool_outputs_enabled.value_or(
            update.data_protection_enabled == true || stored.data_protection_tool_outputs_enabled);
    next.computer_use_enabled = update.computer_use_enabled.value_or(stored.computer_use_enabled);
    next.search_lens_enabled = update.search_lens_enabled.value_or(stored.search_lens_enabled);
    next.channel_binding = update.channel_binding;
    return next;
}

CreateBotParams params_from_info(const BotInfo& info) {
    CreateBotParams params;
    params.workspace_path = info.workspace_path;
    params.directory_access = info.directory_access;
    params.custom_instructions = info.custom_instructions;
    params.provider_id = info.provider_id;
    params.model = info.model;
    params.working_style = info.working_style;
    params.runtime_id = info.runtime_id;
    params.approval_mode = info.approval_mode;
    params.shell_access_enabled = info.shell_access_enabled;
    params.container_network_mode = std::string(network_mode_word(info.container_network_mode));
    params.container_network_enabled = info.container_network_enabled;
    params.web_access_enabled = info.web_access_enabled;
    params.container_image = info.container_image;
    params.container_environment = info.container_environment;
    params.container_cpu_limit = info.container_cpu_limit;
    params.container_memory_limit_mb = info.container_memory_limit_mb;
    params.data_protection_enabled = info.data_protection_enabled;
    params.data_protection_tool_outputs_enabled = info.data_protection_tool_outputs_enabled;
    params.computer_use_enabled = info.computer_use_enabled;
    params.search_lens_enabled = info.search_lens_enabled;
    params.channel_binding = info.channel_binding;
    return params;
}

} // namespace tarn::bots

namespace tarn::json {

namespace {

using bots::CreateBotParams;
using bots::RestoreBotParams;

// A key of the object that may be missing or null.
template <class T>
Status read_optional(const Json& object, const char* key, std::optional<T>& target) {
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) {
        return {};
    }
    TARN_TRY(value, json::read<T>(*found));
    target = std::move(value);
    return {};
}

Status read_params(const Json& object, CreateBotParams& params) {
    TARN_CHECK(read_optional(object, "workspace_path", params.workspace_path));
    if (const auto grants = object.find("directory_access"); grants != object.end()) {
        TARN_TRY(entries, json::read<std::vector<bots::DirectoryAccessEntry>>(*grants));
        params.directory_access = std::move(entries);
    }
    TARN_CHECK(read_optional(object, "custom_instructions", params.custom_instructions));
    TARN_CHECK(read_optional(object, "provider_id", params.provider_id));
    TARN_CHECK(read_optional(object, "model", params.model));
    TARN_CHECK(read_optional(object, "working_style", params.working_style));
    TARN_CHECK(read_optional(object, "runtime_id", params.runtime_id));
    TARN_CHECK(read_optional(object, "approval_mode", params.approval_mode));
    TARN_CHECK(read_optional(object, "shell_access_enabled", params.shell_access_enabled));
    TARN_CHECK(read_optional(object, "container_network_mode", params.container_network_mode));
    TARN_CHECK(
        read_optional(object, "container_network_enabled", params.container_network_enabled));
    TARN_CHECK(read_optional(object, "web_access_enabled", params.web_access_enabled));
    TARN_CHECK(read_optional(object, "container_image", params.container_image));
    TARN_CHECK(read_optional(object, "container_environment", params.container_environment));
    TARN_CHECK(read_optional(object, "container_cpu_limit", params.container_cpu_limit));
    TARN_CHECK(
        read_optional(object, "container_memory_limit_mb", params.container_memory_limit_mb));
    TARN_CHECK(read_optional(object, "data_protection_enabled", params.data_protection_enabled));
    TARN_CHECK(read_optional(object, "data_protection_tool_outputs_enabled",
                             params.data_protection_tool_outputs_enabled));
    TARN_CHECK(read_optional(object, "computer_use_enabled", params.computer_use_enabled));
    TARN_CHECK(read_optional(object, "search_lens_enabled", params.search_lens_enabled));
    TARN_CHECK(read_optional(object, "channel_binding", params.channel_binding));
    return {};
}

} // namespace

Result<CreateBotParams> Codec<CreateBotParams>::read(const Json& value) {
    if (!value.is_object()) {
        return fail(mismatch(value, "struct CreateBotParams"));
    }
    CreateBotParams params;
    TARN_CHECK(read_params(value, params));
    return params;
}

Result<RestoreBotParams> Codec<RestoreBotParams>::read(const Json& value) {
    if (!value.is_object()) {
        return fail(mismatch(value, "struct RestoreBotParams"));
    }
    RestoreBotParams params;
    const auto id = value.find("id");
    if (id == value.end()) {
        return fail("missing field `id`");
    }
    TARN_TRY(id_text, json::read<std::string>(*id));
    params.id = std::move(id_text);
    TARN_CHECK(read_optional(value, "status", params.status));
    TARN_CHECK(read_params(value, params.config));
    TARN_CHECK(read_optional(value, "created_at", params.created_at));
    TARN_CHECK(read_optional(value, "updated_at", params.updated_at));
    return params;
}

} // namespace tarn::json
