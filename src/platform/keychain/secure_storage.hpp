#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include <boost/asio/awaitable.hpp>
#include <fmt/format.h>

#include "platform/result.hpp"
#include "platform/runtime/runtime.hpp"

namespace tarn::platform::keychain {

using Clock = std::chrono::steady_clock;

// How long a keychain call may take before its caller gives up on it.
inline constexpr Clock::duration kSecureStorageTimeLimit = std::chrono::seconds(5);

namespace detail {

// How a blocking call ended, as its waiter saw it.
struct BlockingCallEnd {
    enum class Kind { finished, failed, timed_out };
    Kind kind = Kind::timed_out;
    std::string failure;  // the task's error text when it failed
};

// Runs `call` on the blocking pool and waits at most `limit` for it. The call is never
// interrupted: after a time-out it runs to its end on its own.
boost::asio::awaitable<BlockingCallEnd> await_blocking_call(runtime::Runtime& runtime,
                                                            std::move_only_function<void()> call,
                                                            Clock::duration limit);

template <class Outcome>
boost::asio::awaitable<Outcome>
finish_secure_storage_operation(runtime::Runtime& runtime, std::string label,
                                std::shared_ptr<std::optional<Outcome>> outcome,
                                std::move_only_function<void()> call, Clock::duration limit) {
    const auto end = co_await await_blocking_call(runtime, std::move(call), limit);
    switch (end.kind) {
    case BlockingCallEnd::Kind::finished:
        co_return std::move(**outcome);
    case BlockingCallEnd::Kind::failed:
        co_return fail(fmt::format("Secure storage task failed for {}: {}", label, end.failure));
    case BlockingCallEnd::Kind::timed_out:
        break;
    }
    co_return fail(fmt::format("Timed out while accessing secure storage for {}.", label));
}

}  // namespace detail

// Runs one blocking keychain operation (answering a Result) off the async workers and waits at
// most `limit` for it. Answers the operation's own result, or an error naming `label` when the
// limit passed first or the task failed. A timed-out operation still takes effect when it ends;
// only its answer is dropped.
//
// g++ 12 corrupts class-type temporaries that live inside a co_await expression (they are
// relocated bitwise and destroyed twice), so callers build the label and the operation as named
// objects first and pass them in: `co_await run_secure_storage_operation(rt, label,
// std::move(operation))`.
template <class Operation>
boost::asio::awaitable<std::invoke_result_t<std::decay_t<Operation>&>>
run_secure_storage_operation(runtime::Runtime& runtime, std::string_view label,
                             Operation&& operation,
                             Clock::duration limit = kSecureStorageTimeLimit) {
    using Outcome = std::invoke_result_t<std::decay_t<Operation>&>;
    static_assert(std::is_constructible_v<Outcome, std::unexpected<std::string>>,
                  "a keychain operation answers a tarn::Result");

    auto outcome = std::make_shared<std::optional<Outcome>>();
    std::move_only_function<void()> call =
        [outcome, operation = std::forward<Operation>(operation)]() mutable {
            outcome->emplace(operation());
        };
    std::string name(label);
    return detail::finish_secure_storage_operation<Outcome>(
        runtime, std::move(name), std::move(outcome), std::move(call), limit);
}

}  // namespace tarn::platform::keychain
