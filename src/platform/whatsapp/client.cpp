#include "platform/whatsapp/client.hpp"

namespace tarn::platform::whatsapp {

bool is_transient_send_error(std::string_view error) {
    // The client's own texts, then the sidecar's and its library's for a link that is down.
    constexpr std::string_view kTransient[] = {
        "the WhatsApp sidecar is not running", "the WhatsApp sidecar ended",
        "the WhatsApp sidecar does not read", "no answer from WhatsApp",
        "not connected", "Connection Closed", "Connection Lost", "Timed Out",
    };
    for (const std::string_view transient : kTransient) {
        if (error.starts_with(transient)) {
            return true;
        }
    }
    return false;
}

ClientBuilder& ClientBuilder::with_store(std::shared_ptr<Store> store) {
    parts_.store = std::move(store);
    return *this;
}

ClientBuilder& ClientBuilder::with_transport_factory(TransportFactory transport) {
    parts_.transport = std::move(transport);
    return *this;
}

ClientBuilder& ClientBuilder::with_http_client(HttpClient http) {
    parts_.http = http;
    return *this;
}

ClientBuilder& ClientBuilder::with_runtime(RuntimeAdapter runtime) {
    parts_.runtime = std::move(runtime);
    return *this;
}

ClientBuilder& ClientBuilder::on_event(EventHandler handler) {
    parts_.handler = std::move(handler);
    return *this;
}

boost::asio::awaitable<Result<std::shared_ptr<Client>>> ClientBuilder::build() {
    auto built = co_await library_->build(std::move(parts_));
    co_return built;
}

} // namespace tarn::platform::whatsapp
