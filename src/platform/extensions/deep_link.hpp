#pragma once

#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json/json.hpp"
#include "platform/shell/app.hpp"

namespace tarn::platform::extensions {

inline constexpr std::string_view kDeepLinkEvent = "deep-link://new-url";

// The schemes of the plugin settings {"desktop": {"schemes": [...]}}, lower-cased.
std::vector<std::string> configured_schemes(const Json& settings);

// The arguments that are absolute URLs with one of `schemes` (lower case), in their order.
std::vector<std::string> deep_link_urls(std::span<const std::string> args,
                                        std::span<const std::string> schemes);

// "plugin:deep-link|get_current": the links this process was opened with, later replaced by the
// links of each launch handed over by a second instance.
class DeepLinkPlugin final : public shell::Plugin {
public:
    std::string_view name() const override { return "deep-link"; }
    void setup(const shell::AppHandle& app) override;
    bool handle(const shell::AppHandle& app, std::string_view command, shell::Invocation& call,
                const shell::ResolvedAccess& access) override;

    // A later launch's arguments: its links become the current ones and reach the page as
    // kDeepLinkEvent with the list of URLs. Arguments without links change nothing.
    void receive_arguments(const shell::AppHandle& app, std::span<const std::string> args);

private:
    std::mutex mutex_;
    std::vector<std::string> schemes_;
    std::vector<std::string> current_;
};

} // namespace tarn::platform::extensions
