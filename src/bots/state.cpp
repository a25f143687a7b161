#include "bots/state.hpp"

#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "platform/log/utc_time.hpp"
#include "platform/text/utf8.hpp"
#include "platform/try.hpp"

namespace tarn::bots {

namespace fs = std::filesystem;
using boost::asio::awaitable;

namespace {

bool has_control_character(std::string_view text) {
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

// A requested workspace must name its folder outright: absolute, no "..", no control bytes.
bool is_plain_absolute_path(std::string_view text) {
    if (!text.starts_with('/') || has_control_character(text)) {
        return false;
    }
    const fs::path path(text);
    return std::none_of(path.begin(), path.end(),
                        [](const fs::path& part) { return part == ".."; });
}

} // namespace

std::string agent_not_found(const std::string& bot_id) {
    return fmt::format("Agent '{}' not found", bot_id);
}

bool is_safe_bot_id(std::string_view bot_id) {
    return !bot_id.empty() && bot_id != "." && bot_id != ".." &&
           bot_id.find_first_of("/\\") == std::string_view::npos && !has_control_character(bot_id);
}

BotManager::BotManager(boost::asio::any_io_executor executor, Result<fs::path> managed_root,
                       UpdateListener on_update, Clock clock)
    : bots_(std::move(executor)), managed_root_(std::move(managed_root)),
      on_update_(std::move(on_update)), clock_(std::move(clock)) {}

Result<std::string>
BotManager::resolve_workspace_path(const std::string& bot_id,
                                   const std::optional<std::string>& requested) const {
    fs::path path;
    const std::string_view trimmed =
        requested ? platform::text::trim_unicode_whitespace(*requested) : std::string_view{};
    if (!trimmed.empty()) {
        if (!is_plain_absolute_path(trimmed)) {
            return fail(fmt::format(
                "Failed to create workspace directory: '{}' is not an absolute path without '..'",
                trimmed));
        }
        path = fs::path(trimmed);
    } else {
        TARN_CHECK(managed_root_);
        if (!is_safe_bot_id(bot_id)) {
            return fail(fmt::format(
                "Failed to create workspace directory: '{}' cannot name a folder", bot_id));
        }
        path = *managed_root_ / bot_id;
    }
    std::error_code error;
    fs::create_directories(path, error);
    if (error) {
        return fail(fmt::format("Failed to create workspace directory: {}", error.message()));
    }
    return platform::text::replace_invalid_utf8(path.native());
}

std::string BotManager::now() const {
    return platform::log::format_utc_offset(clock_());
}

void BotManager::emit_bot_update(const BotInfo& info) const {
    if (on_update_) {
        on_update_(BotUpdateEvent::of(info));
    }
}

awaitable<std::vector<BotInfo>> BotManager::list_bots() {
    auto bots = co_await bots_.lock();
    std::vector<BotInfo> copies;
    copies.reserve(bots->size());
    for (const auto& [id, state] : *bots) {
        copies.push_back(state.info);
    }
    co_return copies;
}

awaitable<std::optional<BotInfo>> BotManager::get_bot(std::string bot_id) {
    auto bots = co_await bots_.lock();
    const auto found = bots->find(bot_id);
    if (found == bots->end()) {
        co_return std::nullopt;
    }
    co_return found->second.info;
}

awaitable<Status> BotManager::delete_bot(std::string bot_id) {
    auto bots = co_await bots_.lock();
    if (bots->erase(bot_id) == 0) {
        co_return fail(agent_not_found(bot_id));
    }
    co_return Status{};
}

awaitable<Status> BotManager::bind_channel(std::string bot_id, ChannelBinding binding) {
    TARN_CO_CHECK(validate_channel_binding(binding));
    auto bots = co_await bots_.lock();
    const auto found = bots->find(bot_id);
    if (found == bots->end()) {
        co_return fail(agent_not_found(bot_id));
    }
    found->second.info.channel_binding = std::move(binding);
    found->second.info.updated_at = now();
    co_return Status{};
}

awaitable<Result<BotInfo>> BotManager::set_bot_status(std::string bot_id, BotStatus status) {
    auto bots = co_await bots_.lock();
    const auto found = bots->find(bot_id);
    if (found == bots->end()) {
        co_return fail(agent_not_found(bot_id));
    }
    BotInfo& info = found->second.info;
    info.status = status;
    if (status != BotStatus::Error) {
        info.last_error.reset();
    }
    info.updated_at = now();
    BotInfo copy = info;
    bots.unlock();
    emit_bot_update(copy);
    co_return copy;
}

awaitable<void> BotManager::set_bot_error(std::string bot_id, std::string message) {
    auto bots = co_await bots_.lock();
    const auto found = bots->find(bot_id);
    if (found == bots->end()) {
        co_return;
    }
    BotInfo& info = found->second.info;
    info.status = BotStatus::Error;
    info.last_error = std::move(message);
    info.current_prompt.reset();
    info.updated_at = now();
    BotInfo copy = info;
    bots.unlock();
    emit_bot_update(copy);
}

awaitable<Result<BotInfo>> BotManager::update_bot_config(std::string bot_id,
                                                         CreateBotParams params) {
    TARN_CO_CHECK(validate_channel_binding(params.channel_binding));
    // No agent has an id that cannot name its folder; such an id must not make one.
    if (!is_safe_bot_id(bot_id)) {
        co_return fail(agent_not_found(bot_id));
    }
    TARN_CO_TRY(workspace, resolve_workspace_path(bot_id, params.workspace_path));
    auto grants = normalize_directory_access(params.directory_access, workspace);
    auto bots = co_await bots_.lock();
    const auto found = bots->find(bot_id);
    if (found == bots->end()) {
        co_return fail(agent_not_found(bot_id));
    }
    BotInfo& info = found->second.info;
    TARN_CO_TRY(next, merge_bot_update(info, params, std::move(workspace), std::move(grants)));
    info = std::move(next);
    info.updated_at = now();
    BotInfo copy = info;
    bots.unlock();
    emit_bot_update(copy);
    co_return copy;
}

awaitable<void> BotManager::insert_bot(BotInfo info) {
    BotState state(info);
    auto bots = co_await bots_.lock();
    bots->insert_or_assign(info.id, std::move(state));
    bots.unlock();
    emit_bot_update(info);
}

} // namespace tarn::bots
