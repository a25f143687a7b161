#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/extensions/update_install.hpp"
#include "platform/shell/app.hpp"

namespace tarn::platform::extensions {

// Emitted to the calling window during a download: {rid, event, data} (see DownloadProgress).
inline constexpr std::string_view kDownloadProgressEvent = "updater://download-progress";

struct UpdaterOptions {
    // Replaces the configured feed; only tests set it.
    std::optional<std::string> endpoint_override;
    std::filesystem::path executable = running_executable();
    // Replaces the configured update-signing key (the "pubkey" setting's form); only tests set
    // it, to sign releases with a key of their own.
    std::optional<std::string> public_key_override;
};

// "plugin:updater|check", "download", "install" and "download_and_install", configured by the
// "updater" plugin settings of the application context. Work runs on the blocking pool.
class UpdaterPlugin final : public shell::Plugin {
public:
    explicit UpdaterPlugin(UpdaterOptions options = {});
    ~UpdaterPlugin() override;

    std::string_view name() const override { return "updater"; }
    void setup(const shell::AppHandle& app) override;
    bool handle(const shell::AppHandle& app, std::string_view command, shell::Invocation& call,
                const shell::ResolvedAccess& access) override;

    class Service;

private:
    UpdaterOptions options_;
    // Shared with the work in flight, which may outlive the plugin.
    std::shared_ptr<Service> service_;
};

} // namespace tarn::platform::extensions
