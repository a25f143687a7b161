#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "platform/json/record.hpp"
#include "platform/result.hpp"
#include "platform/shell/app.hpp"
#include "platform/shell/ipc.hpp"
#include "platform/try.hpp"

namespace tarn::platform::shell {

// Decodes a command's parameters from its payload and the shared states. Every error is the
// complete rejection text.
class Args {
public:
    Args(const AppHandle& app, std::string command, Payload payload,
         std::shared_ptr<Page> page = nullptr)
        : app_(app), command_(std::move(command)), payload_(std::move(payload)),
          page_(std::move(page)) {}

    const AppHandle& app() const { return app_; }
    const std::string& command() const { return command_; }
    // The page that sent the call; null for calls from no page.
    Page* page() const { return page_.get(); }

    template <class T>
    Result<T> required(std::string_view key) const {
        TARN_TRY(value, lookup(key));
        if (value == nullptr) {
            return fail(invalid(key, fmt::format("command {} missing required key {}", command_, key)));
        }
        return decode<T>(key, *value);
    }

    // None when the key is missing or null.
    template <class T>
    Result<std::optional<T>> optional(std::string_view key) const {
        TARN_TRY(value, lookup(key));
        if (value == nullptr || value->is_null()) {
            return std::optional<T>{};
        }
        TARN_TRY(decoded, decode<T>(key, *value));
        return std::optional<T>(std::move(decoded));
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
    std::shared_ptr<Page> page_;
};

}  // namespace tarn::platform::shell
