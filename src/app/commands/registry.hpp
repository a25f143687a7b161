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
#include "platform/shell/args.hpp"
#include "platform/try.hpp"
#include "platform/shell/app.hpp"
#include "platform/shell/ipc.hpp"

namespace tarn::command_registry {

using platform::shell::AppHandle;
using platform::shell::Args;
using platform::shell::Invocation;
using platform::shell::Payload;

using CommandResult = Result<Json>;
using SyncCommand = std::function<CommandResult(const Args&)>;
using AsyncCommand = std::function<boost::asio::awaitable<CommandResult>(Args)>;
// A synchronous command that answers with JSON text it wrote itself, for results too large to
// build as a JSON tree first.
using SyncTextCommand = std::function<Result<std::string>(const Args&)>;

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

// Routes the application's own commands by exact name. Synchronous commands run on the calling
// (main) thread; asynchronous ones run as tasks on the async runtime.
class Registry {
public:
    void add_sync(std::string name, SyncCommand command);
    void add_async(std::string name, AsyncCommand command);
    void add_sync_text(std::string name, SyncTextCommand command);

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
    };

    std::unordered_map<std::string, Entry> commands_;
};

}  // namespace tarn::command_registry
