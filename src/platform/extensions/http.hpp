#pragma once

#include <memory>
#include <string_view>

#include "platform/extensions/http_fetch.hpp"
#include "platform/shell/app.hpp"

namespace tarn::platform::extensions {

// "plugin:http|fetch", "fetch_send", "fetch_read_body", "fetch_cancel" and "fetch_cancel_body":
// the page's requests, made by the backend within the HTTP scope. The page reads a body from the
// one-time URL that "fetch_send" answers with, or chunk by chunk with "fetch_read_body".
class HttpPlugin final : public shell::Plugin {
public:
    std::string_view name() const override { return "http"; }
    bool handle(const shell::AppHandle& app, std::string_view command, shell::Invocation& call,
                const shell::ResolvedAccess& access) override;

private:
    std::shared_ptr<Fetches> fetches_ = std::make_shared<Fetches>();
};

} // namespace tarn::platform::extensions
