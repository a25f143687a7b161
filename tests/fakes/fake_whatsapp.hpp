#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/any_io_executor.hpp>

#include "platform/whatsapp/client.hpp"

namespace tarn::testing {

// One text the client was asked to send.
struct WhatsAppSend {
    platform::whatsapp::Jid to;
    std::string message_id;
    std::string text;
};

// A scripted linked-device client behind the library interface. It keeps its device record in
// the store it was built with as a real client does (a fresh record and keys at pairing, the
// record saved at each flush, sessions and sender keys as messages arrive), delivers the events
// the test scripts to the program's handler, each as a task of its own, and records sends.
class FakeWhatsAppClient : public platform::whatsapp::Client,
                           public std::enable_shared_from_this<FakeWhatsAppClient> {
public:
    FakeWhatsAppClient(platform::whatsapp::ClientParts parts,
                       std::optional<platform::whatsapp::DeviceRecord> device);

    // Scripting, from the test's thread.
    void show_qr(const std::string& code);
    void show_pairing_code(const std::string& code);
    // Links the account: a device id, prekeys, the own addresses and identity saved through the
    // store, then the connected event. Answers the first store failure.
    platform::whatsapp::StoreResult<> pair(const platform::whatsapp::Jid& phone_number,
                                           const platform::whatsapp::Jid& lid);
    // A text arrives; the sender's session (and a group's sender key) is stored first.
    void receive(platform::whatsapp::ChatMessage message);
    void receive_text(const std::string& chat, const std::string& sender, const std::string& text,
                      bool from_me, const std::string& push_name = "");
    void drop_connection();
    void reconnect();
    // The phone ends the link: the session is cleared in the store, then the logged-out event.
    void log_out();
    // The client stops for good (its sidecar cannot run), saying why.
    void give_up(std::string error);
    // Each later send fails with this text.
    void fail_sends(std::string error);
    // Each later send comes back as a message from the own account, before the send returns.
    void echo_sends(bool echo);

    std::vector<WhatsAppSend> sends() const;
    bool wait_for_sends(std::size_t count, std::chrono::milliseconds timeout) const;
    bool running() const;
    bool aborted() const;
    bool paired() const;
    // How often the program logged the client out.
    std::size_t logouts() const;

    // The library's side.
    Result<std::shared_ptr<platform::whatsapp::RunHandle>> run() override;
    boost::asio::awaitable<platform::whatsapp::StoreResult<>> flush_persisted() override;
    platform::whatsapp::DeviceSnapshot device_snapshot() const override;
    std::string generate_message_id() override;
    boost::asio::awaitable<Status> send_text(platform::whatsapp::Jid to, std::string message_id,
                                             std::string text) override;
    boost::asio::awaitable<Status> logout() override;

private:
    void forget_session();
    void deliver(platform::whatsapp::Event event);
    // Runs a store task to its end from the test's thread.
    template <class T> T await(boost::asio::awaitable<T> task);

    platform::whatsapp::ClientParts parts_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::optional<platform::whatsapp::DeviceRecord> device_;
    bool device_changed_ = false;
    std::vector<WhatsAppSend> sends_;
    std::optional<std::string> send_failure_;
    bool echo_sends_ = false;
    bool running_ = false;
    bool aborted_ = false;
    int next_message_ = 0;
    std::size_t logouts_ = 0;
};

// Builds FakeWhatsAppClients; register it as the app's platform::whatsapp::ClientLibrary.
class FakeWhatsAppLibrary : public platform::whatsapp::ClientLibrary {
public:
    boost::asio::awaitable<Result<std::shared_ptr<platform::whatsapp::Client>>>
    build(platform::whatsapp::ClientParts parts) override;

    // The client built after the first `built_before`, waiting up to `timeout`.
    std::shared_ptr<FakeWhatsAppClient> wait_for_client(std::size_t built_before,
                                                        std::chrono::milliseconds timeout) const;
    std::size_t built() const;
    void fail_builds(std::string error);

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<std::shared_ptr<FakeWhatsAppClient>> clients_;
    std::optional<std::string> build_failure_;
};

} // namespace tarn::testing
