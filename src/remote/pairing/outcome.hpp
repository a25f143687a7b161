#pragma once

#include <chrono>
#include <mutex>
#include <optional>

#include <boost/asio/awaitable.hpp>

#include "platform/result.hpp"
#include "platform/runtime/wake_one_notifier.hpp"
#include "remote/pairing/records.hpp"

namespace tarn::remote::pairing {

inline constexpr std::string_view kExpired = "The Trellin connection request expired. Try again.";
inline constexpr std::string_view kCancelled = "The Trellin connection request was cancelled.";

// The one outcome a pairing session can have, and its cancellation. The first delivery wins;
// later ones are refused. Any thread.
class PairingOutcome {
public:
    // False when an outcome was delivered before.
    bool deliver(Result<TrellinPairingGrant> outcome);
    void cancel();

    // The outcome once there is one, kCancelled once cancelled, kExpired after `limit`.
    boost::asio::awaitable<Result<TrellinPairingGrant>> wait(std::chrono::milliseconds limit);

private:
    std::mutex mutex_;
    bool decided_ = false;
    std::optional<Result<TrellinPairingGrant>> outcome_;
    bool cancelled_ = false;
    platform::runtime::WakeOneNotifier wake_;
};

} // namespace tarn::remote::pairing
