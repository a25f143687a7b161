#include "bots/managed.hpp"

#include "containers/mounts/directory_mounts.hpp"
#include "containers/runtime/start_container.hpp"
#include "platform/text/utf8.hpp"
#include "platform/try.hpp"

namespace tarn::bots {

using boost::asio::awaitable;
using containers::runtime::AgentContainerRequest;

namespace {

// The settings whose change needs the container started again.
bool sandbox_differs(const BotInfo& old_info, const BotInfo& new_info) {
    return old_info.workspace_path != new_info.workspace_path ||
           old_info.directory_access.size() != new_info.directory_access.size() ||
           !std::equal(old_info.directory_access.begin(), old_info.directory_access.end(),
                       new_info.directory_access.begin(),
                       [](const DirectoryAccessEntry& a, const DirectoryAccessEntry& b) {
                           return a.path == b.path && a.access == b.access;
                       }) ||
           old_info.container_network_mode != new_info.container_network_mode ||
           old_info.container_network_enabled != new_info.container_network_enabled ||
           old_info.container_image != new_info.container_image ||
           old_info.container_environment != new_info.container_environment ||
           old_info.container_cpu_limit != new_info.container_cpu_limit ||
           old_info.container_memory_limit_mb != new_info.container_memory_limit_mb;
}

awaitable<Status> stop_container(const std::string& bot_id, const ContainerServices& services) {
    auto& containers = services.containers;
    co_return co_await services.runtime.run_blocking(
        [&containers, &bot_id] { return containers.stop_container(bot_id); });
}

awaitable<Status> remove_container(const std::string& bot_id, const ContainerServices& services) {
    auto& containers = services.containers;
    co_return co_await services.runtime.run_blocking(
        [&containers, &bot_id] { return containers.remove_container(bot_id); });
}

// `starting`, the container start, then `ready`; a failed start is recorded as the agent's error
// and answered with its text.
awaitable<Result<BotInfo>> start_with_status(const BotInfo& info, BotManager& bots,
                                             const SandboxServices& services) {
    std::string id = info.id;
    auto starting = co_await bots.set_bot_status(id, BotStatus::Starting);
    TARN_CO_CHECK(starting);
    auto started = co_await start_container_for_bot(info, services);
    if (!started) {
        std::string error = started.error();
        co_await bots.set_bot_error(id, error);
        co_return fail(std::move(error));
    }
    co_return co_await bots.set_bot_status(id, BotStatus::Ready);
}

} // namespace

awaitable<Status> start_container_for_bot(const BotInfo& info, const SandboxServices& services) {
    if (!info.workspace_path) {
        co_return fail("Container agents require a workspace path");
    }
    AgentContainerRequest request;
    request.agent_id = info.id;
    request.workspace_path = *info.workspace_path;
    request.allowlist = services.mount_policy.current_allowlist();
    request.image = info.container_image;
    request.environment = info.container_environment;
    request.cpu_limit = info.container_cpu_limit;
    request.memory_limit_mb = info.container_memory_limit_mb;
    request.network_mode = info.container_network_mode;
    request.web_access = info.web_access_enabled;
    if (request.network_mode == ContainerNetworkMode::ProxyEnforced) {
        request.proxy_rules = services.network_guard.proxy_rules();
    }
    auto& containers = services.containers;
    const auto report = containers::runtime::startup_event_reporter(containers, request.agent_id);
    auto started = co_await services.runtime.run_blocking([&]() -> Status {
        TARN_TRY(mounts, containers::mounts::build_mounts_for_workspace(
                             request.allowlist, request.workspace_path, info.directory_access));
        request.mounts = std::move(mounts);
        TARN_CHECK(containers::runtime::start_agent_container(containers, request, report));
        return {};
    });
    co_return started;
}

awaitable<Result<BotInfo>> create_managed_bot(CreateBotParams params, BotManager& bots,
                                              const SandboxServices& services) {
    TARN_CO_TRY(info, co_await bots.create_bot(std::move(params)));
    if (!info.is_container()) {
        co_return info;
    }
    std::string id = info.id;
    auto started = co_await start_container_for_bot(info, services);
    if (!started) {
        (void)co_await bots.delete_bot(id);
        co_return fail(std::move(started.error()));
    }
    co_return co_await bots.set_bot_status(id, BotStatus::Ready);
}

awaitable<Result<BotInfo>> restore_managed_bot(RestoreBotParams params, BotManager& bots,
                                               const SandboxServices& services) {
    TARN_CO_TRY(info, co_await bots.restore_bot(std::move(params)));
    std::string id = info.id;
    if (info.is_container()) {
        auto started = co_await start_container_for_bot(info, services);
        if (started) {
            co_return co_await bots.set_bot_status(id, BotStatus::Ready);
        }
        std::string error = started.error();
        co_await bots.set_bot_error(id, error);
        auto current = co_await bots.get_bot(id);
        if (!current) {
            co_return fail(agent_not_found(id));
        }
        co_return std::move(*current);
    }
    if (info.status == BotStatus::Error) {
        co_return info;
    }
    co_return co_await bots.set_bot_status(id, BotStatus::Ready);
}

awaitable<Result<BotInfo>> start_managed_bot(std::string bot_id, BotManager& bots,
                                             const SandboxServices& services) {
    auto found = co_await bots.get_bot(bot_id);
    if (!found) {
        co_return fail(agent_not_found(bot_id));
    }
    if (found->status != BotStatus::Stopped) {
        co_return std::move(*found);
    }
    if (!found->is_container()) {
        co_return co_await bots.set_bot_status(bot_id, BotStatus::Ready);
    }
    co_return co_await start_with_status(*found, bots, services);
}

awaitable<Status> stop_managed_bot(std::string bot_id, BotManager& bots,
                                   const ContainerServices& services) {
    auto found = co_await bots.get_bot(bot_id);
    if (!found) {
        co_return fail(agent_not_found(bot_id));
    }
    auto stopped = co_await bots.stop_bot(bot_id);
    TARN_CO_CHECK(stopped);
    if (found->is_container()) {
        auto container = co_await stop_container(bot_id, services);
        TARN_CO_CHECK(container);
    }
    co_return Status{};
}

awaitable<Status> delete_managed_bot(std::string bot_id, bool delete_container, BotManager& bots,
                                     const ContainerServices& services) {
    auto found = co_await bots.get_bot(bot_id);
    if (!found) {
        co_return fail(agent_not_found(bot_id));
    }
    if (found->is_container()) {
        Status container;
        if (delete_container) {
            container = co_await remove_container(bot_id, services);
        } else {
            container = co_await stop_container(bot_id, services);
        }
        TARN_CO_CHECK(container);
    }
    co_return co_await bots.delete_bot(bot_id);
}

awaitable<Result<BotInfo>> update_managed_bot(std::string bot_id, CreateBotParams params,
                                              BotManager& bots, const SandboxServices& services) {
    auto old_found = co_await bots.get_bot(bot_id);
    if (!old_found) {
        co_return fail(agent_not_found(bot_id));
    }
    const BotInfo old_info = std::move(*old_found);
    CreateBotParams previous = params_from_info(old_info);
    TARN_CO_TRY(new_info, co_await bots.update_bot_config(bot_id, std::move(params)));

    const bool was_container = old_info.is_container();
    const bool is_container = new_info.is_container();
    bool restart = false;
    if (was_container && is_container) {
        restart = sandbox_differs(old_info, new_info) || old_info.status != BotStatus::Ready ||
                  !services.containers.get_container_info(bot_id);
    }

    // The container step; an error ends it at once.
    bool started = false;
    Status step;
    if (was_container && !is_container) {
        step = co_await remove_container(bot_id, services);
    } else if (is_container && (restart || !was_container)) {
        started = true;
        auto starting = co_await bots.set_bot_status(bot_id, BotStatus::Starting);
        if (!starting) {
            step = fail(starting.error());
        }
        if (step && restart) {
            step = co_await stop_container(bot_id, services);
        }
        if (step) {
            step = co_await start_container_for_bot(new_info, services);
        }
    }
    if (step) {
        if (started) {
            co_return co_await bots.set_bot_status(bot_id, BotStatus::Ready);
        }
        co_return new_info;
    }

    // Rollback: the previous configuration, and its container when it had one.
    std::string error = step.error();
    auto restored = co_await bots.update_bot_config(bot_id, std::move(previous));
    if (was_container) {
        (void)co_await stop_container(bot_id, services);
        if (old_info.workspace_path) {
            auto old_started = co_await start_container_for_bot(old_info, services);
            if (old_started) {
                (void)co_await bots.set_bot_status(bot_id, BotStatus::Ready);
            } else {
                co_await bots.set_bot_error(bot_id, error);
            }
        }
    } else if (restored) {
        (void)co_await bots.set_bot_status(bot_id, BotStatus::Ready);
    } else {
        co_await bots.set_bot_error(bot_id, error);
    }
    co_return fail(std::move(error));
}

} // namespace tarn::bots
