#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "platform/result.hpp"
#include "platform/whatsapp/events.hpp"
#include "platform/whatsapp/jid.hpp"
#include "platform/whatsapp/store.hpp"

// The linked-device client: a builder around the program's store and one event handler, the
// running client and its abortable run.
namespace tarn::platform::whatsapp {

// The own addresses of the current device record; either may be absent (before pairing).
struct DeviceSnapshot {
    std::optional<Jid> phone_number;
    std::optional<Jid> lid;
};

class RunHandle {
public:
    virtual ~RunHandle() = default;
    // Ends the client's connection work; does not wait for it.
    virtual void abort() = 0;
};

// A send error that comes from the link being down for a while (the sidecar restarting or
// reconnecting, WhatsApp not answering), so the same send may go through later.
bool is_transient_send_error(std::string_view error);

class Client {
public:
    virtual ~Client() = default;

    // Starts the connection work in the background.
    virtual Result<std::shared_ptr<RunHandle>> run() = 0;
    // Writes the device record through the store when it changed since the last save.
    virtual boost::asio::awaitable<StoreResult<>> flush_persisted() = 0;
    virtual DeviceSnapshot device_snapshot() const = 0;
    virtual std::string generate_message_id() = 0;
    // Errors are the library's text.
    virtual boost::asio::awaitable<Status> send_text(Jid to, std::string message_id,
                                                     std::string text) = 0;
    // Unlinks the device from the account as far as the connection allows, then clears the
    // session in the store (Store::clear); nothing is stored for it afterwards. Errors: "WhatsApp
    // session store error: {}".
    virtual boost::asio::awaitable<Status> logout() = 0;
};

// Chat messages are handed over one at a time, in the order they came, and the client reads on
// once the call for one has ended; each other event is a task of its own, and those calls may
// overlap. A logged-out event comes after the client has cleared the session in the store.
using EventHandler =
    std::function<boost::asio::awaitable<void>(Event event, std::shared_ptr<Client> client)>;

// The websocket transport factory, HTTP client and runtime adapter the client works through.
struct TransportFactory {
    boost::asio::any_io_executor executor;
    // The linked-device websocket's address; the library's own when empty.
    std::string websocket_url = {};
};
struct HttpClient {};
struct RuntimeAdapter {
    boost::asio::any_io_executor executor;
};

struct ClientParts {
    std::shared_ptr<Store> store;
    TransportFactory transport;
    HttpClient http;
    RuntimeAdapter runtime;
    EventHandler handler;
};

// What builds clients: the protocol implementation behind this interface.
class ClientLibrary {
public:
    virtual ~ClientLibrary() = default;
    virtual boost::asio::awaitable<Result<std::shared_ptr<Client>>> build(ClientParts parts) = 0;
};

class ClientBuilder {
public:
    explicit ClientBuilder(std::shared_ptr<ClientLibrary> library) : library_(std::move(library)) {}

    ClientBuilder& with_store(std::shared_ptr<Store> store);
    ClientBuilder& with_transport_factory(TransportFactory transport);
    ClientBuilder& with_http_client(HttpClient http);
    ClientBuilder& with_runtime(RuntimeAdapter runtime);
    ClientBuilder& on_event(EventHandler handler);

    boost::asio::awaitable<Result<std::shared_ptr<Client>>> build();

private:
    std::shared_ptr<ClientLibrary> library_;
    ClientParts parts_;
};

} // namespace tarn::platform::whatsapp
