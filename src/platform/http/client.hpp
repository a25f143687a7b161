#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"

namespace tarn::platform::http {

struct Header {
    std::string name;
    std::string value;
};

struct Request {
    std::string method = "GET";
    std::string url;
    std::vector<Header> headers;
    std::string body;
    std::chrono::milliseconds connect_timeout{10'000};
    // The whole exchange, from connecting to the last byte of the body.
    std::chrono::milliseconds timeout{30'000};
};

struct Response {
    long status = 0;
    std::vector<Header> headers;
    std::string body;

    // The first header with that name, compared without regard to case.
    std::optional<std::string_view> header(std::string_view name) const;
};

// A blocking HTTP client over libcurl. One exchange at a time; connections are kept alive
// between calls. Any HTTP status is a response; only transport failures are errors.
class Client {
public:
    Client();
    ~Client();
    Client(Client&&) noexcept;
    Client& operator=(Client&&) noexcept;
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    Result<Response> send(const Request& request);

private:
    struct Handle;
    std::unique_ptr<Handle> handle_;
};

} // namespace tarn::platform::http
