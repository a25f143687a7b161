#include "channels/setup.hpp"

#include "channels/bridge/bridge.hpp"
#include "channels/outbox/processor.hpp"

namespace tarn::channels {

void start_channels(const platform::shell::AppHandle& app,
                    const std::shared_ptr<database::write_gate::SyncRuntimeState>& sync) {
    auto bots = app.state<bots::BotManager>();
    auto emit = [app](std::string_view event, const Json& payload) { app.emit(event, payload); };
    auto bridge = bridge::ChannelBridge::create(
        {app, std::move(emit), bots, app.state<policies::senders::SenderPolicyState>(), sync});
    app.manage(bridge);
    outbox::spawn_processor(app, std::move(bots), std::move(bridge), sync);
}

} // namespace tarn::channels
