/*
 * Hides three chat platforms behind one adapter type and builds the right one from a connect
 * request. The platform word selects a builder, which checks what its platform needs, starts the
 * adapter and wraps it in ChannelAdapter. The later calls go through the variant: operations with
 * the same shape on every platform use on_platform, and the others test for the alternative they
 * need. ChannelEntry then puts its own name and the registry's id on the status.
 */
#include "channels/bridge/adapter.hpp"

#include <algorithm>
#include <cctype>

#include "channels/bridge/prompt.hpp"
#include "channels/whatsapp_backend/store.hpp"
#include "platform/log/logger.hpp"
#include "platform/shell/platform_paths.hpp"
#include "platform/whatsapp/sidecar_client.hpp"
#include "product/endpoints.hpp"

namespace tarn::channels::bridge {

namespace asio = boost::asio;

namespace {

constexpr std::string_view kLogTarget = "vesk_tarn_lib::channels::bridge::adapter";

using Built = Result<std::optional<ChannelAdapter>>;

// The token becomes part of every request path, so only the characters of real tokens pass.
bool is_plain_telegram_token(std::string_view token) {
    // An empty token fails too. The cast matters because isalnum is undefined for the negative
    // values a plain char can hold.
    return !token.empty() && std::ranges::all_of(token, [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == ':' || c == '_' || c == '-';
    });
}

// Runs `visit` on the platform adapter; every alternative offers the same operations.
template <class Variant, class Visitor> auto on_platform(Variant& platform, Visitor visit) {
    // The visitor gets the adapter itself, not the shared pointer, and must return the same type
    // for all three alternatives.
    return std::visit([&](const auto& adapter) { return visit(*adapter); }, platform);
}

asio::awaitable<Built> build_telegram(platform::runtime::Runtime& runtime, AdapterRequest request,
                                      InboundSender inbound) {
    if (!request.token) {
        co_return fail("Telegram requires a bot token");
    }
    // Has to run before the constructor below, which takes the token over for use in request
    // paths.
    if (!is_plain_telegram_token(*request.token)) {
        co_return fail("Telegram bot tokens hold only letters, digits, ':', '_' and '-'");
    }
    auto adapter = std::make_shared<telegram::TelegramAdapter>(
        runtime, product::endpoint_url(product::kTelegramBotApi), std::move(*request.token));
    auto started = co_await adapter->start(std::move(request.id), std::move(inbound));
    // On failure the only reference to the new adapter goes away with this coroutine, so the
    // caller gets the error and no half-started adapter.
    if (!started) {
        co_return fail(std::move(started.error()));
    }
    co_return ChannelAdapter(std::move(adapter));
}

asio::awaitable<Built> build_discord(platform::runtime::Runtime& runtime, AdapterRequest request,
                                     InboundSender inbound) {
    if (!request.token) {
        co_return fail("Discord requires a bot token");
    }
    // Unlike Telegram, the token is handed to start and not to the constructor.
    auto adapter = std::make_shared<discord::DiscordAdapter>(
        runtime, product::endpoint_url(product::kDiscordApi));
    auto started =
        co_await adapter->start(std::move(*request.token), std::move(request.id), inbound);
    if (!started) {
        co_return fail(std::move(started.error()));
    }
    co_return ChannelAdapter(std::move(adapter));
}

// A channel that may not pair starts only on a paired session; the token is not used.
asio::awaitable<Built> build_whatsapp(const AdapterServices& services, AdapterRequest request,
                                      InboundSender inbound) {
    // Resolved first because both the pairing check and the adapter need the path; it is moved
    // away only in the last step.
    auto database = platform::shell::app_database_path(services.app.paths());
    if (!database) {
        co_return fail(std::move(database.error()));
    }
    auto& runtime = services.app.runtime();
    // When pairing is allowed the store is not consulted, so a channel without a session can start
    // and pair.
    if (!request.allow_pairing) {
        auto paired = co_await whatsapp_backend::has_paired_session(runtime, *database,
                                                                    services.sync, request.id);
        // Three outcomes: a store that can't be read is an error, a readable store without a
        // session ends with an empty result, and a paired session carries on below.
        if (!paired) {
            co_return fail("WhatsApp session store error: " +
                           platform::whatsapp::describe(paired.error()));
        }
        if (!*paired) {
            TARN_LOG_INFO(kLogTarget, "[whatsapp] skipping auto-reconnect for unpaired channel {}",
                          request.id);
            // An empty optional is a success without an adapter, so callers must test for it
            // separately from the error.
            co_return std::nullopt;
        }
    }
    // A client library registered in the app state takes precedence; the sidecar one is made only
    // when none is registered.
    auto library = services.app.state<platform::whatsapp::ClientLibrary>();
    auto adapter = std::make_shared<whatsapp::WhatsAppAdapter>(
        runtime, library ? std::move(library) : platform::whatsapp::sidecar_client_library(runtime));
    // Nothing is awaited or checked here, unlike in the other two builders, so an adapter is
    // returned even if its connection is not up yet.
    adapter->start({services.emit, std::move(*database), services.sync, std::move(request.id),
                    std::move(request.name), std::move(inbound)});
    co_return ChannelAdapter(std::move(adapter));
}

} // namespace

ChannelStatus ChannelAdapter::status() const {
    return on_platform(platform_, [](const auto& adapter) { return adapter.status(); });
}

asio::awaitable<void> ChannelAdapter::stop() const {
    // Not done through on_platform because Telegram's stop is a plain call, while the other two
    // have to be awaited.
    if (const auto* discord = std::get_if<std::shared_ptr<discord::DiscordAdapter>>(&platform_)) {
        co_await (*discord)->stop();
    } else if (const auto* whatsapp =
                   std::get_if<std::shared_ptr<whatsapp::WhatsAppAdapter>>(&platform_)) {
        co_await (*whatsapp)->stop();
    } else {
        // Telegram is the only alternative left at this point. A fourth one added to the variant
        // without its own branch would make std::get throw.
        std::get<std::shared_ptr<telegram::TelegramAdapter>>(platform_)->stop();
    }
}

asio::awaitable<std::optional<Status>> ChannelAdapter::log_out() const {
    const auto* whatsapp = std::get_if<std::shared_ptr<whatsapp::WhatsAppAdapter>>(&platform_);
    // Null both for another platform and for a WhatsApp adapter with no running client; the caller
    // gets the same empty result for either. A value means that a logout was tried, and the inner
    // Status tells how it went.
    auto client = whatsapp ? (*whatsapp)->slots()->client.get() : nullptr;
    if (!client) {
        co_return std::nullopt;
    }
    co_return co_await client->logout();
}

asio::awaitable<SendOutcome> ChannelAdapter::send_message(std::string chat_id, std::string text,
                                                          PartProgress& progress) const {
    // The lambda is not a coroutine itself: it only starts the adapter's call and returns the
    // awaitable, which is awaited out here while the moved arguments' source is still alive.
    co_return co_await on_platform(platform_, [&](auto& adapter) {
        return adapter.send_message(std::move(chat_id), std::move(text), progress);
    });
}

asio::awaitable<SendOutcome> ChannelAdapter::send_approval_request(std::string chat_id,
                                                                   ChannelApprovalRequest request,
                                                                   PartProgress& progress) const {
    if (const auto* discord = std::get_if<std::shared_ptr<discord::DiscordAdapter>>(&platform_)) {
        co_return co_await (*discord)->send_approval_request(std::move(chat_id),
                                                             std::move(request));
    }
    // Without buttons the question is ordinary text, so it takes the send_message path and its
    // parts are counted in `progress` like those of any other message.
    std::string text = format_approval_request_text(request);
    co_return co_await send_message(std::move(chat_id), std::move(text), progress);
}

asio::awaitable<Status> ChannelAdapter::send_typing(std::string chat_id) const {
    // Only Discord's result is passed on. Telegram's call is awaited without looking at a result,
    // and WhatsApp sends nothing, so both report success.
    if (const auto* discord = std::get_if<std::shared_ptr<discord::DiscordAdapter>>(&platform_)) {
        co_return co_await (*discord)->send_typing(std::move(chat_id));
    }
    if (const auto* telegram =
            std::get_if<std::shared_ptr<telegram::TelegramAdapter>>(&platform_)) {
        co_await (*telegram)->send_typing(std::move(chat_id));
    }
    co_return Status{};
}

ChannelStatus ChannelEntry::status(const std::string& id) const {
    // The id and name are overwritten after the adapter has reported; everything else stays as it
    // gave it.
    ChannelStatus status = adapter.status();
    status.id = id;
    status.name = name;
    return status;
}

// `services` is held by reference across the awaits, so the caller must keep it alive until the
// result arrives.
asio::awaitable<Built> build_channel_adapter(const AdapterServices& services,
                                             AdapterRequest request, InboundSender inbound) {
    if (request.platform == kTelegramPlatform) {
        co_return co_await build_telegram(services.app.runtime(), std::move(request),
                                          std::move(inbound));
    }
    if (request.platform == kDiscordPlatform) {
        co_return co_await build_discord(services.app.runtime(), std::move(request),
                                         std::move(inbound));
    }
    // Any platform word other than the two tested above lands here, so callers must pass a known
    // one.
    co_return co_await build_whatsapp(services, std::move(request), std::move(inbound));
}

} // namespace tarn::channels::bridge
