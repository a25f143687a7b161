#pragma once

#include <string_view>

#include "platform/extensions/http_fetch.hpp"
#include "platform/shell/app.hpp"

namespace tarn::platform::extensions {

// "plugin:http|fetch", "fetch_send", "fetch_read_body", "fetch_cancel" and "fetch_cancel_body":
// the page's requests, made by the backend within the HTTP scope and streamed back chunk by
// chunk as the page reads.
class HttpPlugin final : public shell::Plugin {
public:
    std::string_view name() const override { return "http"; }
    bool handle(const shell::AppHandle& app, std::string_view command, shell::Invocation& call,
                const shell::ResolvedAccess& access) override;

private:
    Fetches fetches_;
};

} // namespace tarn::platform::extensions
