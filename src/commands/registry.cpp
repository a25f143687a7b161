#include "commands/registry.hpp"

#include <algorithm>
#include <stdexcept>

#include <boost/asio/co_spawn.hpp>

#include "platform/log/logger.hpp"
#include "platform/shell/page.hpp"

namespace tarn::commands {

namespace {

void answer(Invocation& call, const CommandResult& result) {
    if (result) {
        call.responder.resolve(*result);
    } else {
        call.responder.reject(Json(result.error()));
    }
}

// Parameters by value: the task owns the call for as long as it runs.
boost::asio::awaitable<void> run_async(AsyncCommand command, AppHandle app, Invocation call) {
    Args args(app, call.command, std::move(call.payload));
    CommandResult result = co_await command(std::move(args));
    answer(call, result);
}

} // namespace

void Registry::add(std::string name, Entry entry) {
    if (commands_.contains(name)) {
        throw std::logic_error("command registered twice: " + name);
    }
    commands_.emplace(std::move(name), std::move(entry));
}

void Registry::add_sync(std::string name, SyncCommand command, SyncThread thread) {
    add(std::move(name), Entry{std::move(command), nullptr, nullptr, thread});
}

void Registry::add_sync(std::string name, SyncCommand command, WorkerChoice choose) {
    add(std::move(name), Entry{std::move(command), nullptr, nullptr, SyncThread::PageWorker,
                               std::move(choose)});
}

void Registry::add_sync_text(std::string name, SyncTextCommand command, WorkerChoice choose) {
    add(std::move(name), Entry{nullptr, nullptr, std::move(command), SyncThread::PageWorker,
                               std::move(choose)});
}

void Registry::add_sync_reply(std::string name, SyncReplyCommand command, WorkerChoice choose) {
    add(std::move(name), Entry{.thread = SyncThread::PageWorker,
                               .choose_worker = std::move(choose),
                               .sync_reply = std::move(command)});
}

void Registry::add_async(std::string name, AsyncCommand command) {
    add(std::move(name), Entry{nullptr, std::move(command)});
}

void Registry::add_sync_text(std::string name, SyncTextCommand command, SyncThread thread) {
    add(std::move(name), Entry{nullptr, nullptr, std::move(command), thread});
}

bool Registry::contains(std::string_view name) const {
    return commands_.contains(std::string(name));
}

std::vector<std::string> Registry::names() const {
    std::vector<std::string> names;
    names.reserve(commands_.size());
    for (const auto& entry : commands_) {
        names.push_back(entry.first);
    }
    std::ranges::sort(names);
    return names;
}

void Registry::run_sync(const Entry& entry, const Args& args, Invocation& call) {
    try {
        if (entry.sync_reply) {
            entry.sync_reply(args, std::move(call.responder));
        } else if (entry.sync_text) {
            platform::shell::TextAnswer answer(call.responder);
            answer.end(entry.sync_text(args, answer));
        } else {
            answer(call, entry.sync(args));
        }
    } catch (const std::exception& error) {
        // Nothing may escape into the window's event loop; the dropped responder answers.
        TARN_LOG_ERROR("vesk_tarn_lib::command_registry", "[registry] command {} threw: {}",
                       call.command, error.what());
    }
}

bool Registry::handle(const AppHandle& app, Invocation& call) const {
    auto found = commands_.find(call.command);
    if (found == commands_.end()) {
        return false;
    }
    const Entry& entry = found->second;
    if (entry.async) {
        app.runtime().spawn(run_async(entry.async, app, std::move(call)));
        return true;
    }
    Args args(app, call.command, std::move(call.payload), call.page);
    if (entry.thread == SyncThread::PageWorker && call.page) {
        auto chosen = entry.choose_worker ? entry.choose_worker(args) : std::nullopt;
        const platform::shell::Worker worker = chosen ? *chosen : call.page->worker();
        // The entry is copied: the task may outlive this registry.
        worker.post([entry, args = std::move(args), call = std::move(call)]() mutable {
            run_sync(entry, args, call);
        });
        return true;
    }
    run_sync(entry, args, call);
    return true;
}

} // namespace tarn::commands
