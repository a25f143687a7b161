#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "bots/state.hpp"
#include "channels/bridge/adapter.hpp"
#include "channels/bridge/answer_limit.hpp"
#include "channels/inbound_queue.hpp"
#include "channels/types.hpp"
#include "database/write_gate/sync_runtime.hpp"
#include "platform/json/json.hpp"
#include "platform/runtime/async_mutex.hpp"
#include "platform/shell/app.hpp"
#include "platform/sqlite/connection.hpp"
#include "policies/senders/state.hpp"

namespace tarn::channels::bridge {

inline constexpr std::string_view kBotPromptEvent = "tarn:bot-prompt";

using channels::EventSink;

// What the bridge shares with the rest of the backend.
struct BridgeServices {
    platform::shell::AppHandle app;
    EventSink emit;
    std::shared_ptr<bots::BotManager> bots;
    std::shared_ptr<policies::senders::SenderPolicyState> senders;
    std::shared_ptr<database::write_gate::SyncRuntimeState> sync;
};

// The settings of one connect.
struct ConnectRequest {
    std::string id;
    std::string name;
    std::string platform;
    std::optional<std::string> token;
    // Accepted and not used.
    std::optional<std::string> trigger_word;
    bool allow_pairing = true;
};

// The hub of the chat channels: the registry of connected channels with their running adapters,
// and the inbound queue every adapter feeds, emptied by the inbound routing loop. One async lock
// guards the registry; a send takes the adapter's handle under it and calls the adapter after,
// so a send that waits on its platform holds up no other channel and no listing; an adapter
// taken out of the registry is stopped after the lock is released.
class ChannelBridge : public std::enable_shared_from_this<ChannelBridge> {
public:
    using Registry = std::unordered_map<std::string, ChannelEntry>;

    // Creates the bridge and starts its inbound routing loop.
    static std::shared_ptr<ChannelBridge> create(BridgeServices services);

    ChannelBridge(const ChannelBridge&) = delete;
    ChannelBridge& operator=(const ChannelBridge&) = delete;

    // One status per registered channel, in the registry's order.
    boost::asio::awaitable<std::vector<ChannelStatus>> list_channels();

    // The status of the channel registered under exactly this id; none when there is none.
    boost::asio::awaitable<std::optional<ChannelStatus>> get_channel_status(std::string id);

    // Disconnects what stands under the id, builds and starts the new adapter, registers it and
    // announces it; the status has `connected` true for every platform but WhatsApp. Errors:
    // "Unknown platform: {}" and those of build_channel_adapter.
    boost::asio::awaitable<Result<ChannelStatus>> connect_channel(ConnectRequest request);

    // Stops and removes the channel and announces it disconnected. Error: "No channel with id: {}".
    boost::asio::awaitable<Status> disconnect_channel(std::string id);

    // Ends a WhatsApp channel's link for good: its running client logs out and clears the stored
    // session, and the channel is disconnected; without a running client the stored session is
    // cleared from the database. The session row stays, emptied, so the next connect pairs
    // afresh. With `forget` (the connection is being deleted) the row and the session's key in
    // the keychain go as well. Errors: "WhatsApp session store error: {}", where a session that
    // does not open is left as it is.
    boost::asio::awaitable<Status> logout_whatsapp_channel(std::string id, bool forget = false);

    // Through the registered channel's adapter, looked up under the registry's lock and called
    // without it; sends resume after the parts `progress` counts as delivered. Error (besides the
    // adapter's): "No connected channel with id {}", final for sends.
    boost::asio::awaitable<SendOutcome> send_message_to_channel(std::string channel_id,
                                                                std::string chat_id,
                                                                std::string text,
                                                                PartProgress& progress);
    boost::asio::awaitable<SendOutcome>
    send_approval_request_to_channel(std::string channel_id, std::string chat_id,
                                     ChannelApprovalRequest request, PartProgress& progress);
    boost::asio::awaitable<Status> send_typing_to_channel(std::string channel_id,
                                                          std::string chat_id);

    // Where adapters put what they receive.
    const InboundSender& inbound() const { return inbound_; }

private:
    explicit ChannelBridge(BridgeServices services);

    // Registered channel or the forwarding error, under the held lock.
    template <class Outcome, class Call>
    boost::asio::awaitable<Outcome> with_channel(const std::string& channel_id, Call call);

    // The inbound routing loop (routing.cpp).
    boost::asio::awaitable<void> process_inbound();
    boost::asio::awaitable<void> route_message(InboundMessage message);
    // Only someone an agent of the chat listens to gets an answer, and only a few a minute.
    boost::asio::awaitable<void> route_approval_answer(const InboundMessage& message);
    boost::asio::awaitable<void> route_chat_id_question(const InboundMessage& message);
    boost::asio::awaitable<std::string> resolve_channel_id(const InboundMessage& message);

    BridgeServices services_;
    platform::runtime::AsyncMutex<Registry> channels_;
    InboundSender inbound_;
    // The routing loop's own connection for its lookups, opened on first use.
    std::optional<platform::sqlite::Connection> routing_database_;
    ApprovalAnswerLimit approval_answers_;
};

} // namespace tarn::channels::bridge
