#include "channels/telegram/adapter.hpp"

#include "channels/telegram/polling.hpp"
#include "channels/telegram/send_answer.hpp"
#include "channels/telegram/split.hpp"
#include "channels/telegram/updates.hpp"

namespace tarn::channels::telegram {

namespace asio = boost::asio;

namespace {

// Posts the part with Markdown, and again as plain text when Telegram cannot read it so: stray
// marks ("5*3", "<model_id>", a backtick in a command) are no formatting, and the text must go.
asio::awaitable<Result<BotApiAnswer>> send_part(const BotApi& api, Json& body) {
    body["parse_mode"] = "Markdown";
    auto answer = co_await api.post("sendMessage", body);
    if (!answer || !refuses_markup(*answer)) {
        co_return answer;
    }
    body.erase("parse_mode");
    co_return co_await api.post("sendMessage", body);
}

} // namespace

TelegramAdapter::TelegramAdapter(platform::runtime::Runtime& runtime, std::string base_url,
                                 std::string token)
    : runtime_(runtime),
      api_(std::make_shared<const BotApi>(std::move(base_url), std::move(token))) {}

asio::awaitable<Status> TelegramAdapter::start(std::string channel_id, InboundSender inbound) {
    const BotApi& api = *api_;
    auto answer = co_await api.get("getMe");
    if (!answer) {
        co_return fail("Failed to connect to Telegram: " + answer.error());
    }
    auto decoded = decode_bot_info(*answer);
    if (!decoded) {
        co_return fail("Invalid Telegram response: " + decoded.error());
    }
    if (!decoded->ok) {
        co_return fail(decoded->description.value_or("Unknown error"));
    }
    if (!decoded->result) {
        co_return fail("No bot info returned");
    }
    auto shutdown = std::make_shared<std::atomic<bool>>(false);
    std::string bot_name = display_name(*decoded->result);
    {
        const std::lock_guard lock(mutex_);
        bot_info_ = std::move(decoded->result);
        shutdown_ = shutdown;
    }
    runtime_.spawn(poll_updates(PollingTask{api_, std::move(channel_id), std::move(bot_name),
                                            std::move(inbound), std::move(shutdown), std::nullopt,
                                            std::nullopt}));
    co_return Status{};
}

void TelegramAdapter::stop() {
    std::shared_ptr<std::atomic<bool>> shutdown;
    {
        const std::lock_guard lock(mutex_);
        shutdown = std::move(shutdown_);
    }
    if (shutdown) {
        shutdown->store(true);
    }
}

ChannelStatus TelegramAdapter::status() const {
    ChannelStatus status;
    status.platform = std::string(kTelegramPlatform);
    const std::lock_guard lock(mutex_);
    if (bot_info_) {
        status.connected = true;
        status.bot_name = display_name(*bot_info_);
    }
    return status;
}

asio::awaitable<SendOutcome> TelegramAdapter::send_message(std::string chat_id, std::string text,
                                                           PartProgress& progress) {
    const BotApi& api = *api_;
    const std::string target = api_chat_id(chat_id);
    auto parts = split_message(text, kMaxMessageBytes);
    while (progress.delivered < parts.size()) {
        Json body = Json::object();
        body["chat_id"] = target;
        body["text"] = std::move(parts[progress.delivered]);
        auto answer = co_await send_part(api, body);
        if (!answer) {
            co_return std::unexpected(
                SendFailure{std::string(kSendFailedPrefix) + answer.error(), true});
        }
        if (auto delivered = read_send_answer(*answer); !delivered) {
            co_return delivered;
        }
        progress.advance(parts.size());
    }
    co_return SendOutcome{};
}

asio::awaitable<void> TelegramAdapter::send_typing(std::string chat_id) {
    const BotApi& api = *api_;
    Json body = Json::object();
    body["chat_id"] = api_chat_id(chat_id);
    body["action"] = "typing";
    auto answered = co_await api.post("sendChatAction", body);
    (void)answered;
}

} // namespace tarn::channels::telegram
