#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/extensions/minisign.hpp"
#include "platform/extensions/update_install.hpp"
#include "platform/extensions/update_manifest.hpp"
#include "platform/http/client.hpp"
#include "platform/json/json.hpp"
#include "platform/result.hpp"

namespace tarn::platform::extensions {

struct UpdaterConfig {
    std::vector<std::string> endpoints; // asked in order until one answers
    MinisignPublicKey public_key;
    std::string current_version;
    std::string target;               // the feed's platform key, see update_target()
    std::filesystem::path executable; // replaced by install
};

// Reads the plugin settings {"pubkey", "endpoints"}; a given override replaces the endpoints
// (tests point the updater at a loopback feed this way).
Result<UpdaterConfig> read_updater_config(const Json& settings,
                                          const std::optional<std::string>& endpoint_override);

// Update feeds and files are fetched over HTTPS only; plain HTTP is allowed to this machine.
bool secure_or_loopback(std::string_view url);

struct AvailableUpdate {
    std::string current_version;
    UpdateManifest manifest;
};

// Download progress, in order: {"event": "Started", "data": {"contentLength": n | null}},
// {"event": "Progress", "data": {"chunkLength": n}} any number of times (the lengths add up to
// the whole file), {"event": "Finished", "data": {}}.
using DownloadProgress = std::function<void(const Json& event)>;

// Checks the feed, downloads and verifies a release, and installs it. Every call blocks the
// calling thread; calls may run on several threads at once.
class Updater {
public:
    explicit Updater(UpdaterConfig config) : config_(std::move(config)) {}

    // The newer release the feed offers, or none. Error kUpdatesThroughPackageManager, without
    // asking the feed, where the executable cannot be replaced by this user.
    Result<std::optional<AvailableUpdate>> check(std::chrono::milliseconds timeout);
    // The release's file, written beside the executable as it arrives and hashed on the way;
    // kept only when its signature verified with the configured key and its trusted comment
    // names the offered file and version, which must be newer than this one.
    Result<StagedProgram> download(const AvailableUpdate& update, const DownloadProgress& progress);
    // Puts a verified file in place of the executable.
    Status install(StagedProgram staged) const;

    const UpdaterConfig& config() const { return config_; }

private:
    Result<std::optional<AvailableUpdate>> check_endpoint(const std::string& endpoint,
                                                          std::chrono::milliseconds timeout);

    UpdaterConfig config_;
    http::Client client_;
};

} // namespace tarn::platform::extensions
