#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <fmt/format.h>

#include "platform/json/record.hpp"
#include "platform/result.hpp"
#include "platform/shell/app.hpp"
#include "platform/shell/args.hpp"
#include "platform/shell/ipc.hpp"
#include "platform/shell/text_answer.hpp"
#include "platform/shell/worker.hpp"
#include "platform/try.hpp"

namespace tarn::commands {

using platform::shell::AppHandle;
using platform::shell::Args;
using platform::shell::Invocation;
using platform::shell::Payload;

using CommandResult = Result<Json>;
using SyncCommand = std::function<CommandResult(const Args&)>;
using AsyncCommand = std::function<boost::asio::awaitable<CommandResult>(Args)>;
// A synchronous command that answers with JSON text it writes itself, in parts, for results too
// large to build as a JSON tree first; a large answer reaches the page while it is written.
using SyncTextCommand = std::function<Status(const Args&, platform::shell::TextAnswer&)>;
// A synchronous command that answers its call through the responder it is handed, at once or
// later from any thread: for a call whose answer waits on work that calls sent after it share.
using SyncReplyCommand = std::function<void(const Args&, platform::shell::Responder)>;

// A plain function's answer as a command's: its value written as JSON (null for a Status), or its
// error unchanged.
template <class T> CommandResult to_command_result(Result<T> result) {
    if constexpr (std::is_void_v<T>) {
        TARN_CHECK(result);
        return Json(nullptr);
    } else {
        TARN_TRY(value, std::move(result));
        return json::write(value);
    }
}

// Where a synchronous command runs.
enum class SyncThread {
    // The calling (main) thread, before the call returns.
    Caller,
    // The worker of the page that sent it, after the page's earlier calls to such commands and
    // one at a time; for commands that never touch GTK and may take long. A call from no page
    // runs on the caller.
    PageWorker,
};

// For a command run on a worker: the worker its call runs on instead of its page's, chosen from
// its arguments on the caller's thread, so calls that need no order among them do not wait for
// each other. None keeps the call on its page's worker.
using WorkerChoice = std::function<std::optional<platform::shell::Worker>(const Args&)>;

// Routes the application's own commands by exact name. Synchronous commands run where they were
// added to run; asynchronous ones run as tasks on the async runtime. A name is added once: adding
// it again throws std::logic_error, so two folders can never silently take the same name.
class Registry {
public:
    void add_sync(std::string name, SyncCommand command, SyncThread thread = SyncThread::Caller);
    void add_async(std::string name, AsyncCommand command);
    void add_sync_text(std::string name, SyncTextCommand command,
                       SyncThread thread = SyncThread::Caller);
    // Run on a worker (SyncThread::PageWorker), the one `choose` picks.
    void add_sync(std::string name, SyncCommand command, WorkerChoice choose);
    void add_sync_text(std::string name, SyncTextCommand command, WorkerChoice choose);
    void add_sync_reply(std::string name, SyncReplyCommand command, WorkerChoice choose);

    // Answers false, leaving the call unanswered, for a name it does not know.
    bool handle(const AppHandle& app, Invocation& call) const;

    bool contains(std::string_view name) const;
    std::size_t size() const { return commands_.size(); }
    // Every registered name, sorted.
    std::vector<std::string> names() const;

private:
    struct Entry {
        SyncCommand sync;
        AsyncCommand async;
        SyncTextCommand sync_text = nullptr;
        SyncThread thread = SyncThread::Caller;
        WorkerChoice choose_worker = nullptr;
        SyncReplyCommand sync_reply = nullptr;
    };

    void add(std::string name, Entry entry);
    // `call` without its payload, which `args` holds.
    static void run_sync(const Entry& entry, const Args& args, Invocation& call);

    std::unordered_map<std::string, Entry> commands_;
};

} // namespace tarn::commands
