/*
 * Defines the agent data that the registry, the prompt queue and the update event share, with the
 * rules for turning it into JSON. BotInfo is the full record. BotUpdateEvent::of takes the few
 * values a listener is sent from it, and BotState keeps it beside a queue of QueuedBotPrompt. The
 * codecs at the end are chosen by type: some read and write, others only write. The records list
 * their keys explicitly, so a new member does not reach the JSON until it is listed as well.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "containers/images/environment_recipe.hpp"
#include "containers/mounts/directory_mounts.hpp"
#include "containers/runtime/run_args.hpp"
#include "platform/json/record.hpp"
#include "turns/queue/records.hpp"

namespace tarn::bots {

using ContainerEnvironmentSpec = containers::images::ContainerEnvironmentSpec;
using ContainerNetworkMode = containers::runtime::ContainerNetworkMode;
using DirectoryAccessEntry = containers::mounts::DirectoryAccessEntry;
// The same keys and reader as a turn-queue item's metadata.
using BotPromptMetadata = turns::queue::TurnQueueItemMetadata;

inline constexpr const char* kBotUpdateEvent = "tarn:bot-update";
inline constexpr const char* kContainerRuntimeId = "container";
inline constexpr const char* kHostRuntimeId = "host";
// Compared with the metadata kind in QueuedBotPrompt::is_goal, which is what separates goal
// prompts from user prompts.
inline constexpr const char* kGoalPromptKind = "goal";

// Each value needs its word in kStatusWords in types.cpp; one without a row would be written as
// "ready".
enum class BotStatus { Starting, Ready, Processing, Resumable, Stopped, Error };

// "starting", "ready", …
std::string_view status_word(BotStatus status);
// "Starting", "Ready", …: the word with a capital first letter.
std::string status_display(BotStatus status);

// "off", "direct" or "proxy_enforced".
std::string_view network_mode_word(ContainerNetworkMode mode);

// Exactly "container", byte for byte.
bool is_container_runtime(std::string_view runtime_id);

// The one chat an agent answers in.
struct ChannelBinding {
    std::string channel_id;
    std::string platform;
    std::string chat_id;
    std::optional<std::string> trigger_word;
    std::vector<std::string> sender_group_ids;

    // Compares all five members, and the group list in order: {"a", "b"} and {"b", "a"} make two
    // bindings unequal.
    bool operator==(const ChannelBinding&) const = default;
};

// The agent record; the registry keeps one per agent and hands out copies.
struct BotInfo {
    std::string id;
    // A record built without a status counts as ready, the same default as in BotUpdateEvent.
    BotStatus status = BotStatus::Ready;
    std::optional<std::string> workspace_path;
    std::vector<DirectoryAccessEntry> directory_access;
    std::optional<std::string> custom_instructions;
    std::optional<std::string> provider_id;
    std::optional<std::string> model;
    std::optional<std::string> working_style;
    // A record is a host agent unless set otherwise; is_container() looks at this text and at no
    // other member, not even the container settings below.
    std::string runtime_id = kHostRuntimeId;
    std::string approval_mode = "balanced";
    bool shell_access_enabled = false;
    ContainerNetworkMode container_network_mode = ContainerNetworkMode::Off;
    // A separate member from the mode above. Nothing in this struct ties the two together, so code
    // that changes one must decide about the other.
    bool container_network_enabled = false;
    bool web_access_enabled = false;
    std::optional<std::string> container_image;
    ContainerEnvironmentSpec container_environment;
    // Without a value no limit is recorded, which is different from a limit of 0.
    std::optional<double> container_cpu_limit;
    std::optional<std::uint64_t> container_memory_limit_mb;
    bool data_protection_enabled = false;
    bool data_protection_tool_outputs_enabled = false;
    bool computer_use_enabled = false;
    bool search_lens_enabled = false;
    // A plain number, not computed from BotState::queue. Code that changes the queue under the
    // lock has to set it too, or the update event reports an outdated length.
    std::uint64_t queue_length = 0;
    std::vector<std::string> queued_prompt_previews;
    // Empty when no prompt is recorded as current; it is copied into each update event together
    // with the status and the queue length.
    std::optional<std::string> current_prompt;
    std::optional<ChannelBinding> channel_binding;
    std::string created_at;
    std::string updated_at;
    std::optional<std::string> last_error;

    // The comparison is exact, so "Container" or an empty id gives false, just as "host" does.
    bool is_container() const { return is_container_runtime(runtime_id); }
};

// A prompt waiting in an agent's queue.
struct QueuedBotPrompt {
    std::string prompt;
    std::optional<std::string> sender;
    std::optional<std::string> sender_name;
    std::optional<std::string> channel_id;
    std::optional<std::string> chat_id;
    std::optional<std::string> conversation_id;
    // Absent metadata makes the prompt a user prompt, because is_goal() tests for presence before
    // it looks at the kind.
    std::optional<BotPromptMetadata> metadata;
    std::string queued_at;

    // A goal prompt has metadata of kind "goal"; every other prompt is the user's.
    bool is_goal() const { return metadata && metadata->kind == kGoalPromptKind; }
};

struct BotEnqueueResult {
    bool queued = false;
    bool dropped = false;
    std::uint64_t queue_length = 0;
    std::optional<std::string> reason;
};

// The payload of "tarn:bot-update".
struct BotUpdateEvent {
    std::string bot_id;
    BotStatus status = BotStatus::Ready;
    std::uint64_t queue_length = 0;
    std::optional<std::string> current_prompt;

    // The event holds its own copies, so it can be built under the registry lock and sent after
    // the lock is released, whatever happens to the record in between.
    static BotUpdateEvent of(const BotInfo& info);
};

// The record form of BotInfo, for its writer.
struct InfoFields : BotInfo {};

} // namespace tarn::bots

namespace tarn::json {

// The six lower-case words, matched exactly.
template <> struct Codec<bots::BotStatus> {
    static Result<bots::BotStatus> read(const Json& value);
    static Json write(bots::BotStatus status);
};

// Has a writer but no reader, so code that tries to read a mode through this codec does not
// compile.
template <> struct Codec<bots::ContainerNetworkMode> {
    static Json write(bots::ContainerNetworkMode mode);
};

// `trigger_word` may be missing or null; `sender_group_ids` missing reads as an empty list.
template <> struct Codec<bots::ChannelBinding> {
    static Result<bots::ChannelBinding> read(const Json& value);
    static Json write(const bots::ChannelBinding& binding);
};

// `metadata` is left out when absent.
template <> struct Codec<bots::QueuedBotPrompt> {
    static Json write(const bots::QueuedBotPrompt& prompt);
};

// Every key in declared order; `container_environment` always has its three keys.
template <> struct Codec<bots::BotInfo> { static Json write(const bots::BotInfo& info); };

// The member pointers belong to BotInfo and work on InfoFields because it derives from it. Listing
// the keys under the derived type leaves Codec<BotInfo> free to add its own step after the plain
// record is written.
template <> struct RecordFields<bots::InfoFields> {
    using B = bots::BotInfo;
    // Kept by hand: a member added to BotInfo but not here still compiles and is silently missing
    // from the JSON. A renamed member breaks the build, while the key text can be changed
    // independently of the member name.
    static constexpr auto list = std::make_tuple(
        field("id", &B::id), field("status", &B::status),
        field("workspace_path", &B::workspace_path),
        field("directory_access", &B::directory_access),
        field("custom_instructions", &B::custom_instructions),
        field("provider_id", &B::provider_id), field("model", &B::model),
        field("working_style", &B::working_style), field("runtime_id", &B::runtime_id),
        field("approval_mode", &B::approval_mode),
        field("shell_access_enabled", &B::shell_access_enabled),
        field("container_network_mode", &B::container_network_mode),
        field("container_network_enabled", &B::container_network_enabled),
        field("web_access_enabled", &B::web_access_enabled),
        field("container_image", &B::container_image),
        field("container_environment", &B::container_environment),
        field("container_cpu_limit", &B::container_cpu_limit),
        field("container_memory_limit_mb", &B::container_memory_limit_mb),
        field("data_protection_enabled", &B::data_protection_enabled),
        field("data_protection_tool_outputs_enabled", &B::data_protection_tool_outputs_enabled),
        field("computer_use_enabled", &B::computer_use_enabled),
        field("search_lens_enabled", &B::search_lens_enabled),
        field("queue_length", &B::queue_length),
        field("queued_prompt_previews", &B::queued_prompt_previews),
        field("current_prompt", &B::current_prompt), field("channel_binding", &B::channel_binding),
        field("created_at", &B::created_at), field("updated_at", &B::updated_at),
        field("last_error", &B::last_error));
};

} // namespace tarn::json

// These two are written under their member names, so renaming a member here also renames its JSON
// key.
TARN_JSON_RECORD(tarn::bots::BotEnqueueResult, queued, dropped, queue_length, reason);
TARN_JSON_RECORD(tarn::bots::BotUpdateEvent, bot_id, status, queue_length, current_prompt);
