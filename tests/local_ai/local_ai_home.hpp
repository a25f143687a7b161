#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "fakes/github_releases.hpp"
#include "platform/json/json.hpp"
#include "support/command_harness.hpp"
#include "support/scoped_env.hpp"
#include "support/tar_archive.hpp"
#include "support/temp_dir.hpp"

namespace tarn::testing {

// The archive entries of the two releases, each with its stand-in server.
std::vector<ArchiveEntry> llamacpp_release_entries();
std::vector<ArchiveEntry> ollama_release_entries();

// The bytes of an archive written by `write` from `entries`.
std::string archive_bytes(void (*write)(const std::filesystem::path&,
                                        const std::vector<ArchiveEntry>&),
                          const std::vector<ArchiveEntry>& entries);

// GitHub's release listing of llama.cpp and Ollama's fixed download, on loopback.
class RuntimeReleases {
public:
    RuntimeReleases();

    // The listing holds a draft, a pre-release and then `tag` with its Ubuntu Vulkan archive.
    void publish_llamacpp(const std::string& tag, std::string archive,
                          AssetDelivery delivery = AssetDelivery::Whole);
    void publish_ollama(std::string archive, AssetDelivery delivery = AssetDelivery::Whole);

    std::string api_url() const { return github_.api_url(); }
    std::string web_url() const { return github_.web_url(); }
    std::vector<std::string> requested_paths() const { return github_.requested_paths(); }

private:
    FakeGithubReleases github_;
};

// Progress events an install sent, from any thread.
class ProgressRecorder {
public:
    std::function<void(const Json&)> sink();
    std::vector<Json> events() const;

private:
    mutable std::mutex mutex_;
    std::vector<Json> events_;
};

// A fresh home with the state folder, the releases fake and the command table. Whatever
// managed server a test leaves behind is terminated when it ends.
class LocalAiHome {
public:
    LocalAiHome();
    ~LocalAiHome();

    std::filesystem::path state() const { return home_.path() / ".vesktarn"; }
    std::filesystem::path models() const { return state() / "models-llamacpp"; }
    RuntimeReleases& releases() { return releases_; }
    CommandHarness& harness() { return harness_; }

    CommandAnswer call(const std::string& command, const Json& arguments = Json::object()) {
        return harness_.call(command, arguments);
    }
    template <class T> T run(boost::asio::awaitable<T> task) {
        return harness_.app().runtime().block_on(std::move(task));
    }

    // The pid the kind's pid file holds, if any.
    std::optional<int> recorded_pid(const std::string& file) const;

private:
    TempDir home_;
    RuntimeReleases releases_;
    ScopedEnv env_;
    CommandHarness harness_;
};

} // namespace tarn::testing
