#include "platform/whatsapp/sidecar_client.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <chrono>
#include <map>
#include <mutex>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <fmt/format.h>

#include "platform/json/strict_parse.hpp"
#include "platform/log/line_budget.hpp"
#include "platform/log/logger.hpp"
#include "platform/process/interactive_child.hpp"
#include "platform/random/uuid.hpp"
#include "platform/runtime/async_mutex.hpp"
#include "platform/runtime/sleep.hpp"
#include "platform/text/ascii.hpp"
#include "platform/whatsapp/sidecar_launch.hpp"
#include "platform/whatsapp/sidecar_store.hpp"

namespace tarn::platform::whatsapp {

namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

constexpr std::string_view kLogTarget = "vesk_tarn_lib::platform::whatsapp::sidecar";
// The pause before the next start after the sidecar ended on its own, by crashes in a row.
constexpr std::array kRestartPauses{1s, 2s, 5s, 10s, 30s};
// A sidecar that ran this long before it ended starts the pauses over.
constexpr auto kSteadyRun = 60s;
// A sidecar that ends this soon after its start, this many times in a row, is not started again:
// it cannot run here (a missing module, a broken install) and says why on its error stream.
constexpr auto kQuickExit = 10s;
constexpr std::size_t kQuickExitsBeforeGivingUp = 3;
// What the sidecar's streams may put into the log.
constexpr std::size_t kLoggedLines = 30;
constexpr auto kLoggedLinesPeriod = 60s;
constexpr std::size_t kLoggedLineBytes = 1000;
// QR codes closer together than this reach the window as one, the latest.
constexpr auto kQrQuiet = 1s;
constexpr auto kSendLimit = 60s;
// How long the library may take to tell the account the device leaves.
constexpr auto kLogoutLimit = 30s;

using SendReply = asio::experimental::concurrent_channel<void(boost::system::error_code, Status)>;

// One started sidecar: its pipes, its pid, and a lock so whole lines are written.
struct Sidecar {
    Sidecar(asio::any_io_executor executor, process::InteractiveChild child)
        : pid(child.pid), input(executor, child.input), output(executor, child.output),
          errors(executor, child.error), writing(executor) {}

    pid_t pid;
    asio::posix::stream_descriptor input;
    asio::posix::stream_descriptor output;
    asio::posix::stream_descriptor errors;
    runtime::AsyncMutex<bool> writing;
    // The sidecar's own account of why it stops: the last error line of its error stream.
    std::string last_words;
};

// A line of the error stream that says why the program stops ("Error: Cannot find module …").
bool is_error_line(std::string_view line) {
    const auto colon = line.find(": ");
    return colon != std::string_view::npos && line.substr(0, colon).ends_with("Error");
}

asio::awaitable<Status> write_line(Sidecar& sidecar, const Json& record) {
    const std::string line = to_json_text(record) + "\n";
    auto guard = co_await sidecar.writing.lock();
    auto [error, written] = co_await asio::async_write(sidecar.input, asio::buffer(line),
                                                       asio::as_tuple(asio::use_awaitable));
    if (error) {
        co_return fail(fmt::format("the WhatsApp sidecar does not read: {}", error.message()));
    }
    co_return Status{};
}

const Json& field(const Json& object, const char* key) {
    static const Json missing;
    auto found = object.find(key);
    return found == object.end() ? missing : *found;
}

std::string text_field(const Json& object, const char* key) {
    const Json& value = field(object, key);
    return value.is_string() ? value.get<std::string>() : std::string();
}

std::optional<Event> chat_message(const Json& line) {
    auto chat = parse_jid(text_field(line, "chat"));
    auto sender = parse_jid(text_field(line, "sender"));
    if (!chat || !sender) {
        TARN_LOG_WARN(kLogTarget, "[whatsapp] dropped a message with a bad address: {}",
                      chat ? sender.error() : chat.error());
        return std::nullopt;
    }
    ChatMessage message;
    message.content.conversation = text_field(line, "text");
    message.chat = std::move(*chat);
    message.sender = std::move(*sender);
    message.from_me = field(line, "from_me") == true;
    message.id = text_field(line, "id");
    message.push_name = text_field(line, "push_name");
    return message;
}

// What a line of the sidecar says happened, when it is an event the client reports.
std::optional<Event> event_of(const std::string& type, const Json& line) {
    if (type == "connection") {
        const std::string state = text_field(line, "state");
        if (state == "open") {
            return Connected{};
        }
        if (state == "close") {
            if (field(line, "logged_out") == true) {
                return LoggedOut{};
            }
            TARN_LOG_WARN(kLogTarget, "[whatsapp] connection closed: {}",
                          text_field(line, "error"));
            return Disconnected{};
        }
        return OtherEvent{"connecting"};
    }
    if (type == "qr") {
        return PairingQrCode{text_field(line, "code")};
    }
    if (type == "pairing_code") {
        return PairingCode{text_field(line, "code")};
    }
    if (type == "message") {
        return chat_message(line);
    }
    if (type == "receipt") {
        return OtherEvent{"receipt"};
    }
    return std::nullopt;
}

// Built outside the coroutines: g++ 12 cannot keep brace-initialised records in their frames.
Json send_command(std::uint64_t id, const Jid& to, const std::string& message_id,
                  const std::string& text) {
    return Json{{"type", "send"},
                {"request_id", id},
                {"to", to_string(to)},
                {"message_id", message_id},
                {"text", text}};
}

Json logout_command() {
    return Json{{"type", "logout"}};
}

Json logged_out_refusal() {
    return Json{{"error", "the device was logged out"}};
}

Json start_command(const std::string& websocket_url) {
    Json start{{"type", "start"}, {"channel_id", "whatsapp"}};
    if (!websocket_url.empty()) {
        start["ws_url"] = websocket_url;
    }
    return start;
}

class SidecarClient;

class SidecarRun final : public RunHandle {
public:
    explicit SidecarRun(std::weak_ptr<SidecarClient> client) : client_(std::move(client)) {}
    void abort() override;

private:
    std::weak_ptr<SidecarClient> client_;
};

class SidecarClient final : public Client, public std::enable_shared_from_this<SidecarClient> {
public:
    SidecarClient(runtime::Runtime& runtime, ClientParts parts, process::HostCommand command,
                  DeviceSnapshot device, std::chrono::seconds first_qr_limit)
        : runtime_(runtime), strand_(asio::make_strand(runtime.executor())),
          parts_(std::move(parts)), command_(std::move(command)), first_qr_limit_(first_qr_limit),
          device_(std::move(device)) {}

    Result<std::shared_ptr<RunHandle>> run() override {
        auto started = start_sidecar();
        if (!started) {
            return fail(std::move(started.error()));
        }
        runtime_.spawn(strand_, supervise(std::move(*started)));
        return std::make_shared<SidecarRun>(weak_from_this());
    }

    asio::awaitable<StoreResult<>> flush_persisted() override {
        // Every change is written to the store as the sidecar hands it over.
        co_return StoreResult<>{};
    }

    DeviceSnapshot device_snapshot() const override {
        const std::lock_guard lock(mutex_);
        return device_;
    }

    std::string generate_message_id() override {
        std::string hex;
        for (const char letter : random::new_uuid_v4()) {
            if (letter != '-') {
                hex.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(letter))));
            }
        }
        return "3EB0" + hex.substr(0, 18);
    }

    asio::awaitable<Status> send_text(Jid to, std::string message_id, std::string text) override {
        auto sidecar = current();
        if (!sidecar) {
            co_return fail("the WhatsApp sidecar is not running");
        }
        auto reply = std::make_shared<SendReply>(runtime_.executor(), 1);
        std::uint64_t id = 0;
        {
            const std::lock_guard lock(mutex_);
            id = next_send_++;
            sends_.emplace(id, reply);
        }
        const Json command = send_command(id, to, message_id, text);
        auto written = co_await write_line(*sidecar, command);
        if (!written) {
            forget_send(id);
            co_return written;
        }
        asio::steady_timer limit(runtime_.executor(), kSendLimit);
        limit.async_wait([reply](boost::system::error_code error) {
            if (!error) {
                reply->try_send(boost::system::error_code{}, fail("no answer from WhatsApp"));
            }
        });
        auto [error, sent] = co_await reply->async_receive(asio::as_tuple(asio::use_awaitable));
        limit.cancel();
        forget_send(id);
        co_return error ? fail(error.message()) : sent;
    }

    asio::awaitable<Status> logout() override {
        if (auto sidecar = current()) {
            auto reply = std::make_shared<SendReply>(runtime_.executor(), 1);
            {
                const std::lock_guard lock(mutex_);
                logouts_.push_back(reply);
            }
            const Json command = logout_command();
            if (auto written = co_await write_line(*sidecar, command); written) {
                asio::steady_timer limit(runtime_.executor(), kLogoutLimit);
                limit.async_wait([reply](boost::system::error_code error) {
                    if (!error) {
                        reply->try_send(boost::system::error_code{},
                                        fail("no answer from WhatsApp"));
                    }
                });
                auto [error, answered] =
                    co_await reply->async_receive(asio::as_tuple(asio::use_awaitable));
                limit.cancel();
                if (!error && !answered) {
                    TARN_LOG_WARN(kLogTarget, "[whatsapp] logout: {}", answered.error());
                }
            }
        }
        co_return co_await forget_session();
    }

    void abort() {
        std::shared_ptr<Sidecar> sidecar;
        {
            const std::lock_guard lock(mutex_);
            aborted_ = true;
            sidecar = sidecar_;
        }
        if (sidecar) {
            process::end_process_group(sidecar->pid);
        }
    }

private:
    std::shared_ptr<Sidecar> current() const {
        const std::lock_guard lock(mutex_);
        return sidecar_;
    }

    // The session is over: cleared in the store, and nothing the sidecar still hands over is
    // stored again.
    asio::awaitable<Status> forget_session() {
        {
            const std::lock_guard lock(mutex_);
            logged_out_ = true;
            device_ = {};
        }
        auto cleared = co_await parts_.store->clear();
        if (!cleared) {
            co_return fail("WhatsApp session store error: " + describe(cleared.error()));
        }
        co_return Status{};
    }

    bool logged_out() const {
        const std::lock_guard lock(mutex_);
        return logged_out_;
    }

    void settle_logouts() {
        const std::lock_guard lock(mutex_);
        for (auto& reply : logouts_) {
            reply->try_send(boost::system::error_code{}, Status{});
        }
        logouts_.clear();
    }

    void forget_send(std::uint64_t id) {
        const std::lock_guard lock(mutex_);
        sends_.erase(id);
    }

    Result<std::shared_ptr<Sidecar>> start_sidecar() {
        auto child = process::spawn_interactive(command_);
        if (!child) {
            return fail(
                fmt::format("the WhatsApp sidecar could not be started: {}", child.error()));
        }
        auto sidecar = std::make_shared<Sidecar>(strand_, *child);
        const std::lock_guard lock(mutex_);
        if (aborted_) {
            process::end_process_group(sidecar->pid);
        }
        sidecar_ = sidecar;
        return sidecar;
    }

    // Runs the sidecar until the run is aborted, starting it again each time it ends on its own,
    // until it keeps ending at once: then the channel is told why and it stays stopped.
    asio::awaitable<void> supervise(std::shared_ptr<Sidecar> sidecar) {
        using namespace asio::experimental::awaitable_operators;
        auto self = shared_from_this();
        std::size_t crashes = 0;
        std::size_t quick_exits = 0;
        while (true) {
            const auto began = std::chrono::steady_clock::now();
            auto serving = serve_until_end(sidecar);
            auto reading = log_errors(sidecar);
            auto both = std::move(serving) && std::move(reading);
            co_await std::move(both);
            const pid_t pid = sidecar->pid;
            co_await runtime_.run_blocking([&pid] { return process::reap(pid); });
            fail_sends("the WhatsApp sidecar ended");
            settle_logouts();
            if (current_aborted()) {
                co_return;
            }
            const auto ran = std::chrono::steady_clock::now() - began;
            if (ran >= kSteadyRun) {
                crashes = 0;
            }
            quick_exits = ran < kQuickExit ? quick_exits + 1 : 0;
            if (quick_exits >= kQuickExitsBeforeGivingUp) {
                give_up(sidecar->last_words.empty()
                            ? fmt::format("it ended right after its start {} times in a row",
                                          quick_exits)
                            : sidecar->last_words);
                co_return;
            }
            deliver(Disconnected{});
            std::shared_ptr<Sidecar> next;
            while (!next) {
                const auto pause = kRestartPauses[std::min(crashes, kRestartPauses.size() - 1)];
                ++crashes;
                TARN_LOG_WARN(kLogTarget, "[whatsapp] the sidecar ended; starting it again in {} s",
                              std::chrono::duration_cast<std::chrono::seconds>(pause).count());
                co_await runtime::sleep_for(pause);
                if (current_aborted()) {
                    co_return;
                }
                auto restarted = start_sidecar();
                if (!restarted) {
                    TARN_LOG_ERROR(kLogTarget, "[whatsapp] {}", restarted.error());
                    if (++quick_exits >= kQuickExitsBeforeGivingUp) {
                        give_up(restarted.error());
                        co_return;
                    }
                    continue;
                }
                next = std::move(*restarted);
            }
            sidecar = std::move(next);
        }
    }

    void give_up(const std::string& why) {
        TARN_LOG_ERROR(kLogTarget, "[whatsapp] the sidecar is not started again: {}", why);
        deliver(SidecarFailed{"The WhatsApp sidecar stopped: " + why});
    }

    // Serves the sidecar until its output ends, then ends what is left of it.
    asio::awaitable<void> serve_until_end(std::shared_ptr<Sidecar> sidecar) {
        co_await serve(*sidecar);
        disarm_qr_deadline();
        {
            // Out of abort's reach before it is collected, so that no later process that gets
            // its pid is ever killed.
            const std::lock_guard lock(mutex_);
            sidecar_.reset();
        }
        process::end_process_group(sidecar->pid);
    }

    // Until a first QR code or the connection: a sidecar that stays silent is reported.
    void arm_qr_deadline() {
        if (device_snapshot().phone_number) {
            return;
        }
        auto timer = std::make_shared<asio::steady_timer>(strand_, first_qr_limit_);
        qr_deadline_ = timer;
        timer->async_wait([weak = weak_from_this(), timer](boost::system::error_code error) {
            auto self = weak.lock();
            if (error || !self || self->qr_deadline_ != timer) {
                return;
            }
            self->qr_deadline_.reset();
            const std::string why = fmt::format(
                "WhatsApp sent no QR code within {} seconds. Check the internet connection and "
                "try again.",
                self->first_qr_limit_.count());
            TARN_LOG_WARN(kLogTarget, "[whatsapp] {}", why);
            self->deliver(SidecarFailed{why});
        });
    }

    void disarm_qr_deadline() {
        if (auto timer = std::exchange(qr_deadline_, nullptr)) {
            timer->cancel();
        }
    }

    // The latest QR code, at most one each kQrQuiet.
    void offer_qr(std::string code) {
        latest_qr_ = std::move(code);
        if (qr_timer_) {
            return;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now - last_qr_at_ >= kQrQuiet) {
            deliver_latest_qr();
            return;
        }
        auto timer = std::make_shared<asio::steady_timer>(strand_, last_qr_at_ + kQrQuiet);
        qr_timer_ = timer;
        timer->async_wait([weak = weak_from_this(), timer](boost::system::error_code error) {
            auto self = weak.lock();
            if (error || !self || self->qr_timer_ != timer) {
                return;
            }
            self->qr_timer_.reset();
            self->deliver_latest_qr();
        });
    }

    void deliver_latest_qr() {
        last_qr_at_ = std::chrono::steady_clock::now();
        deliver(PairingQrCode{latest_qr_});
    }

    // A QR code still held back is stale once the phone has answered.
    void drop_waiting_qr() {
        if (auto timer = std::exchange(qr_timer_, nullptr)) {
            timer->cancel();
        }
    }

    // What the sidecar says or makes happen, into the log within its budget.
    void log_from_sidecar(std::string_view what) {
        if (auto admitted = log_budget_.admit(what, std::chrono::steady_clock::now())) {
            TARN_LOG_WARN(kLogTarget, "[whatsapp] sidecar: {}", *admitted);
        }
    }

    bool current_aborted() const {
        const std::lock_guard lock(mutex_);
        return aborted_;
    }

    void fail_sends(const std::string& why) {
        const std::lock_guard lock(mutex_);
        for (auto& [id, reply] : sends_) {
            reply->try_send(boost::system::error_code{}, fail(why));
        }
    }

    void deliver(Event event) {
        if (parts_.handler) {
            runtime_.spawn(parts_.handler(std::move(event), shared_from_this()));
        }
    }

    // Starts the sidecar's session and answers its lines until its output ends.
    asio::awaitable<void> serve(Sidecar& sidecar) {
        const Json start = start_command(parts_.transport.websocket_url);
        if (auto written = co_await write_line(sidecar, start); !written) {
            TARN_LOG_ERROR(kLogTarget, "[whatsapp] {}", written.error());
            co_return;
        }
        arm_qr_deadline();
        std::string buffer;
        bool skipping = false;
        while (true) {
            auto [error, length] = co_await asio::async_read_until(
                sidecar.output, asio::dynamic_buffer(buffer, kSidecarLineLimit), '\n',
                asio::as_tuple(asio::use_awaitable));
            if (error == asio::error::not_found) {
                if (!skipping) {
                    log_from_sidecar(
                        fmt::format("dropped a line longer than {} MiB", kSidecarLineLimit >> 20));
                }
                buffer.clear();
                skipping = true;
                continue;
            }
            if (error) {
                co_return;
            }
            std::string line = buffer.substr(0, length);
            buffer.erase(0, length);
            if (std::exchange(skipping, false)) {
                continue;
            }
            co_await take_line(sidecar, line);
        }
    }

    asio::awaitable<void> take_line(Sidecar& sidecar, std::string_view line) {
        line = text::trim(line);
        if (line.empty()) {
            co_return;
        }
        auto parsed = json::parse_bounded(line, {kSidecarLineLimit});
        if (!parsed || !parsed->is_object() || !field(*parsed, "type").is_string()) {
            log_from_sidecar("dropped a line that is not a record: " + std::string(line));
            co_return;
        }
        const Json& record = *parsed;
        const std::string type = text_field(record, "type");
        if (type == "request") {
            const std::string op = text_field(record, "op");
            Json reply;
            if (logged_out() && (op == "save_creds" || op == "set")) {
                reply = logged_out_refusal();
            } else {
                reply = co_await answer_store_request(*parts_.store, record);
            }
            reply["type"] = "reply";
            reply["id"] = field(record, "id");
            if (op == "save_creds") {
                if (reply.contains("error")) {
                    log_from_sidecar("its credentials were not saved: " +
                                     text_field(reply, "error"));
                } else {
                    co_await remember_device();
                }
            }
            if (auto written = co_await write_line(sidecar, reply); !written) {
                TARN_LOG_WARN(kLogTarget, "[whatsapp] {}", written.error());
            }
            co_return;
        }
        if (type == "sent") {
            settle_send(record);
            co_return;
        }
        if (type == "error") {
            log_from_sidecar(text_field(record, "error"));
            co_return;
        }
        if (type == "logged_out") {
            settle_logouts();
            co_return;
        }
        auto event = event_of(type, record);
        if (event && std::holds_alternative<LoggedOut>(*event)) {
            if (auto forgotten = co_await forget_session(); !forgotten) {
                TARN_LOG_WARN(kLogTarget, "[whatsapp] {}", forgotten.error());
            }
        }
        if (!event) {
            co_return;
        }
        if (std::holds_alternative<PairingQrCode>(*event)) {
            disarm_qr_deadline();
            offer_qr(std::move(std::get<PairingQrCode>(*event).code));
            co_return;
        }
        if (std::holds_alternative<Connected>(*event) ||
            std::holds_alternative<PairingCode>(*event) ||
            std::holds_alternative<LoggedOut>(*event)) {
            disarm_qr_deadline();
            drop_waiting_qr();
        }
        if (std::holds_alternative<ChatMessage>(*event)) {
            // The next line waits for the handler: a receiver that is held holds the sidecar's
            // output back, and messages reach it in the order they came.
            if (parts_.handler) {
                co_await parts_.handler(std::move(*event), shared_from_this());
            }
            co_return;
        }
        deliver(std::move(*event));
    }

    asio::awaitable<void> remember_device() {
        const auto device = co_await parts_.store->load();
        const std::lock_guard lock(mutex_);
        device_ = device ? DeviceSnapshot{device->phone_number, device->lid} : DeviceSnapshot{};
    }

    void settle_send(const Json& record) {
        const Json& id = field(record, "request_id");
        if (!id.is_number_unsigned()) {
            return;
        }
        const std::lock_guard lock(mutex_);
        auto found = sends_.find(id.get<std::uint64_t>());
        if (found == sends_.end()) {
            return;
        }
        const std::string error = text_field(record, "error");
        found->second->try_send(boost::system::error_code{},
                                error.empty() ? Status{} : Status(fail(error)));
    }

    // The sidecar's own words, a line at a time into the log within its budget, so it never waits
    // on a full pipe; the last error line is kept as its account of why it stops.
    asio::awaitable<void> log_errors(std::shared_ptr<Sidecar> sidecar) {
        std::string buffer;
        while (true) {
            auto [error, length] = co_await asio::async_read_until(
                sidecar->errors, asio::dynamic_buffer(buffer, 64u << 10), '\n',
                asio::as_tuple(asio::use_awaitable));
            if (error == asio::error::not_found) {
                buffer.clear();
                continue;
            }
            if (error) {
                co_return;
            }
            const std::string_view line = text::trim(std::string_view(buffer).substr(0, length));
            if (is_error_line(line)) {
                sidecar->last_words = std::string(line.substr(0, kLoggedLineBytes));
            }
            log_from_sidecar(line);
            buffer.erase(0, length);
        }
    }

    runtime::Runtime& runtime_;
    asio::strand<asio::any_io_executor> strand_;
    ClientParts parts_;
    process::HostCommand command_;
    std::chrono::seconds first_qr_limit_;
    // Touched on the strand only.
    log::LineBudget log_budget_{kLoggedLines, kLoggedLinesPeriod, kLoggedLineBytes};
    std::shared_ptr<asio::steady_timer> qr_deadline_;
    std::shared_ptr<asio::steady_timer> qr_timer_;
    std::string latest_qr_;
    std::chrono::steady_clock::time_point last_qr_at_{};
    mutable std::mutex mutex_;
    DeviceSnapshot device_;
    std::shared_ptr<Sidecar> sidecar_;
    bool aborted_ = false;
    bool logged_out_ = false;
    std::uint64_t next_send_ = 1;
    std::map<std::uint64_t, std::shared_ptr<SendReply>> sends_;
    std::vector<std::shared_ptr<SendReply>> logouts_;
};

void SidecarRun::abort() {
    if (auto client = client_.lock()) {
        client->abort();
    }
}

class SidecarLibrary final : public ClientLibrary {
public:
    SidecarLibrary(runtime::Runtime& runtime, SidecarProgram program)
        : runtime_(runtime), program_(std::move(program)) {}

    asio::awaitable<Result<std::shared_ptr<Client>>> build(ClientParts parts) override {
        const SidecarProgram& program = program_;
        auto command =
            co_await runtime_.run_blocking([&program] { return sidecar_command(program); });
        if (!command) {
            co_return fail(std::move(command.error()));
        }
        if (!parts.store) {
            co_return fail("the client has no store");
        }
        const auto device = co_await parts.store->load();
        DeviceSnapshot snapshot;
        if (device) {
            snapshot = {device->phone_number, device->lid};
        }
        co_return std::make_shared<SidecarClient>(runtime_, std::move(parts), std::move(*command),
                                                  std::move(snapshot), program_.first_qr_limit);
    }

private:
    runtime::Runtime& runtime_;
    SidecarProgram program_;
};

} // namespace

std::shared_ptr<ClientLibrary> sidecar_client_library(runtime::Runtime& runtime,
                                                      SidecarProgram program) {
    return std::make_shared<SidecarLibrary>(runtime, std::move(program));
}

} // namespace tarn::platform::whatsapp
