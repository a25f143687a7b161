#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include <boost/asio/awaitable.hpp>
#include <fmt/format.h>

#include "platform/json/record.hpp"
#include "platform/result.hpp"
#include "platform/shell/app.hpp"
#include "platform/shell/ipc.hpp"

namespace tarn::command_registry {

using platform::shell::AppHandle;
using platform::shell::Invocation;
using platform::shell::Payload;

// Decodes a command's parameters from its payload and the shared states. Every error is the
// complete rejection text.
class Args {
public:
    Args(const AppHandle& app, std::string command, Payload payload)
        : app_(app), command_(std::move(command)), payload_(std::move(payload)) {}

    const AppHandle& app() const { return app_; }
    const std::string& command() const { return command_; }

    template <class T>
    Result<T> required(std::string_view key) const {
        auto value = lookup(key);
        if (!value) {
            return fail(value.error());
        }
        if (*value == nullptr) {
            return fail(invalid(key, fmt::format("command {} missing required key {}", command_, key)));
        }
        return decode<T>(key, **value);
    }

    // None when the key is missing or null.
    template <class T>
    Result<std::optional<T>> optional(std::string_view key) const {
        auto value = lookup(key);
        if (!value) {
            return fail(value.error());
        }
        if (*value == nullptr || (*value)->is_null()) {
            return std::optional<T>{};
        }
        auto decoded = decode<T>(key, **value);
        if (!decoded) {
            return fail(decoded.error());
        }
        return std::optional<T>(std::move(*decoded));
    }

    template <class T>
    Result<std::shared_ptr<T>> state(std::string_view name) const {
        if (auto found = app_.state<T>()) {
            return found;
        }
        return fail(fmt::format("state not managed for field `{}` on command `{}`. You must "
                                "register the state with the application before using this "
                                "command.",
                                name, command_));
    }

private:
    // Null when the key is absent; an error when the payload is raw bytes.
    Result<const Json*> lookup(std::string_view key) const;
    std::string invalid(std::string_view key, std::string_view reason) const;

    template <class T>
    Result<T> decode(std::string_view key, const Json& value) const {
        auto decoded = json::read<T>(value);
        if (!decoded) {
            return fail(invalid(key, decoded.error()));
        }
        return decoded;
    }

    AppHandle app_;
    std::string command_;
    Payload payload_;
};

using CommandResult = Result<Json>;
using SyncCommand = std::function<CommandResult(const Args&)>;
using AsyncCommand = std::function<boost::asio::awaitable<CommandResult>(Args)>;
// A synchronous command that answers with JSON text it wrote itself, for results too large to
// build as a JSON tree first.
using SyncTextCommand = std::function<Result<std::string>(const Args&)>;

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

private:
    struct Entry {
        SyncCommand sync;
        AsyncCommand async;
        SyncTextCommand sync_text = nullptr;
    };

    std::unordered_map<std::string, Entry> commands_;
};

}  // namespace tarn::command_registry

// Unwraps a Result inside a command body, returning its error as the command's failure.
#define TARN_TRY_CAT_(a, b) a##b
#define TARN_TRY_NAME_(line) TARN_TRY_CAT_(tarn_try_, line)
#define TARN_TRY(var, expr)                                        \
    auto TARN_TRY_NAME_(__LINE__) = (expr);                        \
    if (!TARN_TRY_NAME_(__LINE__)) {                               \
        return ::tarn::fail(std::move(TARN_TRY_NAME_(__LINE__).error())); \
    }                                                              \
    auto var = std::move(*TARN_TRY_NAME_(__LINE__))
#define TARN_CO_TRY(var, expr)                                        \
    auto TARN_TRY_NAME_(__LINE__) = (expr);                           \
    if (!TARN_TRY_NAME_(__LINE__)) {                                  \
        co_return ::tarn::fail(std::move(TARN_TRY_NAME_(__LINE__).error())); \
    }                                                                 \
    auto var = std::move(*TARN_TRY_NAME_(__LINE__))
// The same for a Status: returns its error, continues on success.
#define TARN_CO_CHECK(expr)                                                  \
    if (auto TARN_TRY_NAME_(__LINE__) = (expr); !TARN_TRY_NAME_(__LINE__)) { \
        co_return ::tarn::fail(std::move(TARN_TRY_NAME_(__LINE__).error()));  \
    }
