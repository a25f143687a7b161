#pragma once

#include <memory>

#include <boost/asio/awaitable.hpp>

#include "platform/discord/gateway.hpp"
#include "platform/runtime/runtime.hpp"
#include "platform/runtime/wake_one_notifier.hpp"

namespace tarn::channels::discord {

// Runs the gateway client until its run ends or `shutdown` is notified, whichever comes first
// (both are looked at in a random order), logs how it ended and drops the client.
boost::asio::awaitable<void>
run_gateway_task(platform::runtime::Runtime& runtime,
                 std::shared_ptr<platform::discord::GatewayClient> client,
                 std::shared_ptr<platform::runtime::WakeOneNotifier> shutdown);

} // namespace tarn::channels::discord
