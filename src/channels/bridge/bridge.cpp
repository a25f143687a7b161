/*
 * Connects, lists, disconnects and logs out chat channels, and forwards outgoing messages,
 * approval requests and typing signals to the adapter registered under a channel id. A connect
 * first runs the disconnect path for its id, then builds the new adapter without holding the
 * registry lock and registers it. The forwarding methods share one lookup helper, which works on a
 * copy of the registered adapter. Disconnect and logout move the entry out under the lock and
 * await on the moved entry, so of two calls racing for one id only one gets it.
 */
#include "channels/bridge/bridge.hpp"

#include <type_traits>

#include <fmt/format.h>

#include "channels/whatsapp_backend/store.hpp"
#include "platform/shell/platform_paths.hpp"

namespace tarn::channels::bridge {

namespace asio = boost::asio;

namespace {

// The status a disconnect announces, and a connect that builds nothing answers.
ChannelStatus disconnected(const std::string& id, const std::string& name,
                           const std::string& platform) {
    return ChannelStatus{id, name, platform, false, std::nullopt, std::nullopt};
}

// Compared byte for byte, so a name in another letter case counts as unknown.
bool is_known_platform(std::string_view platform) {
    return platform == kTelegramPlatform || platform == kDiscordPlatform ||
           platform == kWhatsAppPlatform || platform == kVeskMobilePlatform;
}

} // namespace

// Member order matters: services_ is declared first, so channels_ and inbound_ read the executor
// from the member, not from the moved-from parameter.
ChannelBridge::ChannelBridge(BridgeServices services)
    : services_(std::move(services)), channels_(services_.app.runtime().executor()),
      inbound_(std::make_shared<InboundQueue>(services_.app.runtime().executor())) {}

std::shared_ptr<ChannelBridge> ChannelBridge::create(BridgeServices services) {
    // The constructor is private, which rules out std::make_shared. Owning the object through a
    // shared_ptr at once also makes shared_from_this usable.
    std::shared_ptr<ChannelBridge> bridge(new ChannelBridge(std::move(services)));
    // The bridge travels as a coroutine parameter, which lives in the frame; a lambda capture
    // would die with the temporary lambda while the coroutine still runs. The frame's reference
    // keeps the bridge alive as long as the loop runs.
    bridge->services_.app.runtime().spawn(
        [](std::shared_ptr<ChannelBridge> self) -> asio::awaitable<void> {
            co_await self->process_inbound();
        }(bridge));
    return bridge;
}

asio::awaitable<std::vector<ChannelStatus>> ChannelBridge::list_channels() {
    auto channels = co_await channels_.lock();
    std::vector<ChannelStatus> statuses;
    statuses.reserve(channels->size());
    // Nothing is awaited in this loop and the lock is still held, so the list is one consistent
    // snapshot.
    for (const auto& [id, entry] : *channels) {
        statuses.push_back(entry.status(id));
    }
    co_return statuses;
}

asio::awaitable<std::optional<ChannelStatus>> ChannelBridge::get_channel_status(std::string id) {
    auto channels = co_await channels_.lock();
    const auto found = channels->find(id);
    if (found == channels->end()) {
        co_return std::nullopt;
    }
    co_return found->second.status(id);
}

asio::awaitable<Result<ChannelStatus>> ChannelBridge::connect_channel(ConnectRequest request) {
    std::string id = request.id;
    // Runs before the platform is checked, so a request with an unknown platform still takes down
    // the channel under that id. The result is ignored because a first connect has nothing to
    // remove and gets an error here.
    auto earlier = co_await disconnect_channel(std::move(id));
    (void)earlier;
    if (!is_known_platform(request.platform)) {
        co_return fail(fmt::format("Unknown platform: {}", request.platform));
    }
    // This platform gets no adapter and no registry entry: the answer says connected, but no
    // status event is emitted for it.
    if (request.platform == kVeskMobilePlatform) {
        co_return ChannelStatus{request.id, request.name, request.platform,
                                true,       std::nullopt, std::nullopt};
    }
    AdapterRequest build{request.id, request.name, request.platform, request.token,
                         request.allow_pairing};
    InboundSender inbound = inbound_;
    const AdapterServices adapter_services{services_.app, services_.emit, services_.sync};
    auto built =
        co_await build_channel_adapter(adapter_services, std::move(build), std::move(inbound));
    if (!built) {
        co_return fail(std::move(built.error()));
    }
    // A build can succeed and still yield no adapter; that is answered as disconnected, not as an
    // error, and nothing is registered.
    if (!*built) {
        co_return disconnected(request.id, request.name, request.platform);
    }
    ChannelEntry entry{std::move(**built), request.name, request.platform};
    ChannelStatus status = entry.status(request.id);
    // WhatsApp keeps the value its entry reports; for the others a finished build counts as
    // connected.
    if (request.platform != kWhatsAppPlatform) {
        status.connected = true;
    }
    std::optional<ChannelEntry> replaced;
    {
        auto channels = co_await channels_.lock();
        // try_emplace leaves its argument untouched when the key exists, so entry is still whole
        // and can be moved into the slot below. The old entry is carried out of this scope first,
        // so that its stop is awaited without the lock.
        auto [at, inserted] = channels->try_emplace(request.id, std::move(entry));
        if (!inserted) {
            replaced = std::move(at->second);
            at->second = std::move(entry);
        }
    }
    if (replaced) {
        // A connect of the same id that finished meanwhile: its adapter must not stay up.
        co_await replaced->adapter.stop();
    }
    services_.emit(kChannelStatusEvent, json::write(status));
    co_return status;
}

asio::awaitable<Status> ChannelBridge::logout_whatsapp_channel(std::string id, bool forget) {
    std::optional<ChannelEntry> removed;
    {
        auto channels = co_await channels_.lock();
        // An entry of another platform under this id stays registered and running; the call then
        // deals with the stored session only.
        if (auto found = channels->find(id);
            found != channels->end() && found->second.platform == kWhatsAppPlatform) {
            removed = std::move(found->second);
            channels->erase(found);
        }
    }
    std::optional<Status> logged_out;
    if (removed) {
        // Logout comes before stop because it works through the running client. The channel is
        // stopped and announced as disconnected even when the logout failed.
        logged_out = co_await removed->adapter.log_out();
        co_await removed->adapter.stop();
        services_.emit(kChannelStatusEvent,
                       json::write(disconnected(id, removed->name, removed->platform)));
    }
    // A failed logout returns its error here even with forget, so the delete below is not reached.
    // A successful one without forget is done. Success with forget, or no running client, goes on
    // to the database.
    if (logged_out && (!*logged_out || !forget)) {
        co_return *logged_out;
    }
    auto database = platform::shell::app_database_path(services_.app.paths());
    if (!database) {
        co_return fail(std::move(database.error()));
    }
    // Two statements, not one conditional over two co_awaits: GCC 12 destroys the result of such
    // a conditional twice.
    whatsapp_backend::StoreResult<> cleared;
    if (forget) {
        cleared = co_await whatsapp_backend::delete_channel_session(
            services_.app.runtime(), std::move(*database), services_.sync, std::move(id));
    } else {
        cleared = co_await whatsapp_backend::clear_channel_session(
            services_.app.runtime(), std::move(*database), services_.sync, std::move(id));
    }
    if (!cleared) {
        co_return fail("WhatsApp session store error: " +
                       platform::whatsapp::describe(cleared.error()));
    }
    co_return Status{};
}

asio::awaitable<Status> ChannelBridge::disconnect_channel(std::string id) {
    std::optional<ChannelEntry> removed;
    {
        auto channels = co_await channels_.lock();
        if (auto found = channels->find(id); found != channels->end()) {
            // Once the entry is out, a second disconnect of the id gets the error, even while this
            // adapter is still stopping.
            removed = std::move(found->second);
            channels->erase(found);
        }
    }
    if (!removed) {
        co_return fail(fmt::format("No channel with id: {}", id));
    }
    ChannelEntry& entry = *removed;
    co_await entry.adapter.stop();
    services_.emit(kChannelStatusEvent, json::write(disconnected(id, entry.name, entry.platform)));
    co_return Status{};
}

template <class Outcome, class Call>
asio::awaitable<Outcome> ChannelBridge::with_channel(const std::string& channel_id, Call call) {
    // The copy lives in this frame until the call has finished, so the registry entry may be
    // removed or replaced meanwhile without leaving a dangling reference.
    std::optional<ChannelAdapter> adapter;
    {
        auto channels = co_await channels_.lock();
        if (auto found = channels->find(channel_id); found != channels->end()) {
            adapter = found->second.adapter;
        }
    }
    if (!adapter) {
        std::string error = fmt::format("No connected channel with id {}", channel_id);
        // Chosen at compile time by the error type: sends get a SendFailure flagged not_connected,
        // a typing signal gets the plain text.
        if constexpr (std::is_same_v<typename Outcome::error_type, SendFailure>) {
            co_return std::unexpected(
                SendFailure{.error = std::move(error), .not_connected = true});
        } else {
            co_return std::unexpected(std::move(error));
        }
    }
    co_return co_await call(*adapter);
}

asio::awaitable<SendOutcome> ChannelBridge::send_message_to_channel(std::string channel_id,
                                                                    std::string chat_id,
                                                                    std::string text,
                                                                    PartProgress& progress) {
    // Capturing by reference works because this frame, which owns the strings, stays suspended
    // until the call ends. progress belongs to the caller and must outlive the await.
    co_return co_await with_channel<SendOutcome>(channel_id, [&](const ChannelAdapter& adapter) {
        return adapter.send_message(std::move(chat_id), std::move(text), progress);
    });
}

asio::awaitable<SendOutcome>
ChannelBridge::send_approval_request_to_channel(std::string channel_id, std::string chat_id,
                                                ChannelApprovalRequest request,
                                                PartProgress& progress) {
    co_return co_await with_channel<SendOutcome>(channel_id, [&](const ChannelAdapter& adapter) {
        return adapter.send_approval_request(std::move(chat_id), std::move(request), progress);
    });
}

asio::awaitable<Status> ChannelBridge::send_typing_to_channel(std::string channel_id,
                                                              std::string chat_id) {
    co_return co_await with_channel<Status>(channel_id, [&](const ChannelAdapter& adapter) {
        return adapter.send_typing(std::move(chat_id));
    });
}

} // namespace tarn::channels::bridge
