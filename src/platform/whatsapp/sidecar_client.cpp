#include "platform/whatsapp/sidecar_client.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <chrono>
#include <map>
#include <mutex>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <fmt/format.h>

#include "platform/json/strict_parse.hpp"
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
};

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
                  DeviceSnapshot device)
        : runtime_(runtime), strand_(asio::make_strand(runtime.executor())),
          parts_(std::move(parts)), command_(std::move(command)), device_(std::move(device)) {}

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

    // Runs the sidecar until the run is aborted, starting it again each time it ends on its own.
    asio::awaitable<void> supervise(std::shared_ptr<Sidecar> sidecar) {
        auto self = shared_from_this();
        std::size_t crashes = 0;
        while (true) {
            const auto began = std::chrono::steady_clock::now();
            runtime_.spawn(strand_, log_errors(sidecar));
            co_await serve(*sidecar);
            {
                // Out of abort's reach before it is collected, so that no later process that
                // gets its pid is ever killed.
                const std::lock_guard lock(mutex_);
                sidecar_.reset();
            }
            const pid_t pid = sidecar->pid;
            process::end_process_group(pid);
            co_await runtime_.run_blocking([&pid] { return process::reap(pid); });
            fail_sends("the WhatsApp sidecar ended");
            settle_logouts();
            if (current_aborted()) {
                co_return;
            }
            if (std::chrono::steady_clock::now() - began >= kSteadyRun) {
                crashes = 0;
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
                    continue;
                }
                next = std::move(*restarted);
            }
            sidecar = std::move(next);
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
        std::string buffer;
        bool skipping = false;
        while (true) {
            auto [error, length] = co_await asio::async_read_until(
                sidecar.output, asio::dynamic_buffer(buffer, kSidecarLineLimit), '\n',
                asio::as_tuple(asio::use_awaitable));
            if (error == asio::error::not_found) {
                if (!skipping) {
                    TARN_LOG_WARN(kLogTarget,
                                  "[whatsapp] dropped a sidecar line longer than {} "
                                  "MiB",
                                  kSidecarLineLimit >> 20);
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
            TARN_LOG_WARN(kLogTarget, "[whatsapp] dropped a sidecar line that is not a record");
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
            if (op == "save_creds" && !reply.contains("error")) {
                co_await remember_device();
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
            TARN_LOG_WARN(kLogTarget, "[whatsapp] sidecar: {}", text_field(record, "error"));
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
        if (event) {
            deliver(std::move(*event));
        }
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

    // The sidecar's own words, a line at a time into the log, so it never waits on a full pipe.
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
            TARN_LOG_WARN(kLogTarget, "[whatsapp] sidecar: {}",
                          text::trim(std::string_view(buffer).substr(0, length)));
            buffer.erase(0, length);
        }
    }

    runtime::Runtime& runtime_;
    asio::strand<asio::any_io_executor> strand_;
    ClientParts parts_;
    process::HostCommand command_;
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
                                                  std::move(snapshot));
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
